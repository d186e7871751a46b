// The rule pass: both outcome tables, the worked calls, strict expiry,
// forwarding to the outputs, storing, and one failing packet that must not
// hold up the others.

#include "rules/RuleEngineFixture.h"
#include "base/ErrorNumbers.h"
#include "rules/RulesFixture.h"

#include "rules/NoPairText.h"

#include <QtTest>

namespace {

// The email test looks for this text as a whole line between two line breaks, so the run of blanks
// after the colon counts as much as the words.
const QString NoPair1Forwarded = QStringLiteral(
    "NoPair1 Timer:          ANI Packet was forwarded: No R packet. C packet arrived with Paired Enabled");

// The bytes an output should get for a record: STX (0x02), the record with one Latin-1 byte per
// character, ETX (0x03). Tests compare whole byte arrays with it, so a missing or doubled frame
// byte fails them.
QByteArray framed(const QString &record)
{
    return '\x02' + record.toLatin1() + '\x03';
}

}

// Qt Test runs the private slots in the order declared here and feeds a test from the slot of the
// same name ending in _data; a new test that is not declared here does not run. The tests build
// their own fixtures, so clock, packets and store do not carry over from one test or data row to
// the next.
class TestRuleEngine : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void noPair2BeforeNoPair1_data();
    void noPair2BeforeNoPair1();
    void expiryIsStrict_data();
    void expiryIsStrict();
    void lonelyCForwardedThenNotified();
    void callWithAllPartnersInTime();
    void twoJobsExpiringInOnePass();
    void otherSourceStoredAndFreed();
    void removalLinesGoToTheLogFileOnly();
    void failedOutputDoesNotStopTheOthers();
    void packetNeverSentStoredWithZeroDate();
    void storeFlagAndStoreDown();
    void failingNotificationPolicy();
    void throwingSendIsOneFailure();
    void stageFailingEveryPass();
    void passFillsTheRulesTick();
};

