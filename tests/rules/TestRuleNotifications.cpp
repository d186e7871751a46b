// The explanation texts of process codes and what a rule notification writes:
// its store row, body and subject, the Notify channel, the log file line.

#include "base/ErrorNumbers.h"
#include "rules/RuleEngineFixture.h"
#include "rules/RulesFixture.h"

#include "rules/NoPairText.h"
#include "rules/RuleNotifications.h"

#include <QtTest>

namespace {

// The same break joins the two lines of an explanation and the lines of an e-mail body, so an
// explanation dropped into a body reads as ordinary body lines.
const QString CrLf = QStringLiteral("\r\n");
// Line1 to Line9 are the texts for a code whose remainder by 16 is 1 to 9. They are compared to
// the letter: Line1 and Line5 end in a full stop, the others do not.
const QString Line1 = QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: T packet arrived.");
const QString Line2 = QStringLiteral(
    "NoPair1 Timer:          ANI Packet was forwarded: No T packet. C packet arrived with TServer Enabled");
const QString Line3 = QStringLiteral(
    "NoPair1 Timer:          ANI Packet was NOT forwarded: T packet arrived. C packet arrived with TServer Enabled");
const QString Line4 = QStringLiteral(
    "NoPair1 Timer:          ANI Packet was forwarded: No R packet. C packet arrived with Paired Enabled");
const QString Line5 = QStringLiteral(
    "NoPair1 Timer:          ANI Packet was NOT forwarded: R packet arrived. C packet arrived with Paired Enabled.");
const QString Line6
    = QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: C packet arrived with Paired NOT Enabled");
const QString Line7 = QStringLiteral(
    "NoPair1 Timer:          ANI Packet was forwarded: No T packet. R packet arrived with TServer NOT Enabled");
const QString Line8 = QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: T packet arrived. R packet "
                                     "arrived with TServer NOT Enabled");
const QString Line9
    = QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: R packet arrived with TServer Enabled");
// The second line of an explanation, chosen by the code divided by 16 without remainder. Several
// quotients share a text: in the rows below 3, 5, 6 and 9 give CNoR, while 2, 12, 13 and 15 give
// RNoC.
const QString TNoRC = QStringLiteral("NoPair2 Timer:          T packet arrived. No R or No C records were received.");
const QString RNoC = QStringLiteral("NoPair2 Timer:          R packet arrived. No C packet received.");
const QString CNoR = QStringLiteral("NoPair2 Timer:          C packet arrived. No R packet received.");

}

// Apart from the table of explanation texts, the tests follow one path: set the fixture's clock
// with at(), take in records, move the clock on and run a pass, then read what reached the
// recording policy, the store and the log channels. The clock counts seconds from 2024-03-01
// 10:00:00, so at(11) shows as 10:00:11. Each test builds its own fixture, so no packet or setting
// carries over to the next.
class TestRuleNotifications : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first and then runs the slot of the plain name once
    // per row, so the two names must stay matched.
    void explanation_data();
    void explanation();
    void notificationTexts();
    void emptyNoPair1Line();
    void recordWithLineBreaks();
    void packetTimesOfOnePass();
    void numberWithoutRow();
    void toldAfterItsRowIsSettled_data();
    void toldAfterItsRowIsSettled();
    void heldHandOffThatFails();
};

