/*
 * Checks how many forwards of a C record are certain or possible, and which of a client's packets
 * then count as missing or unexpected. A named Scenario holds the write and reply times of T, C
 * and R; build() turns it into ledger records and a judge, and the tests ask that judge for a
 * range per copy or for a judgement of the whole run. Times are fixed milliseconds entered by
 * hand, and records and arrivals have to be in the ledger before it is judged. The later tests
 * check CallPlanner's plans, so that planner and judge agree on what is certain.
 */
#include "sim/CallPlanner.h"
#include "sim/ForwardJudge.h"
#include "sim/RunLedger.h"

#include <QTest>

namespace {

const QString Run = QStringLiteral("rtest");

// One written copy of a record, with times in milliseconds of the run. A record with two of these
// was sent twice; one with none was never sent.
struct Sent
{
    qint64 send;
    qint64 ack; // -1: no reply
    // A rejected copy keeps ack at -1, so this flag alone tells it from an unanswered one. For an
    // R written at 10100 it changes the C's range from 0..1 to 1..1.
    bool rejected = false;
};

// One call of the run: T, C and R on servers 0, 1 and 2, one client.
class CallFixture
{
public:
    explicit CallFixture(int call = 1)
        : m_call(call)
    {
        // The client list needs its size before clients()[0] is touched. The client is connected
        // from 0 on, so it can receive every forward unless a test changes its connections.
        ledger.setClientCount(1);
        ledger.clients()[0].opened(0);
    }

    // Returns the record's index in the ledger, which the tests keep for record() and rangeOf().
    // An empty list of copies still adds the record, but marked as dropped: that is how a lost R
    // is told to the judge.
    int add(QChar source, const QList<Sent> &copies, bool paired = true)
    {
        RecordFact fact;
        fact.record.runId = Run;
        fact.record.call = m_call;
        fact.record.source = source;
        fact.record.paired = paired;
        fact.record.server = source == QLatin1Char('T') ? 0 : source == QLatin1Char('C') ? 1 : 2;
        fact.record.id = SimRecord::recordId(Run, m_call, source);
        // The text is built from the fields above, so they have to be complete first. Arriving
        // packets are later matched to the record by this text.
        fact.text = fact.record.text();
        fact.dropped = copies.isEmpty();
        for (const Sent &sent : copies) {
            CopyFact copy;
            copy.sendMs = sent.send;
            copy.ackMs = sent.ack;
            copy.rejected = sent.rejected;
            fact.copies.append(copy);
        }
        return ledger.addRecord(fact);
    }

    RunLedger ledger;

private:
    // Goes into the id of each record added, so the records of one fixture belong to the same
    // call.
    int m_call;
};

// The C link has NoPair1 2 s: a C written at 10000 and acknowledged at 10005
// may be forwarded from 12000 to 13305.
struct Scenario
{
    QList<Sent> t{{9900, 9905}};
    QList<Sent> c{{10000, 10005}};
    QList<Sent> r;
    bool paired = true;
    // In seconds, counted from the T: 9900 plus 20 s is 29900, far past the C's latest forward at
    // 13305. It matters only where a scenario shortens it or moves the T back.
    int noPair2 = 20;
};

// Starts from the defaults and changes only what the named case needs. The names have to match
// those in the data rows exactly: an unknown one aborts the program through qFatal, so a mistyped
// row cannot run as the default case.
Scenario scenario(const QString &name)
{
    Scenario s;
    // Nothing to change: the default r has no copies, which add() records as dropped.
    if (name == QLatin1String("R lost")) {
    } else if (name == QLatin1String("R acknowledged early")) {
        s.r = {{10100, 10110}};
    } else if (name == QLatin1String("R acknowledged just before NoPair1")) {
        // The R is acknowledged at 11905, only 95 ms before the forward may start at 12000. That
        // is too close to decide, so the expected range is 0..1.
        s.r = {{11900, 11905}};
    } else if (name == QLatin1String("R written after the latest forward")) {
        // 13900 lies after the latest forward at 13305, so this R came too late to hold the C
        // back.
        s.r = {{13900, 13905}};
    } else if (name == QLatin1String("R written early, never answered")) {
        // Without a reply nobody can tell whether the hub took the R in, so both outcomes have to
        // be allowed.
        s.r = {{10100, -1}};
    } else if (name == QLatin1String("R rejected")) {
        s.r = {{10100, -1, true}};
    } else if (name == QLatin1String("C unpaired")) {
        s.paired = false;
    } else if (name == QLatin1String("C duplicated")) {
        s.c = {{10000, 10005}, {10010, 10012}};
    } else if (name == QLatin1String("C never answered")) {
        s.c = {{10000, -1}};
    } else if (name == QLatin1String("C rejected")) {
        s.c = {{10000, -1, true}};
    } else if (name == QLatin1String("NoPair2 may end the job first")) {
        // The T written at 9900 now runs out at 12900, inside the C's window of 12000 to 13305, so
        // the job may end before the forward.
        s.noPair2 = 3;
    } else if (name == QLatin1String("T long before the C")) {
        s.t = {{1000, 1005}};
        s.noPair2 = 12; // the T's NoPair2 runs out at 13000, inside the C's window
    } else {
        qFatal("unknown scenario");
    }
    return s;
}

// The indices are -1 until build() has run, and build() also replaces the judge, so a Built is of
// use only after that call.
struct Built
{
    CallFixture fixture;
    int t = -1;
    int c = -1;
    int r = -1;
    ForwardJudge judge{{2}, 20};
};

// Adds T, C and R in that order and keeps their indices; the pairing applies to all three. The
// judge is made anew because NoPair2 differs between scenarios, while NoPair1 stays at 2 s. Call
// it once per Built, since a second call would add the records again.
void build(Built &built, const Scenario &s)
{
    built.t = built.fixture.add(QLatin1Char('T'), s.t, s.paired);
    built.c = built.fixture.add(QLatin1Char('C'), s.c, s.paired);
    built.r = built.fixture.add(QLatin1Char('R'), s.r, s.paired);
    built.judge = ForwardJudge({2}, s.noPair2);
}

}

