#include "rules/RuleNotifications.h"

#include "base/DateText.h"
#include "rules/HeldRuleLog.h"
#include "rules/NoPairEntry.h"
#include "rules/NoPairText.h"
#include "rules/RuleNotificationPolicy.h"
#include "rules/RuleSinks.h"

#include <QStringBuilder>

#include <utility>

namespace {

// The labels are padded to one width, so the values line up in the body and in the channel lines.
const QString CrLf = QStringLiteral("\r\n");
const QString Tab = QStringLiteral("\t");
const QString EventTimeLabel = QStringLiteral("Event Time:             ");
const QString PacketIdLabel = QStringLiteral("Packet ID:              ");
const QString SiteLabel = QStringLiteral("ZENT Site:              ");
const QString JobRefLabel = QStringLiteral("Job Ref Number:         ");
const QString NotificationLabel = QStringLiteral("Notification:           ");
const QString PacketTimeLabel = QStringLiteral("Packet Time:            ");
const QString OriginalLabel = QStringLiteral("Original Packet:        ");

}

RuleNotifications::RuleNotifications(
    RuleNotify &rows, RuleStore &packets, HeldRuleLog &logs, RuleNotificationPolicy &policy)
    : m_rows(rows)
    , m_packets(packets)
    , m_logs(logs)
    , m_policy(policy)
{
}

// A number without a Notifications row is sent with an empty message, so the
// stage still ends and the job is removed.
QString RuleNotifications::notifyMessage(int number)
{
    if (std::optional<QString> message = m_rows.notifyMessage(number))
        return *std::move(message);
    // The number is noted before the line is logged, so a missing row is reported once per number
    // for the life of this object, however often the number is raised.
    if (!m_reportedMissing.contains(number)) {
        m_reportedMissing.insert(number);
        m_logs.logSystem(QStringLiteral("System: Notification ") + QString::number(number)
            + QStringLiteral(" has no row in the Notifications table. It is sent with an empty message"));
    }
    return {};
}

QString RuleNotifications::body(const NoPairEntry &packet, const QString &message, const QString &eventTime)
{
    // Formats the packet time afresh, as a static method has no access to the cached texts that
    // raise() uses.
    return composeBody(
        packet, message, eventTime, NoPairText::text(packet.ProcessCode), DateText::dateTime(packet.arrivalTime()));
}

QString RuleNotifications::composeBody(const NoPairEntry &packet, const QString &message, const QString &eventTime,
    const QString &explanation, const QString &packetTime)
{
    // One text, made in one piece.
    return EventTimeLabel % eventTime % CrLf % PacketIdLabel % QString::number(packet.PacketID) % CrLf % SiteLabel
        % packet.Site % CrLf % JobRefLabel % packet.JobRef % CrLf % NotificationLabel % message % CrLf % explanation
        % CrLf % PacketTimeLabel % packetTime % CrLf % OriginalLabel % packet.OriginalRecord;
}

// The notifications of one second share their event time: its text is made once.
const QString &RuleNotifications::eventTime(qint64 now)
{
    // The empty check covers the first call: a time of 0 equals the initial m_eventSeconds, and
    // without the check an empty text would be returned.
    if (now != m_eventSeconds || m_eventText.isEmpty()) {
        m_eventSeconds = now;
        m_eventText = DateText::dateTime(QDateTime::fromSecsSinceEpoch(now));
    }
    return m_eventText;
}

// The jobs a pass frees mostly arrived within the same second.
const QString &RuleNotifications::packetTime(qint64 arrival)
{
    if (arrival != m_packetSeconds || m_packetText.isEmpty()) {
        m_packetSeconds = arrival;
        m_packetText = DateText::dateTime(QDateTime::fromSecsSinceEpoch(arrival));
    }
    return m_packetText;
}

void RuleNotifications::raise(
    const NoPairEntry &packet, int number, const QString &message, qint64 now, const QString &failedAs)
{
    m_packets.insertNotificationRecord(packet.PacketID, packet.Site, message);
    // A commit that fails stores the batch's rows again one by one: the
    // notification is told after its row's fate is known.
    if (m_packets.rowsAwaitCommit())
        m_logs.hold();

    const QString explanation = NoPairText::text(packet.ProcessCode);
    const QString &arrived = packetTime(packet.ArrivalSeconds);
    const QString text = composeBody(packet, message, eventTime(now), explanation, arrived);
    const QString id = QString::number(packet.PacketID);

    m_logs.logNotify(NotificationLabel % message % QLatin1String("   ") % explanation);
    m_logs.logNotify(JobRefLabel % packet.JobRef);
    m_logs.logNotify(SiteLabel % packet.Site);
    m_logs.logNotify(PacketIdLabel % id);
    m_logs.logNotify(OriginalLabel % packet.OriginalRecord);
    m_logs.logNotify(PacketTimeLabel % arrived);
    m_logs.logNotify(QString());

    m_logs.addFileLine(QStringLiteral("Notify"),
        message % Tab % explanation % Tab % JobRefLabel % packet.JobRef % Tab % SiteLabel % packet.Site % Tab
            % PacketIdLabel % id);

    // The packet's slot may be freed before a held hand-off is told: it
    // goes with a copy.
    m_logs.later(failedAs, [policy = &m_policy, copy = packet, number, text] {
        policy->shellNotify(copy, number);
        policy->emailNotify(copy, subject(), text);
    });
}
