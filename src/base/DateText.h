#pragma once

#include <QDateTime>
#include <QString>

// The general date-and-time texts of the hub, and the forms it reads back.
namespace DateText {

QString dateTime(const QDateTime &t);   // yyyy-MM-dd HH:mm:ss
QString timeOfDay(const QDateTime &t);  // HH:mm:ss

// Reads a date-and-time text in the general form or as d/M/yyyy H:mm:ss; invalid
// when it is neither.
QDateTime parseDateTime(const QString &text);

// Reads a time of day as HH:mm:ss, H:mm:ss or h:mm:ss AP ("3:01:00 AM"); invalid
// when it is none of them.
QTime parseTime(const QString &text);

}
