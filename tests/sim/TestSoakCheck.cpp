/*
 * Tests the soak-check.py script by giving it files from an imagined run with one thing changed.
 * The clean log, summary, stored list, polls, mail and shell texts form a set that must pass; each
 * row replaces a piece of text and names the finding that must follow, or none. verdict() covers
 * the log and the store, parts() the polls, mail and shell runs. Both write the files to a
 * temporary directory and leave the judgement to expectVerdict.
 */
#include <QDir>
#include <QFile>
#include <QMap>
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
// Each entry is a record id with the least and the most forwards allowed: call 1 must go out once,
// call 2 may, and call 3 must not.
const char *const CleanSummary
    = R"({"hubForwards": [["r1-000001-C", 1, 1], ["r1-000002-C", 0, 1], ["r1-000003-C", 0, 0]]})";
// Packet number and record id, matching the "Removing 1" and "Removing 2" lines of the log. Packet
// 3 is absent and still no fault, because it was removed after the log reported the store
// connection lost.
const char *const CleanStored = "1|r1-000001-T\n2|r1-000001-C\n";

// The parts around the forwards in a run whose array (NoPairSlots 800) was
// filled once and that had one operator step: the endpoint's polls from before
// the hub answered, the mail received and the shell's runs, each as the hub
// counted them.
const char *const FullArrayLine
    = "2026-12-18 10:00:12\tOutputs\tSystem: FATAL  NoPairArray exceeded array size. Losing records\r\n";
// One JSON object to a line. The refused first poll is no fault, since the hub had not answered
// yet. The figures are tied to the other texts: 800 waiting fill the 800 slots, 2 e-mails match
// the two mail files, and 2 shell commands match the two lines of CleanShell.
const char *const CleanPolls
    = R"({"t": 1.0, "path": "/metrics", "status": null, "error": "[Errno 111] Connection refused"})"
      "\n"
      R"({"t": 2.0, "path": "/metrics", "status": 200, "fits": true, "samples": {"zenthub_array_capacity": 800, )"
      R"("zenthub_array_waiting": 800, "zenthub_array_refused_records_total": 3, )"
      R"("zenthub_email_messages_sent_total": 2, "zenthub_shell_commands_started_total": 2}})"
      "\n"
      R"({"t": 2.1, "path": "/status", "status": 200, "fits": true})"
      "\n"
      R"({"t": 2.2, "path": "/", "status": 200, "fits": true})"
      "\n";
// parts() writes this message twice, which makes the two e-mails the hub counted.
const char *const CleanMail
    = "From: zenthub@localhost\nTo: operator@localhost\nSubject: ZENT HUB Notification\n\nbody\n";
// One line for each shell run, with its arguments separated by tabs. The second begins with
// operator-1, the text set by the single operator step.
const char *const CleanShell = "2\tNo T packet\tA C packet\t\noperator-1\t10\tMultiple sites\tTwo sites\t\n";

// Runs the checker over the files of dir (log.mdb, summary.json, stored.txt)
// and the further options; finding empty: it must pass.
void expectVerdict(const QTemporaryDir &dir, const QStringList &options, const QString &finding)
{
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
        QStringList { qEnvironmentVariable("ZENTHUB_SOURCE_DIR") + QStringLiteral("/scripts/soak-check.py"),
            QStringLiteral("--log"), dir.filePath(QStringLiteral("log.mdb")), QStringLiteral("--summary"),
            dir.filePath(QStringLiteral("summary.json")), QStringLiteral("--outputs"), QStringLiteral("2"),
            QStringLiteral("--stored"), dir.filePath(QStringLiteral("stored.txt")) }
            + options);
    // Also false if python3 could not be started, so a missing interpreter fails the test here.
    QVERIFY(check.waitForFinished(60000));
    // Both output streams go into one text, so a finding is recognised on either, and a Python
    // traceback shows up in the failure message.
    const QString out = QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
    QVERIFY2(check.exitStatus() == QProcess::NormalExit, qPrintable(out));
    if (finding.isEmpty()) {
        QVERIFY2(check.exitCode() == 0, qPrintable(out));
    } else {
        // Python ends with exit code 1 on an uncaught exception too, so the code alone does not
        // show that the fault was found. The text check below settles it.
        QVERIFY2(check.exitCode() == 1, qPrintable(out));
        QVERIFY2(out.contains(finding), qPrintable(out));
    }
}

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
    void parts_data();
    void parts();
};

