/*
 * Runs the soak's Python checker on small made-up inputs and compares its verdict. Each data row
 * replaces one piece of the clean log, or changes the list of stored packets, and names the
 * finding that must follow; an empty finding means the checker has to pass. The verdict method
 * writes log, summary and stored list to a temporary directory, starts the checker on them and
 * judges its exit code and output.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A run of two outputs and one call whose C had to go out: the log of a hub
// that did everything right, which each case below spoils in one place.
const char *const CleanLog
    = "2026-12-18 10:00:00\t********************** ZENTHub Application has started.\r\n"
      "2026-12-18 10:00:00\tSystem\t OSD: SQL Database Connected\r\n"
      "2026-12-18 10:00:01\tOutputs\tEvent: Incoming request on port [7]   OUT01\r\n"
      "2026-12-18 10:00:01\tOutputs\tEvent: Incoming request on port [8]   OUT02\r\n"
      "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT01  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n"
      "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT02  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n"
      "2026-12-18 10:00:06\tOutputs\tEvent: Remote close request on socket 1OUT02\r\n"
      "2026-12-18 10:00:07\tOutputs\tSystem: Send data to OUT01  r1-000002-C|SIM|2|x|SIM02|CYY|END\r\n"
      "2026-12-18 10:00:07\tOutputs\tSystem: Failed to send packet toOUT02\r\n"
      "2026-12-18 10:00:09\tRules\tSystem: Removing 1  r1-000001-T|SIM|1|x|SIM01|TYY|END\r\n"
      "2026-12-18 10:00:09\tRules\tSystem: Removing 2  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n"
      "2026-12-18 10:00:10\tSystem\tOpenSQL\r\n"
      ":  Opening the connection to the SQL store failed; it is retried.\r\n"
      "2026-12-18 10:00:11\tRules\tSystem: Removing 3  r1-000002-C|SIM|2|x|SIM02|CYY|END\r\n";
// Each entry is a record's key with the least and the most times it may be forwarded. The first C
// must go out exactly once, the second may go out or not, and the third must not.
const char *const CleanSummary
    = R"({"hubForwards": [["r1-000001-C", 1, 1], ["r1-000002-C", 0, 1], ["r1-000003-C", 0, 0]]})";
// Each line is a packet number and the record's key, matching the Removing lines of the log.
// Packet 3 is absent because it was removed after the log shows the store's connection failing.
const char *const CleanStored = "1|r1-000001-T\n2|r1-000001-C\n";

}

// The soak's verdict rests on its checker: each fault the hub could make must
// fail it, and the right behaviour around an output's close or a store outage
// must not.
class TestSoakCheck : public QObject
{
    Q_OBJECT
private slots:
    void verdict_data();
    void verdict();
};

// An empty from leaves the log as it is; an empty to deletes the text that from names.
void TestSoakCheck::verdict_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("finding"); // empty: passes

    const QString clean = QString::fromLatin1(CleanStored);
    QTest::newRow("clean") << QString() << QString() << clean << QString();
    QTest::newRow("output with a client left out")
        << QStringLiteral(
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT02  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n")
        << QString() << clean << QStringLiteral("r1-000001-C did not reach OUT02");
    // The failed send stands a second before the line that reports the client's close, so the
    // checker has to accept it without having seen the close.
    QTest::newRow("send failed as the client went")
        << QStringLiteral(
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT02  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n")
        << QStringLiteral("2026-12-18 10:00:05\tOutputs\tSystem: Failed to send packet toOUT02\r\n") << clean
        << QString();
    // The text up to Remote is put back at the end, which turns the replacement into an insertion
    // of a second full round to both outputs.
    QTest::newRow("forwarded twice")
        << QStringLiteral("2026-12-18 10:00:06\tOutputs\tEvent: Remote")
        << QStringLiteral(
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT01  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n"
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT02  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n"
               "2026-12-18 10:00:06\tOutputs\tEvent: Remote")
        << clean << QStringLiteral("r1-000001-C: forwarded 2 times, at most 1 allowed");
    // The replaced text runs across the line end so that both sends change in one step; with one
    // of them left, the record would still count as forwarded.
    QTest::newRow("a C that had to go stays")
        << QStringLiteral("OUT01  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n2026-12-18 10:00:05\tOutputs\tSystem: "
                          "Send data to OUT02  r1-000001-C")
        << QStringLiteral("OUT01  r1-000003-C|SIM|3|x|SIM02|CYY|END\r\n2026-12-18 10:00:05\tOutputs\tSystem: "
                          "Send data to OUT02  r1-000003-C")
        << clean << QStringLiteral("r1-000001-C: forwarded 0 times, at least 1 expected");
    // The C record that vanishes here has a minimum of 0, so its absence adds no finding of its
    // own.
    QTest::newRow("a T goes out") << QStringLiteral("Send data to OUT01  r1-000002-C")
                                  << QStringLiteral("Send data to OUT01  r1-000002-T") << clean
                                  << QStringLiteral("r1-000002-T: forwarded 1 times and is no C record");
    // Packet 2 was removed at 10:00:09, a second before the store's connection failed, so the
    // outage does not excuse it.
    QTest::newRow("removed while connected, not stored")
        << QString() << QString() << QStringLiteral("1|r1-000001-T\n") << QStringLiteral("packet 2 (r1-000001-C");
    // The key is stored, but under number 3: number and key have to match together.
    QTest::newRow("stored under another id")
        << QString() << QString() << QStringLiteral("1|r1-000001-T\n3|r1-000001-C\n")
        << QStringLiteral("packet 2 (r1-000001-C");
    QTest::newRow("a logged insert failure excuses its packet")
        << QStringLiteral("2026-12-18 10:00:09\tRules\tSystem: Removing 2")
        << QStringLiteral("2026-12-18 10:00:09\tSystem\t IMD: SQL Database Error gone\r\n"
                          "2026-12-18 10:00:09\tRules\tSystem: Removing 2")
        << QStringLiteral("1|r1-000001-T\n") << QString();
    QTest::newRow("the hub's FATAL line")
        << QStringLiteral("2026-12-18 10:00:10\tSystem\tOpenSQL")
        << QStringLiteral(
               "2026-12-18 10:00:10\tOutputs\tSystem: FATAL  NoPairArray exceeded array size. Losing records\r\n"
               "2026-12-18 10:00:10\tSystem\tOpenSQL")
        << clean << QStringLiteral("FATAL line");
    // The word stands in a continuation line that begins with a colon and has no time stamp, so it
    // belongs to the message above it and is not an entry of the hub.
    QTest::newRow("a store's FATAL text is no FATAL line")
        << QStringLiteral("OpenSQL\r\n") << QStringLiteral("OpenSQL\r\n:  FATAL: terminating connection\r\n") << clean
        << QString();
}

void TestSoakCheck::verdict()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, stored);
    QFETCH(QString, finding);

    QString log = QString::fromLatin1(CleanLog);
    if (!from.isEmpty()) {
        // A text that no longer occurs in the log would leave it clean, and rows that expect a
        // pass would then prove nothing. The replacement changes all matches, so a row's text must
        // be long enough to occur once.
        QVERIFY2(log.contains(from), qPrintable(from));
        log.replace(from, to);
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file closes when the lambda returns, so its content is on disk before the checker
    // starts. It is opened without the Text flag to keep the log's line ends as they are.
    const auto write = [&](const QString &name, const QString &text) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    };
    // The content is plain text despite the file's name.
    write(QStringLiteral("log.mdb"), log);
    write(QStringLiteral("summary.json"), QString::fromLatin1(CleanSummary));
    write(QStringLiteral("stored.txt"), stored);

    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
        { qEnvironmentVariable("ZENTHUB_SOURCE_DIR") + QStringLiteral("/scripts/soak-check.py"),
            QStringLiteral("--log"), dir.filePath(QStringLiteral("log.mdb")), QStringLiteral("--summary"),
            dir.filePath(QStringLiteral("summary.json")), QStringLiteral("--outputs"), QStringLiteral("2"),
            QStringLiteral("--stored"), dir.filePath(QStringLiteral("stored.txt")) });
    QVERIFY(check.waitForFinished(60000));
    // Both streams are joined, so a finding counts wherever it is printed and a failure shows all
    // the checker said.
    const QString out = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    QVERIFY2(check.exitStatus() == QProcess::NormalExit, qPrintable(out));
    if (finding.isEmpty()) {
        QVERIFY2(check.exitCode() == 0, qPrintable(out));
    } else {
        QVERIFY2(check.exitCode() == 1, qPrintable(out));
        // An uncaught Python exception also exits with 1, so the exit code alone does not show
        // that the intended fault was found.
        QVERIFY2(out.contains(finding), qPrintable(out));
    }
}

QTEST_GUILESS_MAIN(TestSoakCheck)
#include "TestSoakCheck.moc"