// A stored code is the NoPair1 code plus a multiple of 16 added by the NoPair2 stage. "C, no T"
// has 4 after NoPair1 and gets 80 for its NoPair2 outcome, so 84 is stored; with Paired N the
// first part is 6 and the same outcome gives 86. When changing a row, keep code minus noPair1Code
// divisible by 16. The flags are the source letter, then Paired, then TEnable.
void TestRuleEngine::outcomes_data()
{
    QTest::addColumn<QString>("flags"); // field 5 of the packet judged
    QTest::addColumn<QString>("partners"); // source letters of the job's other packets
    QTest::addColumn<int>("noPair1Code"); // after its NoPair1 stage
    QTest::addColumn<int>("code"); // as stored
    QTest::addColumn<int>("notification"); // 0: none
    QTest::addColumn<bool>("forwarded");

    // T: partners examined only with TEnable "Y"; Paired never.
    QTest::newRow("T, no C, no R") << "TYY"
                                   << "" << 1 << 17 << 9 << false;
    // Paired N makes no difference to a T packet: the R partner is still found and notification 4
    // raised, with 1 + 32 = 33 stored.
    QTest::newRow("T, R only, Paired N") << "TNY"
                                         << "R" << 1 << 33 << 4 << false;
    QTest::newRow("T, C only") << "TYY"
                               << "C" << 1 << 49 << 5 << false;
    QTest::newRow("T, C and R") << "TYY"
                                << "CR" << 1 << 65 << 0 << false;
    QTest::newRow("T, TEnable N, alone") << "TYN"
                                         << "" << 1 << 305 << 0 << false;
    QTest::newRow("T, TEnable N, C and R") << "TYN"
                                           << "CR" << 1 << 305 << 0 << false;
    // C: forwarded at NoPair1 only when paired and no R waits.
    QTest::newRow("C, no T") << "CYY"
                             << "" << 4 << 84 << 1 << true;
    // The waiting R does not change the outcome: without a T the NoPair2 part is 80 and the
    // notification 1, as in the paired row above. Paired N only turns the first part into 6 and
    // stops the forwarding.
    QTest::newRow("C, no T, Paired N") << "CNY"
                                       << "R" << 6 << 86 << 1 << false;
    QTest::newRow("C, T, no R") << "CYY"
                                << "T" << 4 << 100 << 2 << true;
    QTest::newRow("C, T and R") << "CYY"
                                << "TR" << 5 << 117 << 0 << false;
    QTest::newRow("C, T, Paired N") << "CNY"
                                    << "T" << 6 << 134 << 0 << false;
    // The T partner is there on purpose. With TEnable N it must not count, so the outcome is 4 +
    // 144 = 148 and the missing R is what notification 7 reports.
    QTest::newRow("C, TEnable N, no R") << "CYN"
                                        << "T" << 4 << 148 << 7 << true;
    QTest::newRow("C, TEnable N, R") << "CYN"
                                     << "R" << 5 << 165 << 0 << false;
    QTest::newRow("C, TEnable N, Paired N") << "CNN"
                                            << "" << 6 << 182 << 0 << false;
    // R: never forwarded.
    QTest::newRow("R, no T") << "RYY"
                             << "C" << 9 << 201 << 1 << false;
    QTest::newRow("R, no T, Paired N") << "RNY"
                                       << "" << 9 << 201 << 1 << false;
    QTest::newRow("R, T, no C") << "RYY"
                                << "T" << 9 << 217 << 4 << false;
    QTest::newRow("R, T and C") << "RYY"
                                << "TC" << 9 << 233 << 0 << false;
    // Paired N with a T present has an outcome of its own, 9 + 320 = 329, and raises nothing
    // although no C waits; the paired row above gives 9 + 208 = 217 and notification 4.
    QTest::newRow("R, T, Paired N") << "RNY"
                                    << "T" << 9 << 329 << 0 << false;
    QTest::newRow("R, TEnable N, no C") << "RYN"
                                        << "T" << 9 << 249 << 8 << false;
    QTest::newRow("R, TEnable N, C") << "RYN"
                                     << "C" << 9 << 265 << 0 << false;
    QTest::newRow("R, TEnable N, Paired N") << "RNN"
                                            << "" << 9 << 281 << 0 << false;
    // Flags are compared exactly: lower case is another source, a short field 5 has no flags.
    QTest::newRow("lower-case y is not Y") << "CyY"
                                           << "" << 6 << 86 << 1 << false;
    // Field 5 is the single letter R, so both flags read as not set and the result is the 9 + 272
    // = 281 of the "RNN" row.
    QTest::newRow("short field 5") << "R"
                                   << "" << 9 << 281 << 0 << false;
}

// The judged packet comes first on a link with a short NoPair1; its partners a
// second later on a slow link, so at the judged packet's NoPair2 stage they
// still wait (their own NoPair2 time has just not passed) and never reach a stage.
void TestRuleEngine::outcomes()
{
    QFETCH(QString, flags);
    QFETCH(QString, partners);
    QFETCH(int, noPair1Code);
    QFETCH(int, code);
    QFETCH(int, notification);
    QFETCH(bool, forwarded);

    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const qint32 id = f.accept(RulesFixture::Fast, flags, QStringLiteral("J7"));
    f.at(1);
    QList<qint32> partnerIds;
    for (const QChar letter : partners)
        partnerIds.append(f.accept(RulesFixture::Slow, QString(letter) + QStringLiteral("YY"), QStringLiteral("J7")));

    // Second 3: the judged packet is 3 seconds old, past its link's NoPair1 of 2 but not past
    // NoPair2, so this pass runs its first stage alone and the code can be read before the second
    // part is added.
    f.at(RulesFixture::FastNoPair1 + 1);
    f.pass();
    QVERIFY(f.packet(id));
    QCOMPARE(f.packet(id)->ProcessCode, noPair1Code);
    // Two sends stand for one forwarding: of the three outputs the middle one is not active.
    QCOMPARE(f.sent.size(), forwarded ? 2 : 0);

    // Second 11: the judged packet is 11 seconds old and over the limit of 10, its partners are
    // exactly 10 and not over it. They leave the array with the judged packet's job, not through a
    // stage of their own.
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.waiting(), 0);
    QCOMPARE(f.policy.numbers(), notification ? QList<int> { notification } : QList<int> {});
    QCOMPARE(f.storedNotifications().size(), notification ? 1 : 0);
    const QList<QStringList> stored = f.storedPackets();
    QCOMPARE(stored.size(), 1 + partnerIds.size());
    QCOMPARE(stored.at(0).at(0), QString::number(id));
    QCOMPARE(stored.at(0).at(1), QString::number(code));
    // Rows come back by PacketID, so partners follow the judged packet in the order they were
    // accepted. Their code is 0 because the slow link's NoPair1 of 100 seconds had not run out and
    // no stage added anything.
    for (int i = 0; i < partnerIds.size(); ++i)
        QCOMPARE(stored.at(i + 1).mid(0, 2), (QStringList { QString::number(partnerIds.at(i)), QStringLiteral("0") }));
}

