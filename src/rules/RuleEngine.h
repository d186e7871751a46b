#pragma once

#include "base/LoopTurn.h"
#include "rules/HeldRuleLog.h"
#include "rules/NoPairArray.h"
#include "rules/RuleNotifications.h"
#include "rules/RuleSinks.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <functional>

class Clock;
class ConfigDatabase;
class OutputLinkTable;
class ReReadReport;
class RuleNotificationPolicy;
class ServerLinkTable;

// The redundancy rule set: records in from the server links, filed in the
// NoPair array; a pass over the array forwards the C packet of a paired call
// whose R packet is late, judges each job once its NoPair2 time has passed,
// raises notifications for missing partners, stores the job's packets and
// frees their slots. One slot whose stages fail does not hold up the others:
// its failure is raised (901) and the pass goes on; at its third failing pass
// in a row its job is freed.
//
// The timers' pass runs in slices of bounded work and lets the event loop run
// between them, so a second's worth of expiring jobs never holds the links up.
// A pass judges the array as it stood when it began, with the time it began
// at: records taken in while it is unfinished wait for the next pass, so its
// decisions are those of one pass run without a break; what it does (a send,
// a notification) is stamped with the clock when it does it. Passes never
// overlap: a tick while one is unfinished continues it, and a record that
// finds the array full has the rest of the pass run first.
class RuleEngine final : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultNoPair2 = 20;
    // Consecutive failing passes after which a slot's job is freed.
    static constexpr int FailedPassLimit = 3;
    // Work of one slice of the timers' pass.
    static constexpr qint64 SliceNanoseconds = 500000;

    // Whether a slice has done its share: asked after each slot whose stages
    // ran (judged) and after every 256 slots passed over (visited counts both).
    // Unset: half a millisecond of work.
    using SliceBudget = std::function<bool(int judged, int visited)>;

    // The link tables give a record's site and timers and the outputs a packet
    // goes to; everything else the engine does goes through the sinks, and a
    // notification, once recorded and logged, on to the policy.
    RuleEngine(const Clock &clock, const ServerLinkTable &serverLinks, OutputLinkTable &outputLinks,
        const RuleSinks &sinks, RuleNotificationPolicy &notifications, QObject *parent = nullptr);

    // InitRules: the array made with NoPairSlots slots, every slot free, the
    // NoPair2 time read from StartUp.
    void initRules(ConfigDatabase &config);
    // The same with the two values given.
    void initRules(int noPairSlots, qint32 noPair2Seconds);
    // AcceptRecord: link is the index of the delivering server link, record
    // the text between STX and ETX. False when the array is full, also after
    // the rest of an unfinished pass, and the record was not taken. A failure
    // reaches the caller.
    bool acceptRecord(int link, const QString &record);
    // The next record finds a free slot beside others waiting: no FATAL line,
    // and no look into the store for the packet counter of an empty array.
    bool takesQuietly() const { return m_array.waiting() > 0 && m_array.waiting() < m_array.slotCount(); }
    // ProcessRules: an unfinished pass ended, then one pass over the array
    // without a break.
    void processRules();
    // A tick of a rules timer: the unfinished pass goes on by one slice, or a
    // new one begins with its first. What is left goes on once the loop has
    // run. A failure reaches the caller, which raises it for the tick.
    void rulesTick();
    // The rest of an unfinished pass at once, in order, with the pass's time.
    void finishPass();
    bool passUnfinished() const { return m_pass.open; }
    void setSliceBudget(SliceBudget budget) { m_sliceBudget = std::move(budget); }

    // NoPairSlots from StartUp: a whole number from 100 to 100000, else the
    // default 1000 (with the numeric-field line).
    static int readNoPairSlots(ConfigDatabase &config);
    int noPairSlots() const { return m_array.slotCount(); }

    // The NoPair2 time given to packets from now on; packets already waiting
    // keep theirs. Converted as a link's NoPair1 is.
    void setNoPair2Seconds(qint32 seconds);
    qint32 noPair2Seconds() const { return m_noPair2; }
    // The parameter re-read's steps for the rules: NoPair2, applied to packets
    // from now on, then NoPairSlots, reported once for each change, as the
    // array made at start-up takes a new size at the next start.
    void reReadStartUp(ConfigDatabase &config, ReReadReport &report);

    // RefreshPairingGrid: the views of the array told it changed when the
    // turn ends; an empty array takes the packet counter from the store again
    // at once.
    void refreshPairingGrid();

    // FindFreeNoPairSlot: the grid is rebuilt first.
    int findFreeNoPairSlot();
    const NoPairArray &noPairArray() const { return m_array; }
    // Packets the rules have released to the outputs since start.
    quint64 releaseCount() const { return m_releaseCount; }

    static QString fatalText()
    {
        return QStringLiteral("System: FATAL  NoPairArray exceeded array size. Losing records");
    }

signals:
    // The array changed in this loop turn (a slot filled, freed or marked):
    // said once, when the turn ends.
    void pairingChanged();

private:
    // One logical pass: its time, the first intake number it does not see,
    // where it goes on, and whether a slot failed in it.
    struct Pass
    {
        bool open = false;
        bool failed = false;
        qint64 now = 0;
        quint64 seenBefore = 0;
        int cursor = 0;
    };

    bool beginPass();
    void runSlice(bool bounded);
    bool visitSlots(bool bounded);
    bool sliceSpent(int judged, int visited);
    void endPass();
    bool visit(int slot);
    void noteDeadlines(const NoPairEntry &e);
    void runStages(int slot);
    void noPair1Stage(int slot);
    void noPair2Stage(int slot);
    void addNoPair2Code(NoPairEntry &e, int code);
    void raiseNotification(int slot, int number);
    bool jobNotified(const QString &job) const;
    bool findPartner(int slot, PacketSource source) const
    {
        return m_array.findPartner(slot, source, m_pass.seenBefore);
    }
    void storeAndFree(int slot);
    void removeJob(int slot);
    void freeFailedJob(int slot);
    void storePacket(int slot);
    void logRemoval(const NoPairEntry &e);
    void forwardPacket(int slot);

    const Clock &m_clock;
    const ServerLinkTable &m_serverLinks;
    OutputLinkTable &m_outputLinks;
    RuleForward &m_forward;
    RuleStore &m_packets;
    ErrorSink &m_errors;
    // The pass's lines, cells and events go through it, so those after a
    // notification wait with it for the slice's commit.
    HeldRuleLog m_logs;

    NoPairArray m_array;
    TurnStep m_pairingStep { [this] { emit pairingChanged(); } };
    RuleNotifications m_notifications;
    qint32 m_noPair2 = DefaultNoPair2;
    Pass m_pass;
    // NoPairSlots as the last re-read (or the start) found it.
    int m_noPairSlotsRead = NoPairArray::DefaultSlots;
    // No waiting packet has a deadline before this, so a pass at a time not
    // past it, after a pass without failures, has nothing to do.
    qint64 m_nextDue = 0;
    bool m_lastPassFailed = false;
    SliceBudget m_sliceBudget;
    QElapsedTimer m_sliceTimer;
    // The rest of an unfinished pass, once the loop has run.
    QTimer m_continue;
    quint64 m_releaseCount = 0;
};