// A code splits into two parts: the remainder by 16 picks the NoPair1 line, the quotient the
// NoPair2 line. 201 is 12 * 16 + 9, which gives Line9, a break and RNoC.
void TestRuleNotifications::explanation_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0 << QString();
    QTest::newRow("1") << 1 << Line1;
    QTest::newRow("2") << 2 << Line2;
    QTest::newRow("3") << 3 << Line3;
    QTest::newRow("4") << 4 << Line4;
    QTest::newRow("5") << 5 << Line5;
    QTest::newRow("6") << 6 << Line6;
    QTest::newRow("7") << 7 << Line7;
    QTest::newRow("8") << 8 << Line8;
    QTest::newRow("9") << 9 << Line9;
    // A remainder above 9 has no NoPair1 line. With a quotient of 0 there is no second line
    // either, so the text is empty and holds no break.
    QTest::newRow("10") << 10 << QString();
    QTest::newRow("15") << 15 << QString();
    QTest::newRow("17") << 17 << Line1 + CrLf + TNoRC;
    QTest::newRow("33") << 33 << Line1 + CrLf + RNoC;
    QTest::newRow("49") << 49 << Line1 + CrLf + CNoR;
    // 65 is 4 * 16 + 1. Quotient 4 has no NoPair2 line, and then the break is left out too, so the
    // text ends with Line1.
    QTest::newRow("65: no NoPair2 line") << 65 << Line1;
    QTest::newRow("84") << 84 << Line4 + CrLf + CNoR;
    QTest::newRow("100") << 100 << Line4 + CrLf + CNoR;
    QTest::newRow("148") << 148 << Line4 + CrLf + CNoR;
    QTest::newRow("201") << 201 << Line9 + CrLf + RNoC;
    QTest::newRow("217") << 217 << Line9 + CrLf + RNoC;
    QTest::newRow("249") << 249 << Line9 + CrLf + RNoC;
    QTest::newRow("117: none") << 117 << Line5;
    // The break belongs to the NoPair2 line and is written even when nothing stands before it: 16
    // has remainder 0 and still gives the break and TNoRC.
    QTest::newRow("16: empty NoPair1 line") << 16 << CrLf + TNoRC;
    QTest::newRow("80 alone") << 80 << CrLf + CNoR;
    // From 256 on no NoPair2 line is expected. 305 is 256 + 49, yet it gives Line1 alone where 49
    // gives Line1 and CNoR; 298 is 256 + 42 with remainder 10, so nothing is left.
    QTest::newRow("298: other source") << 298 << QString();
    QTest::newRow("305") << 305 << Line1;
}

void TestRuleNotifications::explanation()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(NoPairText::text(code), text);
}

// Notification 9 of a lone T packet: every text as it goes out.
void TestRuleNotifications::notificationTexts()
{
    RulesFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    // The apostrophe must come out as it went in: the body and the Notify channel are compared
    // with this same string.
    const QString record = RulesFixture::record(QStringLiteral("TYY"), QStringLiteral("J1"), QStringLiteral("it's"));
    // Read before the record is taken in: the counter holds the number the next packet gets.
    const qint32 id = f.parts().storedPackets.packetCounter();
    f.engine->acceptRecord(RulesFixture::Fast, record);
    // Two passes, so that each stage has run by the end. The explanation expected below is the one
    // of code 17: Line1 from the first stage, TNoRC from the second.
    f.at(3);
    f.pass();
    f.at(11);
    f.pass();

    const QString message = QStringLiteral("No C or R packet received");
    const QString explanation = Line1 + CrLf + TNoRC;
    const QString idText = QString::number(id);
    QCOMPARE(f.policy.email.size(), 1);
    QCOMPARE(f.policy.email.at(0).subject, QStringLiteral("ZENT HUB Notification"));
    // Event Time is the clock of the pass that notifies, second 11; Packet Time is the arrival,
    // second 0.
    QCOMPARE(f.policy.email.at(0).body,
        QStringList(
            { QStringLiteral("Event Time:             2024-03-01 10:00:11"),
                QStringLiteral("Packet ID:              ") + idText, QStringLiteral("ZENT Site:              A Fast"),
                QStringLiteral("Job Ref Number:         J1"), QStringLiteral("Notification:           ") + message,
                explanation, QStringLiteral("Packet Time:            2024-03-01 10:00:00"),
                QStringLiteral("Original Packet:        ") + record })
            .join(CrLf));
    QCOMPARE(f.policy.shell.size(), 1);
    QCOMPARE(f.policy.shell.at(0).number, 9);

    const QStringList notify = f.notifyLines();
    // One notification writes seven Notify lines, the last one empty. Unlike in the body, message
    // and explanation share a line here, three spaces apart, and there is no event time.
    QCOMPARE(notify.mid(notify.size() - 7),
        (QStringList { QStringLiteral("Notification:           ") + message + QStringLiteral("   ") + explanation,
            QStringLiteral("Job Ref Number:         J1"), QStringLiteral("ZENT Site:              A Fast"),
            QStringLiteral("Packet ID:              ") + idText, QStringLiteral("Original Packet:        ") + record,
            QStringLiteral("Packet Time:            2024-03-01 10:00:00"), QString() }));
    // The explanation holds CR LF, so the file line is read back whole.
    QFile file(f.parts().logs.logFile().fileFullPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // In the file the notification is one entry with tabs between its fields. It ends after the
    // packet ID, so neither the packet time nor the original packet is in it.
    QVERIFY(QString::fromUtf8(file.readAll())
                .contains(QStringLiteral("2024-03-01 10:00:11\tNotify\t") + message + QStringLiteral("\t") + explanation
                    + QStringLiteral("\tJob Ref Number:         J1\tZENT Site:              A Fast"
                                     "\tPacket ID:              ")
                    + idText + CrLf));
    // The store row keeps packet ID, site and message; the explanation is not part of it.
    QCOMPARE(f.storedNotifications(), (QList<QStringList> { { idText, QStringLiteral("A Fast"), message } }));
}

// A packet judged before its NoPair1 stage: the explanation starts with the line break.
void TestRuleNotifications::emptyNoPair1Line()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.at(0);
    f.accept(RulesFixture::Slow, QStringLiteral("RYN"), QStringLiteral("J2"));
    f.at(11);
    f.pass();
    QCOMPARE(f.policy.numbers(), QList<int> { 8 });
    QCOMPARE(f.policy.email.size(), 1);
    // Two breaks in a row: the first ends the message line, the second is the one that opens the
    // explanation. The body therefore shows an empty line before RNoC.
    QVERIFY(f.policy.email.at(0).body.contains(QStringLiteral("for a paired call without T server") + CrLf + CrLf + RNoC
        + CrLf + QStringLiteral("Packet Time:")));
}