// The codes are those of the outcomes table without the NoPair1 part: 84 - 4 = 80 for a lone C and
// 17 - 1 = 16 for a lone T. The notifications stay the same, as they depend on the NoPair2
// outcome.
void TestRuleEngine::noPair2BeforeNoPair1_data()
{
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("notification");
    QTest::addColumn<int>("partnerLeft"); // the T partner still waits afterwards

    QTest::newRow("C alone: notification before its code") << "CYY" << 80 << 1 << 0;
    QTest::newRow("T alone") << "TYY" << 16 << 9 << 0;
    QTest::newRow("other source: stored alone, the job stays") << "XYY" << 288 << 0 << 1;
}

// A link whose NoPair1 is longer than NoPair2: the job is judged first and the
// low four bits of the code stay 0.
void TestRuleEngine::noPair2BeforeNoPair1()
{
    QFETCH(QString, flags);
    QFETCH(int, code);
    QFETCH(int, notification);
    QFETCH(int, partnerLeft);

    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const qint32 id = f.accept(RulesFixture::Slow, flags, QStringLiteral("J1"));
    // The T is accepted at second 5 and is 6 seconds old when the pass runs, so neither of its
    // times is over. If it still waits afterwards, the other packet's removal left it alone.
    if (partnerLeft) {
        f.at(5);
        f.accept(RulesFixture::Slow, QStringLiteral("TYY"), QStringLiteral("J1"));
    }
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.waiting(), partnerLeft);
    QVERIFY(f.sent.isEmpty());
    QCOMPARE(f.policy.numbers(), notification ? QList<int> { notification } : QList<int> {});
    const QList<QStringList> stored = f.storedPackets();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).at(0), QString::number(id));
    QCOMPARE(stored.at(0).at(1), QString::number(code));
}

// The rows sit on both sides of the two limits, 2 and 10 seconds, as whole seconds of the packet's
// age: 2 and 10 are still in time, 3 and 11 are over.
void TestRuleEngine::expiryIsStrict_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("noPair1Done");
    QTest::addColumn<bool>("waiting");

    QTest::newRow("at the NoPair1 time") << RulesFixture::FastNoPair1 << false << true;
    QTest::newRow("a second past NoPair1") << RulesFixture::FastNoPair1 + 1 << true << true;
    QTest::newRow("at the NoPair2 time") << RulesFixture::NoPair2 << true << true;
    QTest::newRow("a second past NoPair2") << RulesFixture::NoPair2 + 1 << true << false;
}

void TestRuleEngine::expiryIsStrict()
{
    QFETCH(int, seconds);
    QFETCH(bool, noPair1Done);
    QFETCH(bool, waiting);

    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const qint32 id = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    // A single pass runs, at the row's time, with none before it. The row at second 10 therefore
    // also shows that a late pass catches up on the NoPair1 stage.
    f.at(seconds);
    f.pass();
    QCOMPARE(f.packet(id) != nullptr, waiting);
    // Once the packet is freed there is no entry to read, so the last row's noPair1Done goes
    // unchecked.
    if (waiting)
        QCOMPARE(f.packet(id)->NoPair1Done, noPair1Done);
}