// A row replaces "from" with "to" in the clean log and gives the stored list to use, so it can
// spoil the log, the store or both.
void TestSoakCheck::verdict_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("finding"); // empty: passes

    const QString clean = QString::fromLatin1(CleanStored);
    // The clean log has its own edge cases: OUT02 closes at 10:00:06, so call 2 reaching OUT01
    // alone at 10:00:07 is right, and so is the failed send to OUT02.
    QTest::newRow("clean") << QString() << QString() << clean << QString();
    // Drops the line entirely. OUT02 was still connected at 10:00:05, so with neither a send nor a
    // failed send the record counts as not delivered.
    QTest::newRow("output with a client left out")
        << QStringLiteral(
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT02  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n")
        << QString() << clean << QStringLiteral("r1-000001-C did not reach OUT02");
    // The same line turned into a failed send must pass: the hub tried, and the client closed a
    // second later.
    QTest::newRow("send failed as the client went")
        << QStringLiteral(
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT02  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n")
        << QStringLiteral("2026-12-18 10:00:05\tOutputs\tSystem: Failed to send packet toOUT02\r\n") << clean
        << QString();
    // Adds a second round to both outputs ahead of the close. The expected count is 2 and not 4,
    // because a forward to both outputs counts once.
    QTest::newRow("forwarded twice")
        << QStringLiteral("2026-12-18 10:00:06\tOutputs\tEvent: Remote")
        << QStringLiteral(
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT01  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n"
               "2026-12-18 10:00:05\tOutputs\tSystem: Send data to OUT02  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n"
               "2026-12-18 10:00:06\tOutputs\tEvent: Remote")
        << clean << QStringLiteral("r1-000001-C: forwarded 2 times, at most 1 allowed");
    // Renames the record in both send lines to call 3, so the forward that call 1 had to have is
    // gone.
    QTest::newRow("a C that had to go stays")
        << QStringLiteral("OUT01  r1-000001-C|SIM|1|x|SIM02|CYY|END\r\n2026-12-18 10:00:05\tOutputs\tSystem: "
                          "Send data to OUT02  r1-000001-C")
        << QStringLiteral("OUT01  r1-000003-C|SIM|3|x|SIM02|CYY|END\r\n2026-12-18 10:00:05\tOutputs\tSystem: "
                          "Send data to OUT02  r1-000003-C")
        << clean << QStringLiteral("r1-000001-C: forwarded 0 times, at least 1 expected");
    // Only C records may be forwarded, so a T is a fault even when it goes out once.
    QTest::newRow("a T goes out") << QStringLiteral("Send data to OUT01  r1-000002-C")
                                  << QStringLiteral("Send data to OUT01  r1-000002-T") << clean
                                  << QStringLiteral("r1-000002-T: forwarded 1 times and is no C record");
    // Packet 2 was removed at 10:00:09, before the store connection failed at 10:00:10, so nothing
    // excuses its absence from the store.
    QTest::newRow("removed while connected, not stored")
        << QString() << QString() << QStringLiteral("1|r1-000001-T\n") << QStringLiteral("packet 2 (r1-000001-C");
    // The record is in the store, but as number 3 while the log removed it as packet 2. Both
    // number and id have to agree.
    QTest::newRow("stored under another id")
        << QString() << QString() << QStringLiteral("1|r1-000001-T\n3|r1-000001-C\n")
        << QStringLiteral("packet 2 (r1-000001-C");
    // The same gap in the store as above, now with a database error logged just before the
    // removal, which must be accepted.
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
    // The word stands on a continuation line that belongs to the OpenSQL entry, as a database's
    // own error text would, and must not be taken for the hub's line.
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
        // If the clean log changes and the text is no longer found, replace() would do nothing and
        // the row would judge an unspoiled log. This check stops that.
        QVERIFY2(log.contains(from), qPrintable(from));
        log.replace(from, to);
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The file is closed when the lambda returns, so its text is on disk before the checker
    // starts. A failed QVERIFY in here leaves the lambda only, not the test.
    const auto write = [&](const QString &name, const QString &text) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    };
    write(QStringLiteral("log.mdb"), log);
    write(QStringLiteral("summary.json"), QString::fromLatin1(CleanSummary));
    write(QStringLiteral("stored.txt"), stored);

    // Stands last because a failed check inside the helper returns from the helper alone.
    expectVerdict(dir, {}, finding);
}