void TestRuleNotifications::recordWithLineBreaks()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    const QString record = RulesFixture::record(QStringLiteral("TYY"), QStringLiteral("J3"), QStringLiteral("x\r\ny"));
    f.at(0);
    f.engine->acceptRecord(RulesFixture::Fast, record);
    f.at(11);
    f.pass();
    QCOMPARE(f.policy.email.size(), 1);
    const QString body = f.policy.email.at(0).body;
    QVERIFY(body.endsWith(QStringLiteral("Original Packet:        ") + record));
    // Eight body entries, one more line because the explanation has two, and one more for the
    // break inside the record: 10.
    QCOMPARE(body.split(CrLf).size(), 10);
    // The record stays one Notify line in spite of its break.
    QVERIFY(f.notifyLines().contains(QStringLiteral("Original Packet:        ") + record));
}

// Jobs of different arrival seconds freed in one pass: each goes out with its own packet time.
void TestRuleNotifications::packetTimesOfOnePass()
{
    RulesFixture f;
    QVERIFY(f.isValid());
    // The third arrival goes back to second 0, so a packet time carried over from the packet
    // before would show in the second or the third notification.
    const int arrivals[] = { 0, 1, 0 };
    for (int i = 0; i < 3; ++i) {
        f.at(arrivals[i]);
        f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J") + QString::number(6 + i));
    }
    // The packet of second 1 is 11 seconds old here, so all three are due in this one pass.
    f.at(12);
    f.pass();
    QCOMPARE(f.policy.email.size(), 3);
    QStringList times;
    for (int i = 0; i < 3; ++i) {
        // The digit is appended to "10:00:0", so arrivals must stay below 10.
        times.append(QStringLiteral("Packet Time:            2024-03-01 10:00:0") + QString::number(arrivals[i]));
        QCOMPARE(f.policy.email.at(i).jobRef, QStringLiteral("J") + QString::number(6 + i));
        QVERIFY2(f.policy.email.at(i).body.contains(times.last() + CrLf), qPrintable(f.policy.email.at(i).body));
    }
    QCOMPARE(f.notifyLines().filter(QStringLiteral("Packet Time:")), times);
}