// Paired call whose C packet arrives alone: forwarded to every active output
// after its link's NoPair1 time, then judged 84 with notification 1, whose
// explanation is the NoPair1 line alone.
void TestRuleEngine::lonelyCForwardedThenNotified()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const QString record = RulesFixture::record(QStringLiteral("CYY"), QStringLiteral("J1"));
    const qint32 id = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J1"));

    f.at(RulesFixture::FastNoPair1);
    f.pass();
    QVERIFY(f.sent.isEmpty());

    f.at(RulesFixture::FastNoPair1 + 1);
    // Taken before the pass, since the inactive output must keep whatever time it had; the active
    // ones move to the time of the pass, second 3.
    const QDateTime inactiveHeard = f.outputLinks.at(1).LastHeard;
    f.pass();
    // Output 1 is not active; 0 and 2 get the same framed bytes.
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.sent.at(0), std::make_pair(0, framed(record)));
    QCOMPARE(f.sent.at(1), std::make_pair(2, framed(record)));
    QCOMPARE(f.outputsLines().mid(f.outputsLines().size() - 2),
        (QStringList { QStringLiteral("System: Send data to Out A  ") + record,
            QStringLiteral("System: Send data to Out C  ") + record }));
    QCOMPARE(f.outputStatus(0), std::make_pair(QStringLiteral("Sending ") + record, ColourCode::Green));
    QCOMPARE(f.outputStatus(2), std::make_pair(QStringLiteral("Sending ") + record, ColourCode::Green));
    QCOMPARE(f.outputLinks.at(0).LastHeard, f.time(3));
    QCOMPARE(f.outputLinks.at(1).LastHeard, inactiveHeard);
    QVERIFY(f.packet(id));
    QCOMPARE(f.packet(id)->ProcessCode, 4);

    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    // Still two sends: the NoPair2 stage judges and stores the packet but does not forward it
    // again.
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.policy.numbers(), QList<int> { 1 });
    QCOMPARE(f.policy.shell.at(0).code, 4); // the code is added after the notification
    QCOMPARE(f.policy.email.size(), 1);
    // The text must have a line break before it and "Packet Time:" right after it, which proves
    // that no second explanation line was added behind it.
    QVERIFY(f.policy.email.at(0).body.contains(
        QStringLiteral("\r\n") + NoPair1Forwarded + QStringLiteral("\r\n") + QStringLiteral("Packet Time:")));
    // SentTime is second 3, when the packet was forwarded, not second 11, when it was stored. The
    // code is 4 + 80 = 84.
    QCOMPARE(f.storedPackets(),
        (QList<QStringList> { { QString::number(id), QStringLiteral("84"), RulesFixture::text(f.time(3)) } }));
    QCOMPARE(f.storedNotifications(),
        (QList<QStringList> {
            { QString::number(id), QStringLiteral("A Fast"), QStringLiteral("No T packet received") } }));
}

