/*
 * Writes dates and times in one fixed form and reads them back by trying several forms in turn,
 * the first valid one winning.
 */
#include "base/DateText.h"

#include <QLocale>

namespace DateText {

QString dateTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString timeOfDay(const QDateTime &t)
{
    return t.toString(QStringLiteral("HH:mm:ss"));
}

QDateTime parseDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Day comes before month, so "3/4/2024" is 3 April, at midnight because the last form has no
    // time.
    for (const auto *format : {"yyyy-MM-dd HH:mm:ss", "d/M/yyyy H:mm:ss", "d/M/yyyy h:mm:ss AP",
                               "d/M/yyyy"}) {
        const QDateTime t = QLocale::c().toDateTime(trimmed, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    return {};
}

QTime parseTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    // "7:05" fits only the last form and gives 07:05:00.
    for (const auto *format : {"HH:mm:ss", "H:mm:ss", "h:mm:ss AP", "h:mm:ss ap", "H:mm"}) {
        const QTime t = QLocale::c().toTime(trimmed, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    return {};
}

}
