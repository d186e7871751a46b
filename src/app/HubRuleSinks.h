#pragma once

#include "rules/RuleSinks.h"

class ConfigDatabase;
class LinkStatusSink;
class LogChannels;
class OutputLinks;
class StatusCounters;
class StoredPackets;

// The rules' sends go to the output sockets and are counted for the status
// endpoint.
class HubRuleForward final : public RuleForward
{
public:
    HubRuleForward(OutputLinks &outputs, StatusCounters &counters)
        : m_outputs(outputs)
        , m_counters(counters)
    {
    }

    bool sendDataOutputs(int outputIndex, const QByteArray &framed) override;

private:
    OutputLinks &m_outputs;
    StatusCounters &m_counters;
};

// The rule engine's other sinks over the hub's subsystems: rows to the stored
// packets, notification texts from the configuration, lines to the log
// channels and the link status grids.
class HubRuleSinks final : public RuleStore, public RuleNotify, public RuleLog
{
public:
    HubRuleSinks(StoredPackets &packets, ConfigDatabase &config, LogChannels &logs, LinkStatusSink &linkStatus)
        : m_packets(packets)
        , m_config(config)
        , m_logs(logs)
        , m_linkStatus(linkStatus)
    {
    }

    RuleSinks sinks(RuleForward &forward, ErrorSink &errors) { return { forward, *this, *this, *this, errors }; }

    qint32 packetCounter() const override;
    void setPacketCounter(qint32 counter) override;
    void showPacketCounter() override;
    QString packetIdText() const override;
    void continuePacketID() override;
    bool isStoreConnected() const override;
    void insertDataRecord(
        qint32 packetId, const QDateTime &sentTime, qint16 processCode, const QString &record) override;
    void insertNotificationRecord(qint32 packetId, const QString &site, const QString &notify) override;
    void beginBatch() override;
    void commitBatch() override;
    bool rowsAwaitCommit() const override;

    std::optional<QString> notifyMessage(int number) override;

    void logSystem(const QString &message) override;
    void logOutputs(const QString &message) override;
    void logNotify(const QString &message) override;
    void addFileLine(const QString &word, const QString &message) override;
    void showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour) override;

private:
    StoredPackets &m_packets;
    ConfigDatabase &m_config;
    LogChannels &m_logs;
    LinkStatusSink &m_linkStatus;
};
