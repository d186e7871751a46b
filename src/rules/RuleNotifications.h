#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

class HeldRuleLog;
class RuleNotificationPolicy;
class RuleNotify;
class RuleStore;
struct NoPairEntry;

// RaiseRuleNotification: a job's missing partners, told once the notification
// is recorded in the store: the Notify channel, the log file, then the shell
// and e-mail policies with texts of their own. A row that waits for its batch's
// commit has what follows held until the batch has ended. No error trap of its
// own: a failure ends the stage that raised it, or, held, is raised when told.
class RuleNotifications final
{
public:
    static QString subject() { return QStringLiteral("ZENT HUB Notification"); }

    // policy: where a notification goes once recorded and logged.
    RuleNotifications(RuleNotify &rows, RuleStore &packets, HeldRuleLog &logs, RuleNotificationPolicy &policy);

    // The NotifyMessage of the number's row; empty when it has none. Nothing
    // has gone out yet when this fails.
    QString notifyMessage(int number);
    // Records the notification, then tells it. now: the event time, whole
    // seconds since the epoch; failedAs: what a held hand-off that fails is
    // raised with before its text.
    void raise(const NoPairEntry &packet, int number, const QString &message, qint64 now, const QString &failedAs);

    // The texts composed for a packet, as raise() writes them.
    static QString body(const NoPairEntry &packet, const QString &message, const QString &eventTime);

private:
    static QString composeBody(const NoPairEntry &packet, const QString &message, const QString &eventTime,
        const QString &explanation, const QString &packetTime);
    const QString &eventTime(qint64 now);
    const QString &packetTime(qint64 arrival);

    RuleNotify &m_rows;
    RuleStore &m_packets;
    HeldRuleLog &m_logs;
    RuleNotificationPolicy &m_policy;
    QSet<int> m_reportedMissing;
    qint64 m_eventSeconds = 0;
    QString m_eventText;
    qint64 m_packetSeconds = 0;
    QString m_packetText;
};
