/*
 * Checks the summary made at the end of a run: which checks fail, how replies are counted and what
 * the printed text says. Each test builds a small ledger with oneRecordLedger(), adds per-server
 * counts through SimSummary::Input and passes both with a Judgement to SimSummary::build. The
 * resulting JSON object is the only source for passed() and text(), so the tests compare all three
 * for the same verdict.
 */
#include "sim/SimSummary.h"

#include <QJsonArray>
#include <QTest>

namespace {

// A ledger with one client and one T record, written once at 100. An ackMs of -1 means no
// acknowledgement; with rejected set as well, the copy was answered with a reject.
RunLedger oneRecordLedger(qint64 ackMs, bool rejected)
{
    RunLedger ledger;
    ledger.setClientCount(1);
    RecordFact fact;
    fact.record.runId = QStringLiteral("rsum");
    fact.record.call = 0;
    fact.record.source = QLatin1Char('T');
    fact.record.id = SimRecord::recordId(fact.record.runId, 0, fact.record.source);
    fact.text = fact.record.text();
    CopyFact copy;
    copy.sendMs = 100;
    copy.ackMs = ackMs;
    copy.rejected = rejected;
    fact.copies.append(copy);
    ledger.addRecord(fact);
    return ledger;
}

}

class TestSimSummary : public QObject
{
    Q_OBJECT
private slots:
    void checks_data();
    void checks();
    void rejectsCountedApart_data();
    void rejectsCountedApart();
};

void TestSimSummary::checks_data()
{
    QTest::addColumn<qint64>("ackMs");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<qint64>("otherReplies");
    QTest::addColumn<bool>("withFinding");
    QTest::addColumn<QStringList>("failed"); // a word of each failed check, in order
    QTest::newRow("all well") << qint64(105) << false << qint64(0) << false << QStringList{};
    // The only record has no acknowledgement, so the run carried nothing and fails even though
    // nothing else went wrong.
    QTest::newRow("nothing acknowledged") << qint64(-1) << false << qint64(0) << false
                                          << QStringList{QStringLiteral("no call flowed")};
    // A reject is no acknowledgement, so this row fails twice: for the reject itself and because
    // no call flowed.
    QTest::newRow("rejected") << qint64(-1) << true << qint64(0) << false
                              << QStringList{QStringLiteral("rejected"), QStringLiteral("no call flowed")};
    QTest::newRow("a reply that is no answer") << qint64(105) << false << qint64(2) << false
                                               << QStringList{QStringLiteral("neither")};
    QTest::newRow("a forwarding finding") << qint64(105) << false << qint64(0) << true
                                          << QStringList{QStringLiteral("1 forwarding findings")};
}

void TestSimSummary::checks()
{
    QFETCH(qint64, ackMs);
    QFETCH(bool, rejected);
    QFETCH(qint64, otherReplies);
    QFETCH(bool, withFinding);
    QFETCH(QStringList, failed);
    const RunLedger ledger = oneRecordLedger(ackMs, rejected);
    Judgement judgement;
    if (withFinding)
        judgement.findings.append({Finding::Kind::Unexpected, 0, ledger.record(0).record.id, {}, 0, 0, 1});
    SimSummary::Input input;
    input.runId = QStringLiteral("rsum");
    input.calls = 1;
    // The values are the heartbeats sent and acknowledged, the connections, and the replies that
    // were neither an acknowledgement nor a reject.
    input.servers = {{0, 0, 1, otherReplies}};
    input.ackRoundTrips = {0.5};

    const QJsonObject summary = SimSummary::build(input, ledger, judgement);
    const QJsonArray checks = summary.value(QStringLiteral("failedChecks")).toArray();
    // The sizes are compared first, so a failed check that the row does not list is caught as
    // well.
    QCOMPARE(checks.size(), failed.size());
    for (int i = 0; i < failed.size(); ++i)
        QVERIFY2(checks.at(i).toString().contains(failed.at(i)), qPrintable(checks.at(i).toString()));
    QCOMPARE(SimSummary::passed(summary), failed.isEmpty());

    const QString text = SimSummary::text(summary);
    // The verdict stands on a line of its own, and each failed check adds one "FAILED: " to the
    // text.
    QCOMPARE(text.contains(QStringLiteral("\nPASSED\n")), failed.isEmpty());
    QCOMPARE(text.count(QStringLiteral("FAILED: ")), failed.size());
    // The finding holds client index 0, which the text shows as client 1: people count from one,
    // the code from zero.
    if (withFinding)
        QVERIFY(text.contains(QStringLiteral("client 1: forwarded and should not have been: rsum-000000-T")));
}

