#pragma once

#include "sim/RunLedger.h"

#include <QList>
#include <QString>

// The hub's forwarding rule as seen from outside: a C record of a paired call
// is forwarded to every connected client once its link's NoPair1 has passed,
// unless an R record of the same job waits by then; nothing else is forwarded.
// The simulator knows only when it wrote a record and when its acknowledgement
// came back, and the hub keeps time in whole seconds, so each copy gets a range
// of allowed forwards: [1,1] when the outcome is certain, [0,0] when it is
// certainly not forwarded, [0,1] when the timing is too close to call.
struct ForwardRange final
{
    int low = 0;
    int high = 0;
    qint64 fromMs = 0; // when the forward may happen at the earliest
    qint64 toMs = 0;   // and at the latest
    bool operator==(const ForwardRange &other) const = default;
};

struct Finding final
{
    enum class Kind { Missing, Unexpected };
    Kind kind = Kind::Missing;
    int client = 0;
    QString recordId; // empty for a packet that is no record of this run
    QString text;     // the packet itself for an unknown one
    int low = 0;
    int high = 0;
    int received = 0;
    QString describe() const;
};

// How often the hub itself may forward one record, whatever clients it had:
// the sums of its copies' ranges.
struct HubForwards final
{
    QString recordId;
    int low = 0;
    int high = 0;
};

struct Judgement final
{
    QList<Finding> findings;
    int certainForwards = 0; // client deliveries that had to happen
    int certainAbsent = 0;   // client deliveries that must not happen
    int notJudged = 0;       // client x copy pairs too close to call
    QList<double> forwardLatencyMs; // arrival minus the earliest possible forward time
    QList<HubForwards> hubForwards; // each C record that reached the hub's connection
    bool passed() const { return findings.isEmpty(); }
};

class ForwardJudge final
{
public:
    // Slack for the hub's whole-second clock and its 100 ms rule passes.
    static constexpr qint64 StageSlackMs = 1300;
    // An R acknowledged this long before the C's NoPair1 ran out certainly waited.
    static constexpr qint64 WaitMarginMs = 250;
    // An R written this long after the latest possible forward certainly came late.
    static constexpr qint64 LateMarginMs = 500;
    // A client counts as connected when its connection spans the forward window by this much.
    static constexpr qint64 ConnectMarginMs = 500;

    // noPair1 seconds per server link (the last value repeats), noPair2 seconds.
    ForwardJudge(QList<int> noPair1, int noPair2);

    int noPair1Of(int server) const;
    ForwardRange rangeOf(const RunLedger &ledger, int record, int copy) const;
    Judgement judge(const RunLedger &ledger) const;

private:
    QList<int> m_noPair1;
    int m_noPair2;
};