// C first, R and T within the C link's NoPair1 time: nothing forwarded, the C
// packet's NoPair2 stage finds both partners and removes all three.
void TestRuleEngine::callWithAllPartnersInTime()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const qint32 c = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J2"));
    f.at(1);
    const qint32 r = f.accept(RulesFixture::Fast, QStringLiteral("RYY"), QStringLiteral("J2"));
    const qint32 t = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    // One pass a second from 2 to 10. The C is over its NoPair1 at second 3, when the R already
    // waits, so it gets 5 rather than 4 and is not sent; R and T, accepted a second later, get 9
    // and 1 at second 4.
    for (int s = 2; s <= RulesFixture::NoPair2; ++s) {
        f.at(s);
        f.pass();
    }
    QVERIFY(f.packet(c) && f.packet(r) && f.packet(t));
    QCOMPARE(f.packet(c)->ProcessCode, 5);
    QCOMPARE(f.packet(r)->ProcessCode, 9);
    QCOMPARE(f.packet(t)->ProcessCode, 1);

    // At second 11 only the C is over NoPair2. It is stored as 5 + 112 = 117, while R and T, 10
    // seconds old, leave with it and keep their bare NoPair1 codes 9 and 1.
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QVERIFY(f.sent.isEmpty());
    QVERIFY(f.policy.shell.isEmpty());
    QCOMPARE(f.waiting(), 0);
    const QList<QStringList> stored = f.storedPackets();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.at(0).mid(0, 2), (QStringList { QString::number(c), QStringLiteral("117") }));
    QCOMPARE(stored.at(1).mid(0, 2), (QStringList { QString::number(r), QStringLiteral("9") }));
    QCOMPARE(stored.at(2).mid(0, 2), (QStringList { QString::number(t), QStringLiteral("1") }));
    QCOMPARE(f.pairingGrid().txbArraySize(), QStringLiteral("0"));
}

// Partner conditions are judged afresh for each packet of the pass.
void TestRuleEngine::twoJobsExpiringInOnePass()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const qint32 alone = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J3"));
    const qint32 paired = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J4"));
    f.at(1);
    f.accept(RulesFixture::Slow, QStringLiteral("CYY"), QStringLiteral("J4"));
    f.accept(RulesFixture::Slow, QStringLiteral("RYY"), QStringLiteral("J4"));
    // Both T packets get code 1 here, so the codes after the next pass differ by their NoPair2
    // outcome alone: 1 + 16 = 17 without partners, 1 + 64 = 65 with C and R. Had J3's conditions
    // carried over to J4, J4 would also be stored as 17 and raise a notification.
    f.at(3);
    f.pass();
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.policy.numbers(), QList<int> { 9 });
    QCOMPARE(f.policy.shell.at(0).packetId, alone);
    const QList<QStringList> stored = f.storedPackets();
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.at(0).mid(0, 2), (QStringList { QString::number(alone), QStringLiteral("17") }));
    QCOMPARE(stored.at(1).mid(0, 2), (QStringList { QString::number(paired), QStringLiteral("65") }));
    QCOMPARE(f.waiting(), 0);
}

void TestRuleEngine::otherSourceStoredAndFreed()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    const qint32 id = f.accept(RulesFixture::Fast, QStringLiteral("XYY"), QStringLiteral("J5"));
    f.accept(RulesFixture::Slow, QStringLiteral("TYY"), QStringLiteral("J5"));
    // A packet from another source is done at its NoPair1 time: at second 3 it is stored with code
    // 10 and freed, without waiting for NoPair2. The 1899-12-30 date is what the store holds for a
    // packet that was not sent.
    f.at(RulesFixture::FastNoPair1 + 1);
    f.pass();
    QVERIFY(!f.packet(id));
    QCOMPARE(f.waiting(), 1); // its job stays
    QVERIFY(f.sent.isEmpty());
    QCOMPARE(f.storedPackets(),
        (QList<QStringList> { { QString::number(id), QStringLiteral("10"), QStringLiteral("1899-12-30 00:00:00") } }));
    QCOMPARE(f.pairingGrid().txbArraySize(), QStringLiteral("1"));
}