// Qt Test runs each private slot as a test of its own. A slot whose name ends in _data fills the
// table for its namesake, which then runs once per row and reads the columns with QFETCH.
class TestForwardJudge : public QObject
{
    Q_OBJECT
private slots:
    void cRange_data();
    void cRange();
    void receipts_data();
    void receipts();
    void packetOfNoRecordIsUnexpected();
    void lateRIsAlwaysACertainForward();
    void lostRIsAlwaysACertainForward();
    void serverGroups_data();
    void serverGroups();
    void cOnlyCallsGoRoundEveryServer();
    void hubForwardsLeaveClientsOut_data();
    void hubForwardsLeaveClientsOut();
};

// low and high bound the forwards of the C over all its copies. Equal values are a firm verdict; 0
// and 1 together mean that the times leave both outcomes open.
void TestForwardJudge::cRange_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::newRow("R lost: forwarded once") << QStringLiteral("R lost") << 1 << 1;
    QTest::newRow("R waits: not forwarded") << QStringLiteral("R acknowledged early") << 0 << 0;
    QTest::newRow("R at NoPair1: not judged") << QStringLiteral("R acknowledged just before NoPair1") << 0 << 1;
    QTest::newRow("R after the forward: forwarded") << QStringLiteral("R written after the latest forward") << 1 << 1;
    QTest::newRow("R unanswered: not judged") << QStringLiteral("R written early, never answered") << 0 << 1;
    QTest::newRow("R rejected counts as lost") << QStringLiteral("R rejected") << 1 << 1;
    QTest::newRow("unpaired C: never") << QStringLiteral("C unpaired") << 0 << 0;
    QTest::newRow("duplicate C: twice") << QStringLiteral("C duplicated") << 2 << 2;
    QTest::newRow("C unanswered: may be") << QStringLiteral("C never answered") << 0 << 1;
    QTest::newRow("C rejected: never") << QStringLiteral("C rejected") << 0 << 0;
    QTest::newRow("short NoPair2: not judged") << QStringLiteral("NoPair2 may end the job first") << 0 << 1;
    QTest::newRow("old T may end the job: not judged") << QStringLiteral("T long before the C") << 0 << 1;
}

void TestForwardJudge::cRange()
{
    QFETCH(QString, name);
    QFETCH(int, low);
    QFETCH(int, high);
    Built built;
    build(built, scenario(name));
    int sumLow = 0;
    int sumHigh = 0;
    // Ranges are given per copy, so they are added up: the duplicated C has two copies of 1..1
    // each and comes to 2..2.
    for (int copy = 0; copy < built.fixture.ledger.record(built.c).copies.size(); ++copy) {
        const ForwardRange range = built.judge.rangeOf(built.fixture.ledger, built.c, copy);
        sumLow += range.low;
        sumHigh += range.high;
    }
    QCOMPARE(sumLow, low);
    QCOMPARE(sumHigh, high);
    // T and R are never forwarded, whatever happens.
    for (const int other : {built.t, built.r})
        for (int copy = 0; copy < built.fixture.ledger.record(other).copies.size(); ++copy)
            QCOMPARE(built.judge.rangeOf(built.fixture.ledger, other, copy).high, 0);
}

