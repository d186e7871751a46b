#include "sim/ForwardJudge.h"
#include "sim/RunLedger.h"
#include "sim/SwitchWatch.h"

#include <QJsonArray>
#include <QTest>

namespace {

const QString Run = QStringLiteral("rswitch");
const QHostAddress First(QStringLiteral("198.51.100.11"));
const QHostAddress Second(QStringLiteral("198.51.100.12"));

// Calls of C records alone (paired, R lost): each is due at every client
// NoPair1 (2 s) after it was acknowledged. One client, connected throughout.
class Run2Hubs
{
public:
    Run2Hubs()
    {
        ledger.setClientCount(1);
        ledger.clients()[0].opened(0);
    }

    // A call whose C was written at `send` and acknowledged 5 ms later by `hub`;
    // `arrivals` times it reached the client, from NoPair1 on.
    int call(int number, qint64 send, const QHostAddress &hub, int arrivals)
    {
        RecordFact fact;
        fact.record.runId = Run;
        fact.record.call = number;
        fact.record.source = QLatin1Char('C');
        fact.record.paired = true;
        fact.record.server = 1;
        fact.record.id = SimRecord::recordId(Run, number, QLatin1Char('C'));
        fact.text = fact.record.text();
        CopyFact copy;
        copy.sendMs = send;
        copy.ackMs = send + 5;
        fact.copies.append(copy);
        const int index = ledger.addRecord(fact);
        watch.acknowledged(hub, copy.ackMs, index);
        for (int i = 0; i < arrivals; ++i)
            ledger.packetArrived(0, fact.text, send + 2100 + i);
        return index;
    }

    QJsonObject report()
    {
        return watch.report(ledger, ForwardJudge({2}, 20), &afterGap);
    }

    RunLedger ledger;
    SwitchWatch watch;
    RunLedger afterGap;
};

qint64 number(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInteger();
}

}

class TestSwitchWatch : public QObject
{
    Q_OBJECT
private slots:
    void oneSwitch();
    void backAndForthIsTwoSwitches();
    void silenceOfOneHubIsAGap();
    void forwardTwiceFails();
};

// The first hub acknowledged calls 0-4 (4 went down with it), the second
// takes over after 4 s; only the calls written after that are judged.
void TestSwitchWatch::oneSwitch()
{
    Run2Hubs run;
    for (int i = 0; i < 4; ++i)
        run.call(i, i * 500, First, 1);
    run.call(4, 2000, First, 0);
    for (int i = 10; i < 14; ++i)
        run.call(i, 6000 + (i - 10) * 500, Second, 1);
    const QJsonObject report = run.report();

    const QJsonArray switches = report.value(QStringLiteral("switches")).toArray();
    QCOMPARE(switches.size(), 1);
    const QJsonObject one = switches.at(0).toObject();
    QCOMPARE(one.value(QStringLiteral("from")).toString(), First.toString());
    QCOMPARE(one.value(QStringLiteral("to")).toString(), Second.toString());
    QCOMPARE(number(one, "ackGapMs"), 4000);
    // The second hub's first forward: call 10, at 8100; the first hub's last one: call 3, at 3600.
    QCOMPARE(number(one, "firstForwardAfterMs"), 8100 - 2005);
    QCOMPARE(number(one, "forwardGapMs"), 8100 - 3600);
    QCOMPARE(report.value(QStringLiteral("gapsOfOneHub")).toArray().size(), 0);
    QCOMPARE(number(report, "dueFromEarlierHubs"), 5);
    QCOMPARE(number(report, "ackedNeverForwarded"), 1);
    QCOMPARE(report.value(QStringLiteral("ackedNeverForwardedIds")).toArray().at(0).toString(),
             SimRecord::recordId(Run, 4, QLatin1Char('C')));
    QCOMPARE(number(report, "callsJudgedAfterSwitch"), 4);
    QCOMPARE(run.afterGap.records().size(), 4);
    QCOMPARE(run.afterGap.clients().at(0).received.size(), 4);
    // The judge, on those calls only, finds nothing missing.
    QVERIFY(ForwardJudge({2}, 20).judge(run.afterGap).passed());
    QVERIFY(!ForwardJudge({2}, 20).judge(run.ledger).passed());
    QVERIFY(SwitchWatch::failures(report).isEmpty());
}

void TestSwitchWatch::backAndForthIsTwoSwitches()
{
    Run2Hubs run;
    run.call(0, 0, First, 1);
    run.call(1, 3000, Second, 1);
    run.call(2, 6000, First, 1);
    const QJsonObject report = run.report();
    QCOMPARE(report.value(QStringLiteral("switches")).toArray().size(), 2);
    // Judged: what came after the last switch.
    QCOMPARE(number(report, "callsJudgedAfterSwitch"), 1);
    QCOMPARE(number(report, "dueFromEarlierHubs"), 1);
}

void TestSwitchWatch::silenceOfOneHubIsAGap()
{
    Run2Hubs run;
    run.call(0, 0, First, 1);
    run.call(1, 500, First, 1);
    run.call(2, 500 + SwitchWatch::GapMs + 1, First, 1);
    run.call(3, 500 + SwitchWatch::GapMs + 2, First, 1);
    const QJsonObject report = run.report();
    QCOMPARE(report.value(QStringLiteral("switches")).toArray().size(), 0);
    QCOMPARE(report.value(QStringLiteral("gapsOfOneHub")).toArray().size(), 1);
    // No switch: every call is judged.
    QCOMPARE(number(report, "callsJudgedAfterSwitch"), 4);
    QCOMPARE(number(report, "dueFromEarlierHubs"), 0);
}

void TestSwitchWatch::forwardTwiceFails()
{
    Run2Hubs run;
    run.call(0, 0, First, 1);
    run.call(1, 4000, Second, 2);
    const QJsonObject report = run.report();
    QCOMPARE(number(report, "forwardsTwice"), 1);
    QCOMPARE(SwitchWatch::failures(report).size(), 1);
    QVERIFY(SwitchWatch::text(report).join(QLatin1Char('\n')).contains(QStringLiteral("forwards arriving twice: 1")));
}

QTEST_GUILESS_MAIN(TestSwitchWatch)
#include "TestSwitchWatch.moc"