void TestRuleEngine::removalLinesGoToTheLogFileOnly()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    const QString longTail = QString(60, QLatin1Char('z'));
    // The counter holds the PacketID the next record will get, so it must be read before
    // acceptRecord. The engine is called directly because accept() takes no tail.
    const qint32 id = f.sinks.counter;
    f.engine->acceptRecord(
        RulesFixture::Fast, RulesFixture::record(QStringLiteral("TYN"), QStringLiteral("J6"), longTail));
    // Taken after the intake, so that lines the intake itself writes to these channels do not
    // count as removal lines.
    const QStringList before = f.systemLines() + f.outputsLines();
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    const QString record = RulesFixture::record(QStringLiteral("TYN"), QStringLiteral("J6"), longTail);
    // The log line holds the first 50 characters of the record. Up to the tail this one has 28, so
    // 22 of the 60 z's remain; a short tail would not show the cut.
    QCOMPARE(f.fileLines(QStringLiteral("Rules")),
        QStringList {
            QStringLiteral("System: Removing ") + QString::number(id) + QStringLiteral("  ") + record.left(50) });
    QCOMPARE(f.systemLines() + f.outputsLines(), before);
}

void TestRuleEngine::failedOutputDoesNotStopTheOthers()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    // Output 0 refuses what it is offered, but the attempt is still recorded. Two sends therefore
    // mean that one failed and the engine went on to output 2.
    f.refusing.insert(0);
    f.at(0);
    const QString record = RulesFixture::record(QStringLiteral("CYY"), QStringLiteral("J8"));
    const qint32 id = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J8"));
    f.at(3);
    const QDateTime refusingHeard = f.outputLinks.at(0).LastHeard;
    f.pass();
    QCOMPARE(f.sent.size(), 2);
    QVERIFY(f.outputsLines().contains(QStringLiteral("System: Failed to send packet toOut A")));
    QVERIFY(f.outputsLines().contains(QStringLiteral("System: Send data to Out C  ") + record));
    QCOMPARE(f.outputStatus(0), std::make_pair(QStringLiteral("Failed "), ColourCode::Red));
    QCOMPARE(f.outputStatus(2), std::make_pair(QStringLiteral("Sending ") + record, ColourCode::Green));
    QCOMPARE(f.outputLinks.at(0).LastHeard, refusingHeard);
    QCOMPARE(f.outputLinks.at(2).LastHeard, f.time(3));

    // Not sent again: the failed output is not retried.
    for (int s = 4; s <= RulesFixture::NoPair2 + 1; ++s) {
        f.at(s);
        f.pass();
    }
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.storedPackets().size(), 1);
    // One output that took the packet is enough for a SentTime: it is second 3, although output 0
    // failed.
    QCOMPARE(f.storedPackets().at(0),
        (QStringList { QString::number(id), QStringLiteral("84"), RulesFixture::text(f.time(3)) }));
}

void TestRuleEngine::packetNeverSentStoredWithZeroDate()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    // With every output refusing, the attempt to forward leaves no SentTime; compare the test
    // above, where one success sets it.
    f.refusing = { 0, 1, 2 };
    f.at(0);
    f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J9"));
    f.at(3);
    f.pass();
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    const QList<QStringList> stored = f.storedPackets();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.at(0).at(2), QStringLiteral("1899-12-30 00:00:00"));
}

void TestRuleEngine::storeFlagAndStoreDown()
{
    {
        // A link whose Store flag is not "Y" leaves no trace in the store.
        RuleEngineFixture f;
        QVERIFY(f.isValid());
        f.accept(RulesFixture::NoStore, QStringLiteral("TYY"), QStringLiteral("K1"));
        const qint32 kept = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("K2"));
        f.at(RulesFixture::NoPair2 + 1);
        f.pass();
        QCOMPARE(f.waiting(), 0);
        const QList<QStringList> stored = f.storedPackets();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).at(0), QString::number(kept));
    }
    {
        // Freed while the store is down, and not stored once it is up.
        RulesFixture f(StoreSetup { StoreSetup::SqliteMissing, {}, {} });
        QVERIFY(f.isValid());
        QVERIFY(!f.parts().sqlStore.isConnected());
        f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("K3"));
        f.at(RulesFixture::NoPair2 + 1);
        f.pass();
        QCOMPARE(f.waiting(), 0);
        // The notification policy is called even though nothing can be stored.
        QCOMPARE(f.policy.numbers(), QList<int> { 9 });
        for (const QString &statement : ddlStatements(QStringLiteral("sqlite.sql")))
            QVERIFY(f.files.exec(statement, {}, QStringLiteral("store.db")));
        f.parts().sqlStore.openSQL();
        QVERIFY(f.parts().sqlStore.isConnected());
        // A later pass with the store up again must write nothing: the packet and its notification
        // were dropped when the job was freed, not kept for another try.
        f.at(RulesFixture::NoPair2 + 30);
        f.pass();
        QVERIFY(f.storedPackets().isEmpty());
        QVERIFY(f.storedNotifications().isEmpty());
    }
}

