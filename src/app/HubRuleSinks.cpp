/*
 * Adapters that let the rule engine reach the hub's subsystems through its own interfaces. Each
 * call goes straight through on the caller's thread to a subsystem held by reference, so those
 * subsystems must outlive both classes. No packet number, batch state or text is kept here; a
 * question such as rowsAwaitCommit is answered from the stored packets at the moment it is asked.
 */
#include "app/HubRuleSinks.h"

#include "base/LinkStatusSink.h"
#include "config/ConfigDatabase.h"
#include "links/OutputLinks.h"
#include "log/LogChannels.h"
#include "status/StatusCounters.h"
#include "store/StoredPackets.h"

bool HubRuleForward::sendDataOutputs(int outputIndex, const QByteArray &framed)
{
    // The result is kept so that the counter gets both outcomes: a failed send is counted with
    // false, not skipped, and the engine still receives the same answer.
    const bool sent = m_outputs.sendDataOutputs(outputIndex, framed);
    m_counters.packetSent(outputIndex, sent);
    return sent;
}

qint32 HubRuleSinks::packetCounter() const
{
    return m_packets.packetCounter();
}

void HubRuleSinks::setPacketCounter(qint32 counter)
{
    m_packets.setPacketCounter(counter);
}

void HubRuleSinks::showPacketCounter()
{
    m_packets.showPacketCounter();
}

QString HubRuleSinks::packetIdText() const
{
    return m_packets.packetIdText();
}

void HubRuleSinks::continuePacketID()
{
    m_packets.continuePacketID();
}

bool HubRuleSinks::isStoreConnected() const
{
    return m_packets.isStoreConnected();
}

void HubRuleSinks::insertDataRecord(
    qint32 packetId, const QDateTime &sentTime, qint16 processCode, const QString &record)
{
    m_packets.insertDataRecord(packetId, sentTime, processCode, record);
}

void HubRuleSinks::insertNotificationRecord(qint32 packetId, const QString &site, const QString &notify)
{
    m_packets.insertNotificationRecord(packetId, site, notify);
}

void HubRuleSinks::beginBatch()
{
    m_packets.beginBatch();
}

void HubRuleSinks::commitBatch()
{
    m_packets.commitBatch();
}

bool HubRuleSinks::rowsAwaitCommit() const
{
    return m_packets.rowsAwaitCommit();
}

// A number without a row is an answer; a table without the column fails the
// stage that asked, which the pass raises and tries again.
std::optional<QString> HubRuleSinks::notifyMessage(int number)
{
    // Only a missing row gives nullopt. If number 7 has a row with an empty message, the caller
    // gets an empty string in a filled optional, so it must test the optional and not the text.
    if (const std::optional<ConfigRow> row = m_config.notification(number))
        return row->value(QStringLiteral("NotifyMessage")).toString();
    return std::nullopt;
}

void HubRuleSinks::logSystem(const QString &message)
{
    m_logs.logSystem(message);
}

void HubRuleSinks::logOutputs(const QString &message)
{
    m_logs.logOutputs(message);
}

void HubRuleSinks::logNotify(const QString &message)
{
    m_logs.logNotify(message);
}

void HubRuleSinks::addFileLine(const QString &word, const QString &message)
{
    m_logs.addFileLine(word, message);
}

// Part of the log interface for the engine, but it goes to the link status sink and leaves the log
// channels untouched.
void HubRuleSinks::showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour)
{
    m_linkStatus.showLinkStatus(table, index, text, colour);
}