// A number without a row still lets the stage end; the System channel says so once per number.
void TestRuleNotifications::numberWithoutRow()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    // Number 9 is what a lone T packet gets, so both jobs below run into the missing row.
    f.sinks.messages.remove(9);
    f.at(0);
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J4"));
    f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J5"));
    f.at(11);
    f.pass();
    QCOMPARE(f.waiting(), 0);
    QCOMPARE(f.policy.numbers(), (QList<int> { 9, 9 }));
    QVERIFY(f.policy.email.at(0).body.contains(QStringLiteral("Notification:           ") + CrLf));
    const QList<QStringList> rows = f.storedNotifications();
    QCOMPARE(rows.size(), 2);
    // Column 2 is the message. Qt treats a null and an empty string as equal, so this holds for
    // either.
    QCOMPARE(rows.at(0).at(2), QString());
    const QString line = QStringLiteral(
        "System: Notification 9 has no row in the Notifications table. It is sent with an empty message");
    QCOMPARE(f.systemLines().count(line), 1);
}

void TestRuleNotifications::toldAfterItsRowIsSettled_data()
{
    QTest::addColumn<bool>("transactional");
    QTest::addColumn<QStringList>("trace");
    QStringList notify;
    // The seven lines of one notification, the empty closing line included.
    for (int i = 0; i < 7; ++i)
        notify.append(QStringLiteral("Notify line"));
    // Nothing is told before the commit. The Rules file line, written by the pass after the
    // notification, is held back too and so keeps its place behind it.
    QTest::newRow("rows wait for the batch's commit")
        << true
        << QStringList { QStringLiteral("notification row 1"), QStringLiteral("packet row 1"), QStringLiteral("commit") }
            + notify
            + QStringList { QStringLiteral("file Notify"), QStringLiteral("shell 1"), QStringLiteral("email 1"),
                QStringLiteral("file Rules") };
    // Here the row is settled as soon as it is stored, so the telling comes before the packet row
    // and the commit comes last.
    QTest::newRow("rows stored as they come")
        << false
        << QStringList { QStringLiteral("notification row 1") } + notify
            + QStringList { QStringLiteral("file Notify"), QStringLiteral("shell 1"), QStringLiteral("email 1"),
                QStringLiteral("packet row 1"), QStringLiteral("file Rules"), QStringLiteral("commit") };
}

// A notification is told (Notify lines, log file, shell, e-mail) once its row
// is stored or its failure reported: where the store's commit may still
// refuse it, after the commit, and what the pass wrote after it stays behind.
void TestRuleNotifications::toldAfterItsRowIsSettled()
{
    QFETCH(bool, transactional);
    QFETCH(QStringList, trace);
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.sinks.transactional = transactional;
    // Policy calls go into the same list as the steps of the sinks, which is what makes their
    // order comparable.
    f.policy.onCall = [&f](const QString &call) { f.sinks.trace.append(call); };
    f.at(0);
    // The expected traces spell out packet ID 1, so this must be the fixture's first packet.
    QCOMPARE(f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1")), 1);
    // Drops what the intake traced; only the steps of the pass are compared.
    f.sinks.trace.clear();
    // One second past NoPair2, because a packet whose time ends exactly at the pass is not yet
    // due.
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.sinks.trace, trace);
}

// A hand-off held for the commit that fails is raised (901) naming its packet;
// the job has left, and the next notification is told.
void TestRuleNotifications::heldHandOffThatFails()
{
    RuleEngineFixture f;
    QVERIFY(f.isValid());
    f.sinks.transactional = true;
    f.policy.throwForJob = QStringLiteral("BAD");
    f.at(0);
    const qint32 bad = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("BAD"));
    const qint32 good = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("GOOD"));
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    // Exactly one error is raised: the job GOOD adds none.
    QCOMPARE(f.errorDetails(ErrorNumber::RulePass),
        QStringList { QStringLiteral("Packet ") + QString::number(bad)
            + QStringLiteral(" (slot 0, job BAD): shell policy broke") });
    // The job BAD is not kept for another pass, since its rows were committed before the hand-off
    // broke.
    QCOMPARE(f.waiting(), 0);
    QCOMPARE(f.storedNotifications().size(), 2);
    // The shell call for BAD is recorded although it throws. The throw skips its e-mail, so only
    // GOOD has one.
    QCOMPARE(f.policy.shell.size(), 2);
    QCOMPARE(f.policy.email.size(), 1);
    QCOMPARE(f.policy.email.at(0).packetId, good);
    // Both jobs have their file line, because the log is written before the shell is called.
    QCOMPARE(f.fileLines(QStringLiteral("Notify")).size(), 2);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below must stay, as the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRuleNotifications)
#include "TestRuleNotifications.moc"
