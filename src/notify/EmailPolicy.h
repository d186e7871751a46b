#pragma once

#include <QObject>
#include <QString>

class Clock;
class ErrorEvents;
class LogChannels;
class ServerLinkTable;
struct NoPairEntry;

// Whether an error event or a rule notification is mailed at once or held
// back and mailed later together with others: error events are counted
// hub-wide, notifications per server link with that link's e-mail settings.
class EmailPolicy final : public QObject
{
    Q_OBJECT

public:
    EmailPolicy(const Clock &clock, ErrorEvents &errors, ServerLinkTable &links, LogChannels &logs,
                QObject *parent = nullptr);

    // An error event whose SMTP flag is on, with the body composed for it.
    void emailErrorEvent(const QString &body);
    // A rule notification, with the texts composed for it.
    void emailNotify(const NoPairEntry &packet, const QString &subject, const QString &body);

    // On the system tick: held-back notification texts whose period has
    // passed, and held-back error texts likewise.
    void sendDelayedNotifications();
    void sendDelayedErrors();
    // When the hub is asked to close: everything held back, at once.
    void sendImmediateEmail();

signals:
    // One message for the e-mail sender, which mails it to the configured
    // recipients (or drops it while e-mail is off).
    void emailDue(const QString &subject, const QString &body);

private:
    const Clock &m_clock;
    ErrorEvents &m_errors;
    ServerLinkTable &m_links;
    LogChannels &m_logs;
};