// Each row spoils one of the three texts named in "file"; the log, the summary and the stored list
// stay the same for all rows.
void TestSoakCheck::parts_data()
{
    QTest::addColumn<QString>("file"); // polls, mail or shell
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("finding"); // empty: passes

    QTest::newRow("clean") << QString() << QString() << QString() << QString();
    // The same refusal that the first poll shows without harm is a fault here, since the hub had
    // already answered.
    QTest::newRow("the hub stops answering")
        << QStringLiteral("polls") << QStringLiteral(R"({"t": 2.2, "path": "/", "status": 200, "fits": true})")
        << QStringLiteral(R"({"t": 2.2, "path": "/", "status": null, "error": "[Errno 111] Connection refused"})")
        << QStringLiteral("Connection refused");
    // Status 200 is not enough: the poll also records whether the body fitted its path, and that
    // flag is turned to false for /status alone.
    QTest::newRow("a body that is not what the path serves")
        << QStringLiteral("polls") << QStringLiteral(R"("/status", "status": 200, "fits": true)")
        << QStringLiteral(R"("/status", "status": 200, "fits": false)")
        << QStringLiteral("/status: status 200, body wrong");
    // The size the hub reports is compared with --slots, which parts() passes as 800.
    QTest::newRow("the array's size is not NoPairSlots")
        << QStringLiteral("polls") << QStringLiteral(R"("zenthub_array_capacity": 800)")
        << QStringLiteral(R"("zenthub_array_capacity": 1000)")
        << QStringLiteral("the array holds 1000 slots, NoPairSlots is 800");
    // One more than the array can hold, which checks the upper edge; the clean 800 of 800 passes.
    QTest::newRow("more waiting than slots")
        << QStringLiteral("polls") << QStringLiteral(R"("zenthub_array_waiting": 800)")
        << QStringLiteral(R"("zenthub_array_waiting": 801)") << QStringLiteral("801 waiting in 800 slots");
    // With --fill the run is meant to overfill the array, so a refused count of 0 shows that this
    // part was not exercised.
    QTest::newRow("the filled array refused nothing")
        << QStringLiteral("polls") << QStringLiteral(R"("zenthub_array_refused_records_total": 3)")
        << QStringLiteral(R"("zenthub_array_refused_records_total": 0)")
        << QStringLiteral("the array was to be filled, and it refused no record");
    // The hub's counter goes to 3 while two mail files exist, so the two sides no longer agree.
    QTest::newRow("a message counted sent and not received")
        << QStringLiteral("polls") << QStringLiteral(R"("zenthub_email_messages_sent_total": 2)")
        << QStringLiteral(R"("zenthub_email_messages_sent_total": 3)")
        << QStringLiteral("the hub counted 3 e-mails sent, the SMTP recorder received 2");
    // Changes one of the two messages, so the checker has to look at each and not just at their
    // number.
    QTest::newRow("a message without its recipient")
        << QStringLiteral("mail") << QStringLiteral("To: operator@localhost\n") << QStringLiteral("To: \n")
        << QStringLiteral("no To");
    QTest::newRow("a shell command counted and not run")
        << QStringLiteral("polls") << QStringLiteral(R"("zenthub_shell_commands_started_total": 2)")
        << QStringLiteral(R"("zenthub_shell_commands_started_total": 3)")
        << QStringLiteral("the hub counted 3 shell commands started, 2 ran");
    // Only the first column goes; the line stays, so there are still two runs as counted, but none
    // with the text operator-1.
    QTest::newRow("the re-read's shell text not taken")
        << QStringLiteral("shell") << QStringLiteral("operator-1\t") << QString()
        << QStringLiteral("no shell command ran with the text of the last parameter re-read (operator-1)");
}

void TestSoakCheck::parts()
{
    QFETCH(QString, file);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, finding);

    // The keys are the values of the "file" column, so a row can pick the text it changes by name.
    QMap<QString, QString> texts { { QStringLiteral("polls"), QString::fromLatin1(CleanPolls) },
        { QStringLiteral("mail"), QString::fromLatin1(CleanMail) },
        { QStringLiteral("shell"), QString::fromLatin1(CleanShell) } };
    if (!file.isEmpty()) {
        // As in verdict(), a row whose text is not found must fail and not run on the clean files.
        QVERIFY2(texts[file].contains(from), qPrintable(from));
        texts[file].replace(from, to);
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // QFile does not create directories, so mail/new has to exist before the messages are written.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mail/new")));
    const auto write = [&](const QString &name, const QString &text) {
        QFile out(dir.filePath(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    };
    // A FATAL line of this kind fails a row of verdict(). Here --fill is passed and the array was
    // filled on purpose, so the clean row must pass with it.
    write(QStringLiteral("log.mdb"), QString::fromLatin1(CleanLog) + QString::fromLatin1(FullArrayLine));
    write(QStringLiteral("summary.json"), QString::fromLatin1(CleanSummary));
    write(QStringLiteral("stored.txt"), QString::fromLatin1(CleanStored));
    write(QStringLiteral("polls.jsonl"), texts[QStringLiteral("polls")]);
    // The first message stays clean in each row; a change to the mail text affects the second file
    // alone.
    write(QStringLiteral("mail/new/1"), QString::fromLatin1(CleanMail));
    write(QStringLiteral("mail/new/2"), texts[QStringLiteral("mail")]);
    write(QStringLiteral("shell.txt"), texts[QStringLiteral("shell")]);

    // The numbers passed match the texts: 800 slots as in CleanPolls, and one operator step for
    // the operator-1 line in CleanShell.
    expectVerdict(dir,
        { QStringLiteral("--polls"), dir.filePath(QStringLiteral("polls.jsonl")), QStringLiteral("--slots"),
            QStringLiteral("800"), QStringLiteral("--fill"), QStringLiteral("--mail"),
            dir.filePath(QStringLiteral("mail")), QStringLiteral("--shell"), dir.filePath(QStringLiteral("shell.txt")),
            QStringLiteral("--operator-steps"), QStringLiteral("1") },
        finding);
}

QTEST_GUILESS_MAIN(TestSoakCheck)
#include "TestSoakCheck.moc"
