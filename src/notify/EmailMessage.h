#pragma once

#include <QString>
#include <QStringList>

// One message as it was handed over: its texts, its recipients and the mail
// server it goes to. A message waiting in the queue keeps these unchanged.
struct EmailMessage
{
    QString senderName; // the From line's display name
    QString body;
    QString subject;
    QString recipients; // ";" list
    QString recipientName; // the To line's display name, before its first address
    QString copies; // ";" list
    QString mailServer;
    QString mailPort;
    QString returnAddress;
};

// Up to MaxAddresses addresses of a ";" list, as they stand: blanks are kept,
// and the character after a separator is never taken as one.
QStringList splitAddresses(const QString &list);
constexpr int MaxAddresses = 11;

// A header's address list as relays check it: each address of the list,
// blanks around it dropped, in angle brackets, separated by commas; the first
// after the display name (quoted) when there is one. Empty when the list holds
// no address.
QString headerAddresses(const QString &displayName, const QStringList &addresses);