void TestSimSummary::rejectsCountedApart_data()
{
    QTest::addColumn<bool>("recordRejected");
    QTest::addColumn<qint64>("heartbeatsRejected");
    QTest::addColumn<QStringList>("failed");
    QTest::newRow("none") << false << qint64(0) << QStringList{};
    QTest::newRow("a record") << true << qint64(0) << QStringList{QStringLiteral("rejected 1 records")};
    QTest::newRow("heartbeats") << false << qint64(2) << QStringList{QStringLiteral("rejected 2 heartbeats")};
    QTest::newRow("both") << true << qint64(2)
                          << QStringList{QStringLiteral("rejected 1 records"), QStringLiteral("rejected 2 heartbeats")};
}

// A reject is neither an acknowledgement nor a reply that answers nothing:
// the summary counts it apart, in total and per server.
void TestSimSummary::rejectsCountedApart()
{
    QFETCH(bool, recordRejected);
    QFETCH(qint64, heartbeatsRejected);
    QFETCH(QStringList, failed);
    RunLedger ledger = oneRecordLedger(recordRejected ? -1 : 105, recordRejected);
    // A second record, acknowledged, so the run counts as flowing.
    RecordFact second = ledger.record(0);
    second.record.call = 1;
    second.record.id = SimRecord::recordId(second.record.runId, 1, second.record.source);
    second.copies.first().ackMs = 110;
    second.copies.first().rejected = false;
    ledger.addRecord(second);
    SimSummary::Input input;
    input.runId = QStringLiteral("rsum");
    input.calls = 2;
    const qint64 rejects = (recordRejected ? 1 : 0) + heartbeatsRejected;
    input.servers = {{3, 3 - heartbeatsRejected, 1, 0, rejects, heartbeatsRejected}};

    const QJsonObject summary = SimSummary::build(input, ledger, Judgement{});
    QCOMPARE(summary.value(QStringLiteral("rejects")).toInteger(), rejects);
    const QJsonObject records = summary.value(QStringLiteral("records")).toObject();
    QCOMPARE(records.value(QStringLiteral("rejected")).toInteger(), recordRejected ? 1 : 0);
    QCOMPARE(records.value(QStringLiteral("acknowledged")).toInteger(), recordRejected ? 1 : 2);
    QCOMPARE(records.value(QStringLiteral("unanswered")).toInteger(), 0);
    const QJsonObject server = summary.value(QStringLiteral("servers")).toArray().first().toObject();
    QCOMPARE(server.value(QStringLiteral("rejects")).toInteger(), rejects);
    QCOMPARE(server.value(QStringLiteral("heartbeatsRejected")).toInteger(), heartbeatsRejected);
    const QJsonArray checks = summary.value(QStringLiteral("failedChecks")).toArray();
    QCOMPARE(checks.size(), failed.size());
    for (int i = 0; i < failed.size(); ++i)
        QVERIFY2(checks.at(i).toString().contains(failed.at(i)), qPrintable(checks.at(i).toString()));

    const QString text = SimSummary::text(summary);
    QVERIFY2(text.contains(QStringLiteral("\nRejects: %1 (%2 records, %3 heartbeats)\n")
                               .arg(rejects)
                               .arg(recordRejected ? 1 : 0)
                               .arg(heartbeatsRejected)),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("  server 1: 1 connections, heartbeats 3 sent / %1 acknowledged, %2 rejects\n")
                               .arg(3 - heartbeatsRejected)
                               .arg(rejects)),
             qPrintable(text));
}

QTEST_GUILESS_MAIN(TestSimSummary)
#include "TestSimSummary.moc"
