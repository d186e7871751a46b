#pragma once

#include <QString>
#include <QStringList>

#include <optional>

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
    // Exchanges of this message that failed for a reason that may pass.
    int attempts = 0;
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

// A message whose exchange failed for a reason that may pass (no connection,
// a time-out, a 4xx reply) is tried again after 30 s, 1, 2, 4 and 8 minutes.
namespace EmailRetry {
// Seconds before the next try once `failed` exchanges of a message have
// failed; none when the schedule is spent and the message is given up.
std::optional<int> delayAfter(int failed);
// What a failure line adds: "; tried again in 30 s" or "; given up".
QString linePart(std::optional<int> delay);
}
