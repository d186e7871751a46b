#pragma once

#include "rules/NoPairArray.h"
#include "rules/PairingGridModel.h"
#include "rules/RuleNotifications.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>

class Clock;
class ConfigDatabase;
class ErrorSink;
class LinkStatusDisplay;
class LogChannels;
class OutputLinkTable;
class RuleNotificationPolicy;
class ServerLinkTable;
class StoredPackets;
struct HubTicks;

// The redundancy rule set: records in from the server links, filed in the
// NoPair array; a pass over the array forwards the C packet of a paired call
// whose R packet is late, judges each job once its NoPair2 time has passed,
// raises notifications for missing partners, stores the job's packets and
// frees their slots. One slot whose stages fail does not hold up the others:
// its failure is raised (901) and the pass goes on; at its third failing pass
// in a row its job is freed.
class RuleEngine final : public QObject
{
    Q_OBJECT

public:
    // Sends one framed packet (STX, record, ETX as Latin-1) to an output; true
    // when it was handed to a connected client.
    using SendDataOutputs = std::function<bool(int outputIndex, const QByteArray &framed)>;

    static constexpr int PassError = 901;
    static constexpr int DefaultNoPair2 = 20;
    // Consecutive failing passes after which a slot's job is freed.
    static constexpr int FailedPassLimit = 3;

    RuleEngine(const Clock &clock, ConfigDatabase &config, ServerLinkTable &serverLinks, OutputLinkTable &outputLinks,
        SendDataOutputs sendDataOutputs, StoredPackets &packets, LinkStatusDisplay &linkStatus, LogChannels &logs,
        ErrorSink &errors, HubTicks &ticks, QObject *parent = nullptr);

    // InitRules: every slot freed, the NoPair2 time read from StartUp.
    void initRules();
    // AcceptRecord: link is the index of the delivering server link, record
    // the text between STX and ETX. A failure reaches the caller.
    void acceptRecord(int link, const QString &record);
    // ProcessRules: one pass over the array.
    void processRules();
    // One pass inside the rules guard, for a timer that runs passes.
    void rulePass();

    // The NoPair2 time given to packets from now on; packets already waiting
    // keep theirs. Converted as a link's NoPair1 is.
    void setNoPair2Seconds(qint32 seconds);
    qint32 noPair2Seconds() const { return m_noPair2; }

    void setNotificationPolicy(RuleNotificationPolicy *policy) { m_notifications.setNotificationPolicy(policy); }

    // RefreshPairingGrid: the grid rebuilt at the turn's end; an empty array
    // takes the packet counter from the store again at once.
    void refreshPairingGrid();
    // The start-up layout of fgdPairing: its heading row alone.
    void layoutPairingGrid() { m_grid.layout(); }
    PairingGridModel &pairingGrid() { return m_grid; }

    // FindFreeNoPairSlot: the grid is rebuilt first.
    int findFreeNoPairSlot();
    const NoPairArray &noPairArray() const { return m_array; }

    static QString fatalText()
    {
        return QStringLiteral("System: FATAL  NoPairArray exceeded array size. Losing records");
    }

private:
    void runStages(int slot);
    void noPair1Stage(int slot);
    void noPair2Stage(int slot);
    void addNoPair2Code(NoPairEntry &e, int code);
    void raiseNotification(int slot, int number);
    bool jobNotified(const QString &job) const;
    bool findPartner(int slot, QStringView letter) const { return m_array.findPartner(slot, letter); }
    void storeAndFree(int slot);
    void removeJob(int slot);
    void freeFailedJob(int slot);
    void storePacket(int slot);
    void logRemoval(const NoPairEntry &e);
    void forwardPacket(int slot);
    void readNoPair2();
    // The pass's time as a date-time, made when a text or a link needs it.
    const QDateTime &passTime();

    const Clock &m_clock;
    ConfigDatabase &m_config;
    ServerLinkTable &m_serverLinks;
    OutputLinkTable &m_outputLinks;
    SendDataOutputs m_sendDataOutputs;
    StoredPackets &m_packets;
    LinkStatusDisplay &m_linkStatus;
    LogChannels &m_logs;
    ErrorSink &m_errors;

    NoPairArray m_array;
    PairingGridModel m_grid;
    RuleNotifications m_notifications;
    qint32 m_noPair2 = DefaultNoPair2;
    qint64 m_passNow = 0;
    QDateTime m_passTime;
    bool m_passTimeMade = false;
};