// The shell policy fails for one job after the notification was recorded:
// that stage raises 901 naming the packet, the next pass frees the job without
// raising again, and a packet behind it is forwarded and freed on time.
void TestRuleEngine::failingNotificationPolicy()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.policy.throwForJob = QStringLiteral("BAD");
    f.at(0);
    const qint32 bad = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("BAD"));
    f.at(RulesFixture::NoPair2 - 1);
    const qint32 good = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("GOOD"));

    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    // BAD was the first intake into an empty array, hence slot 0.
    const QString named
        = QStringLiteral("Packet ") + QString::number(bad) + QStringLiteral(" (slot 0, job BAD): shell policy broke");
    QCOMPARE(f.errorDetails(ErrorNumber::RulePass), QStringList { named });
    QVERIFY(f.packet(bad));
    QCOMPARE(f.packet(bad)->FailedPasses, 1);

    f.at(RulesFixture::NoPair2 + 2);
    f.pass();
    QVERIFY(!f.packet(bad));
    // One policy call and one stored notification after two passes: the second pass finishes the
    // removal without repeating what was done before the throw. The code is complete as well, 1 +
    // 16 = 17.
    QCOMPARE(f.policy.shell.size(), 1);
    QCOMPARE(f.storedNotifications().size(), 1);
    QCOMPARE(f.storedPackets().size(), 1);
    QCOMPARE(f.storedPackets().at(0).mid(0, 2), (QStringList { QString::number(bad), QStringLiteral("17") }));

    // This is 10 - 1 + 2 + 1 = 12, the same second as the pass before. GOOD is 3 seconds old and
    // forwarded by then, and the repeated pass must not send it again.
    f.at(RulesFixture::NoPair2 - 1 + RulesFixture::FastNoPair1 + 1);
    f.pass();
    QCOMPARE(f.sent.size(), 2);
    f.at(2 * RulesFixture::NoPair2);
    f.pass();
    QVERIFY(!f.packet(good));
}

