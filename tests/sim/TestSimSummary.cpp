#include "sim/SimSummary.h"

#include <QJsonArray>
#include <QTest>

namespace {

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
};

void TestSimSummary::checks_data()
{
    QTest::addColumn<qint64>("ackMs");
    QTest::addColumn<bool>("rejected");
    QTest::addColumn<qint64>("otherReplies");
    QTest::addColumn<bool>("withFinding");
    QTest::addColumn<QStringList>("failed"); // a word of each failed check, in order
    QTest::newRow("all well") << qint64(105) << false << qint64(0) << false << QStringList{};
    QTest::newRow("nothing acknowledged") << qint64(-1) << false << qint64(0) << false
                                          << QStringList{QStringLiteral("no call flowed")};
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
    input.servers = {{0, 0, 1, otherReplies}};
    input.ackRoundTrips = {0.5};

    const QJsonObject summary = SimSummary::build(input, ledger, judgement);
    const QJsonArray checks = summary.value(QStringLiteral("failedChecks")).toArray();
    QCOMPARE(checks.size(), failed.size());
    for (int i = 0; i < failed.size(); ++i)
        QVERIFY2(checks.at(i).toString().contains(failed.at(i)), qPrintable(checks.at(i).toString()));
    QCOMPARE(SimSummary::passed(summary), failed.isEmpty());

    const QString text = SimSummary::text(summary);
    QCOMPARE(text.contains(QStringLiteral("\nPASSED\n")), failed.isEmpty());
    QCOMPARE(text.count(QStringLiteral("FAILED: ")), failed.size());
    if (withFinding)
        QVERIFY(text.contains(QStringLiteral("client 1: forwarded and should not have been: rsum-000000-T")));
}

QTEST_GUILESS_MAIN(TestSimSummary)
#include "TestSimSummary.moc"