// The arrivals are set against the C's window of 12000 to 13305. A forward is owed only to a
// client connected for the whole window, and an arrival is accepted as long as it stays within the
// upper bound of the range.
void TestForwardJudge::receipts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("connectedFrom"); // the client's one connection
    QTest::addColumn<qint64>("connectedTo");   // -1: still open
    QTest::addColumn<QList<qint64>>("cArrivals");
    QTest::addColumn<int>("tArrivals");
    QTest::addColumn<QStringList>("findings"); // "missing" or "unexpected", in order

    const QStringList none;
    const QStringList missing{QStringLiteral("missing")};
    const QStringList unexpected{QStringLiteral("unexpected")};
    const QString lost = QStringLiteral("R lost");
    QTest::newRow("due and delivered") << lost << qint64(0) << qint64(-1) << QList<qint64>{12100} << 0 << none;
    QTest::newRow("due, not delivered") << lost << qint64(0) << qint64(-1) << QList<qint64>{} << 0 << missing;
    // The range is 1..1, so the first arrival meets it and the second, at 12150, is one too many.
    QTest::newRow("due, delivered twice") << lost << qint64(0) << qint64(-1) << QList<qint64>{12100, 12150} << 0 << unexpected;
    // Connected from 12500, the client may have missed a forward made between 12000 and 12500, so
    // none is owed.
    QTest::newRow("client connected late: not due")
        << lost << qint64(12500) << qint64(-1) << QList<qint64>{} << 0 << none;
    // The client leaves at 13000, 305 ms before the latest possible forward, so the packet may
    // have gone out without it.
    QTest::newRow("client gone before the window closed: not due")
        << lost << qint64(0) << qint64(13000) << QList<qint64>{} << 0 << none;
    QTest::newRow("R waited, C delivered")
        << QStringLiteral("R acknowledged early") << qint64(0) << qint64(-1) << QList<qint64>{12100} << 0 << unexpected;
    QTest::newRow("close call, not delivered")
        << QStringLiteral("R acknowledged just before NoPair1") << qint64(0) << qint64(-1) << QList<qint64>{} << 0 << none;
    QTest::newRow("close call, delivered")
        << QStringLiteral("R acknowledged just before NoPair1") << qint64(0) << qint64(-1) << QList<qint64>{12100} << 0
        << none;
    // The C arrives as it should, so the single finding comes from the T alone.
    QTest::newRow("T delivered") << lost << qint64(0) << qint64(-1) << QList<qint64>{12100} << 1 << unexpected;
    // Two forwards are due and one arrived; the shortfall of one gives one finding.
    QTest::newRow("duplicate C delivered once")
        << QStringLiteral("C duplicated") << qint64(0) << qint64(-1) << QList<qint64>{12100} << 0 << missing;
    QTest::newRow("unanswered C delivered")
        << QStringLiteral("C never answered") << qint64(0) << qint64(-1) << QList<qint64>{12100} << 0 << none;
    QTest::newRow("unanswered C not delivered")
        << QStringLiteral("C never answered") << qint64(0) << qint64(-1) << QList<qint64>{} << 0 << none;
    QTest::newRow("unpaired C delivered")
        << QStringLiteral("C unpaired") << qint64(0) << qint64(-1) << QList<qint64>{12100} << 0 << unexpected;
}

void TestForwardJudge::receipts()
{
    QFETCH(QString, name);
    QFETCH(qint64, connectedFrom);
    QFETCH(qint64, connectedTo);
    QFETCH(QList<qint64>, cArrivals);
    QFETCH(int, tArrivals);
    QFETCH(QStringList, findings);
    Built built;
    build(built, scenario(name));
    RunLedger &ledger = built.fixture.ledger;
    ClientFact &client = ledger.clients()[0];
    // Removes the connection that the fixture opened at 0. Left in place it would span the whole
    // window, and the late and early client rows would owe a forward.
    client.connections.clear();
    client.opened(connectedFrom);
    if (connectedTo >= 0)
        client.closed(connectedTo);
    for (const qint64 at : cArrivals)
        ledger.packetArrived(0, ledger.record(built.c).text, at);
    for (int i = 0; i < tArrivals; ++i)
        ledger.packetArrived(0, ledger.record(built.t).text, 10500);

    const Judgement judgement = built.judge.judge(ledger);
    QStringList kinds;
    for (const Finding &finding : judgement.findings)
        kinds.append(finding.kind == Finding::Kind::Missing ? QStringLiteral("missing") : QStringLiteral("unexpected"));
    QCOMPARE(kinds, findings);
    QCOMPARE(judgement.passed(), findings.isEmpty());
}