// A stage that fails at the same point in every pass (a Notifications table
// without its message column): the other packets go on, and at the third
// failing pass the job is freed and stored without a notification.
void TestRuleEngine::stageFailingEveryPass()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    // Number 1 is the notification for a C without a T, so both BAD and GOOD would hit the
    // failure; GOOD reaches its NoPair2 stage only after this is reset.
    f.sinks.throwForNumber = 1;
    f.at(0);
    const qint32 bad = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("BAD"));
    f.at(5);
    const qint32 partner = f.accept(RulesFixture::Slow, QStringLiteral("RYY"), QStringLiteral("BAD"));
    f.at(RulesFixture::NoPair2 - 1);
    const qint32 good = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("GOOD"));

    // No pass has run before, so BAD's NoPair1 stage comes only now, with the R from second 5
    // already waiting. That gives code 5 and no forwarding, which is why the sends counted below
    // belong to GOOD alone.
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.errorDetails(ErrorNumber::RulePass),
        QStringList { QStringLiteral("Packet ") + QString::number(bad)
            + QStringLiteral(" (slot 0, job BAD): Notifications row unreadable") });
    f.at(RulesFixture::NoPair2 + 2);
    f.pass();
    QVERIFY(f.packet(bad));
    QCOMPARE(f.packet(bad)->FailedPasses, 2);
    // The packet behind the failing one is forwarded on time.
    QCOMPARE(f.sent.size(), 2);
    QCOMPARE(f.sent.at(0).second, framed(RulesFixture::record(QStringLiteral("CYY"), QStringLiteral("GOOD"))));

    f.at(RulesFixture::NoPair2 + 3);
    f.pass();
    QVERIFY(!f.packet(bad));
    QVERIFY(!f.packet(partner));
    QVERIFY(f.packet(good));
    QVERIFY(f.policy.shell.isEmpty());
    QVERIFY(f.storedNotifications().isEmpty());
    const QList<QStringList> stored = f.storedPackets();
    QCOMPARE(stored.size(), 2);
    // The code stays at 5: the NoPair2 part is added after the notification, which threw in all
    // three passes. The partner's link has a NoPair1 of 100 seconds, so its code is still 0.
    QCOMPARE(stored.at(0).mid(0, 2), (QStringList { QString::number(bad), QStringLiteral("5") }));
    QCOMPARE(stored.at(1).mid(0, 2), (QStringList { QString::number(partner), QStringLiteral("0") }));
    QCOMPARE(f.fileLines(QStringLiteral("Rules")).size(), 2);

    // GOOD, accepted at second 9, is 11 seconds old at second 20. With the failure gone it is
    // judged and notified normally, so the earlier failures left nothing behind that affects other
    // jobs.
    f.sinks.throwForNumber = 0;
    f.at(2 * RulesFixture::NoPair2);
    f.pass();
    QCOMPARE(f.waiting(), 0);
    QCOMPARE(f.policy.numbers(), QList<int> { 1 });
}

// A send that throws ends that packet's NoPair1 stage only: the stage is not
// run again, and the packet is judged at its NoPair2 time as usual.
void TestRuleEngine::throwingSendIsOneFailure()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.sinks.throwOnSend = true;
    f.at(0);
    const qint32 c = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J1"));
    const qint32 t = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    f.at(3);
    f.pass();
    QCOMPARE(f.errorDetails(ErrorNumber::RulePass),
        QStringList {
            QStringLiteral("Packet ") + QString::number(c) + QStringLiteral(" (slot 0, job J1): send broke") });
    QVERIFY(f.packet(c) && f.packet(t));
    QCOMPARE(f.packet(c)->FailedPasses, 1);
    // The T behind the failing C has its code after the same pass, so the exception was caught per
    // packet and not around the whole pass.
    QCOMPARE(f.packet(t)->ProcessCode, 1);
    f.sinks.throwOnSend = false;
    f.at(4);
    f.pass();
    QVERIFY(f.packet(c));
    // A pass without a failure sets the count back to 0, so only failures in consecutive passes
    // add up towards giving up on a packet.
    QCOMPARE(f.packet(c)->FailedPasses, 0);
    QVERIFY(f.sent.isEmpty());
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.waiting(), 0);
    QCOMPARE(f.storedPackets().size(), 2);
    // The code 84 = 4 + 80 shows that the NoPair1 part was kept although the send threw; the zero
    // date shows that the packet does not count as sent.
    QCOMPARE(f.storedPackets().at(0).mid(0, 3),
        (QStringList { QString::number(c), QStringLiteral("84"), QStringLiteral("1899-12-30 00:00:00") }));
}

// The hub fills its own rules tick: TestRulesInHub.
void TestRuleEngine::passFillsTheRulesTick()
{
    RulesFixture f;
    QVERIFY(f.isValid());
    QVERIFY(f.ticks.rules.filled(0));
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    f.at(RulesFixture::NoPair2 + 1);
    // Runs the pass through the tick instead of calling the engine, so it fails if the fixture's
    // fill and the engine come apart. No loop turn follows before the check: the packet must be
    // freed within this call.
    f.ticks.rules.run(f.parts().errors, ErrorNumber::RulePass);
    QCOMPARE(f.waiting(), 0);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below must
// stay in this source file, because the class with Q_OBJECT is declared here and not in a header.
QTEST_GUILESS_MAIN(TestRuleEngine)
#include "TestRuleEngine.moc"
