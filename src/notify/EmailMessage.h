#pragma once

#include <QString>
#include <QStringList>

// One message as it was handed over: its texts, its recipients and the mail
// server it goes to. A message waiting in the queue keeps these unchanged.
struct EmailMessage
{
    QString senderName; // between quotes in the FROM line
    QString body;
    QString subject;
    QString recipients; // ";" list
    QString recipientName; // before the addresses in the TO line
    QString copies; // ";" list
    QString mailServer;
    QString mailPort;
    QString returnAddress;
};

// Up to MaxAddresses addresses of a ";" list, as they stand: blanks are kept,
// and the character after a separator is never taken as one.
QStringList splitAddresses(const QString &list);
constexpr int MaxAddresses = 11;