// Packets that match no record have to be reported, and must not pass for the delivery of a record
// they resemble. The ledger holds just the C here; with no R it is due for forwarding, so it shows
// up as missing beside the two strangers.
void TestForwardJudge::packetOfNoRecordIsUnexpected()
{
    CallFixture fixture;
    const int c = fixture.add(QLatin1Char('C'), {{10000, 10005}});
    // A packet of another run, and one that differs from the record in a field the rules do not read.
    SimRecord other = fixture.ledger.record(c).record;
    other.runId = QStringLiteral("rother");
    // The id is rebuilt from the changed run id, so the packet is consistent in itself and strange
    // only because the ledger has no such record.
    other.id = SimRecord::recordId(other.runId, other.call, other.source);
    fixture.ledger.packetArrived(0, other.text(), 12100);
    fixture.ledger.packetArrived(0, fixture.ledger.record(c).text + QStringLiteral("X"), 12100);
    const Judgement judgement = ForwardJudge({2}, 20).judge(fixture.ledger);
    QCOMPARE(judgement.findings.size(), 3); // the two strangers, and the C itself missing
    int strangers = 0;
    // A finding that belongs to no record has an empty recordId. The missing C has its id filled
    // in and is passed over here.
    for (const Finding &finding : judgement.findings)
        if (finding.recordId.isEmpty()) {
            QCOMPARE(finding.kind, Finding::Kind::Unexpected);
            QVERIFY(finding.describe().contains(QStringLiteral("should not have been")));
            ++strangers;
        }
    QCOMPARE(strangers, 2);
}

// What the planner makes on purpose must be what the judge can call for sure,
// even with the largest jitter and a slow acknowledgement.
void TestForwardJudge::lateRIsAlwaysACertainForward()
{
    // Shares of 0 and 1 take chance out of the plan: each of the 40 calls gets a late R, and none
    // loses its R or goes unpaired.
    SimOptions options;
    options.servers = 3;
    options.jitter = 400;
    options.dropR = 0;
    options.lateR = 1;
    options.unpaired = 0;
    options.noPair1 = {3};
    CallPlanner planner(options, 7);
    for (int call = 0; call < 40; ++call) {
        const CallPlan plan = planner.plan(call);
        QVERIFY(plan.records.at(2).lateR);
        CallFixture fixture(call);
        const qint64 start = 50000;
        // A slow acknowledgement moves the C's latest forward further out, which leaves the R the
        // least room to come after it.
        const qint64 slowAck = 200;
        const PlannedRecord &c = plan.records.at(1);
        const PlannedRecord &r = plan.records.at(2);
        // Worst case: the C at the end of its jitter, the R's own delay fixed.
        const qint64 cSend = start + options.delayC + options.jitter;
        // Holds the plan to the bound that cSend is built from. A longer delay in the plan would
        // mean that the case tried here is not the worst one.
        QVERIFY(c.delayMs <= options.delayC + options.jitter);
        const int cIndex = fixture.add(QLatin1Char('C'), {{cSend, cSend + slowAck}});
        fixture.add(QLatin1Char('R'), {{start + r.delayMs, start + r.delayMs + 1}});
        // The judge gets the same NoPair1 and NoPair2 as the planner; with other values the two
        // could disagree about what counts as late.
        const ForwardRange range = ForwardJudge(options.noPair1, options.noPair2).rangeOf(fixture.ledger, cIndex, 0);
        QCOMPARE(range.low, 1);
    }
}

// Checks the plan alone: R dropped and C kept. For a paired C this is the "R lost" case, which
// cRange() expects to be forwarded exactly once. The loss share is 0 because a C lost by chance
// would leave nothing to forward.
void TestForwardJudge::lostRIsAlwaysACertainForward()
{
    SimOptions options;
    options.dropR = 1;
    options.loss = 0;
    CallPlanner planner(options, 11);
    for (int call = 0; call < 20; ++call) {
        const CallPlan plan = planner.plan(call);
        QVERIFY(plan.records.at(2).dropped);
        QVERIFY(!plan.records.at(1).dropped);
    }
}

// Calls rotate over whole groups of three servers. 51 servers make 17 groups, so call 16 starts at
// 16 * 3 = 48 and call 17 is back at 0. Five servers make only one group, so call 4 uses 0 to 2
// again. With fewer than three servers the last one carries the records that have no server of
// their own.
void TestForwardJudge::serverGroups_data()
{
    QTest::addColumn<int>("servers");
    QTest::addColumn<int>("call");
    QTest::addColumn<QList<int>>("tcr");
    QTest::newRow("three servers") << 3 << 5 << QList<int>{0, 1, 2};
    QTest::newRow("51 servers, call 16: last group") << 51 << 16 << QList<int>{48, 49, 50};
    QTest::newRow("51 servers, call 17: first group again") << 51 << 17 << QList<int>{0, 1, 2};
    QTest::newRow("five servers: the spare two only beat") << 5 << 4 << QList<int>{0, 1, 2};
    QTest::newRow("two servers: C and R share") << 2 << 3 << QList<int>{0, 1, 1};
    QTest::newRow("one server carries all") << 1 << 3 << QList<int>{0, 0, 0};
}

void TestForwardJudge::serverGroups()
{
    QFETCH(int, servers);
    QFETCH(int, call);
    QFETCH(QList<int>, tcr);
    SimOptions options;
    options.servers = servers;
    CallPlanner planner(options, 1);
    // The plan lists its records in the order T, C, R, so the servers can be compared with the row
    // as they come.
    QList<int> got;
    for (const PlannedRecord &record : planner.plan(call).records)
        got.append(record.server);
    QCOMPARE(got, tcr);
}

// The failure load: every link carries C records, and no T or R is ever written.
void TestForwardJudge::cOnlyCallsGoRoundEveryServer()
{
    SimOptions options;
    options.servers = 51;
    options.cOnly = true;
    options.loss = 0;
    CallPlanner planner(options, 3);
    QList<int> servers;
    // 102 calls are two full rounds of 51 servers: call 50 uses server 50, call 51 is back at
    // server 0 and call 101 ends on server 50.
    for (int call = 0; call < 102; ++call) {
        const CallPlan plan = planner.plan(call);
        QVERIFY(plan.records.at(0).dropped);
        QVERIFY(!plan.records.at(1).dropped);
        // T and R stay in the plan as dropped records, so the C is still found at index 1.
        QVERIFY(plan.records.at(2).dropped);
        servers.append(plan.records.at(1).server);
    }
    for (int call = 0; call < 102; ++call)
        QCOMPARE(servers.at(call), call % 51);
}

// The hub's own count of forwards is judged from its log, whether or not a
// client was there to receive them: the client here is gone before the C.
void TestForwardJudge::hubForwardsLeaveClientsOut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::newRow("R lost") << QStringLiteral("R lost") << 1 << 1;
    QTest::newRow("C duplicated") << QStringLiteral("C duplicated") << 2 << 2;
    QTest::newRow("R acknowledged early") << QStringLiteral("R acknowledged early") << 0 << 0;
    QTest::newRow("C never answered") << QStringLiteral("C never answered") << 0 << 1;
    // An unpaired C still gets an entry, with the range 0..0, so that a forward of it in the hub's
    // log has a limit to be held against.
    QTest::newRow("C unpaired") << QStringLiteral("C unpaired") << 0 << 0;
}

void TestForwardJudge::hubForwardsLeaveClientsOut()
{
    QFETCH(QString, name);
    QFETCH(int, low);
    QFETCH(int, high);
    Built built;
    build(built, scenario(name));
    // Closes the connection opened at 0, well before the C is written at 10000. No client is owed
    // anything, so certainForwards is 0, while the hub's range stays what cRange() expects for the
    // same scenario.
    built.fixture.ledger.clients()[0].closed(5000);
    const Judgement judgement = built.judge.judge(built.fixture.ledger);
    QCOMPARE(judgement.certainForwards, 0);
    QCOMPARE(judgement.hubForwards.size(), 1); // the C only: T and R never go out
    const HubForwards &hub = judgement.hubForwards.constFirst();
    QCOMPARE(hub.recordId, built.fixture.ledger.record(built.c).record.id);
    QCOMPARE(hub.low, low);
    QCOMPARE(hub.high, high);
}

// Makes a main() that needs no display. The class with Q_OBJECT sits in a .cpp file, so its
// generated moc code has to be included below or the program does not link.
QTEST_GUILESS_MAIN(TestForwardJudge)
#include "TestForwardJudge.moc"
