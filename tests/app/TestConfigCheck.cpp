/*
 * Runs the hub program as a child process with its configuration check switched on, and judges it
 * by exit code and printed lines alone. The tests that need a configuration file make a fresh one
 * in a fixture of their own, so no case sees the changes of another. The main test is driven by a
 * table: a row gives SQL that alters the new file and the text the check must then print. The exit
 * codes expected are 0 for a sound file, 1 for a problem in it and 2 for a wrong command line.
 */
#include "config/ConfigFileCreator.h"
#include "util/ConfigFixture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {

QString binary()
{
    return qEnvironmentVariable("ZENTHUBD_BIN");
}

// The -1 stays when the program could not be started, ran out of time or crashed. It matches none
// of the codes the tests expect, so such a run fails the comparison.
struct Outcome
{
    int exitCode = -1;
    QString output;
};

Outcome check(const QStringList &arguments)
{
    QProcess process;
    // Standard output and standard error arrive in one string, so a test need not know which of
    // the two a line was written to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(binary(), arguments);
    Outcome outcome;
    // Both conditions are needed: waitForFinished() is false for a failed start or after 30
    // seconds, but true for a crash, which only exitStatus() tells apart.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.output = QString::fromLocal8Bit(process.readAll());
    return outcome;
}

// The file's modification time to the nanosecond.
qint64 modifiedNs(const QString &path)
{
    // The keyword struct is required here, because stat is also the name of the function called
    // below.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Seconds are widened before the multiplication: 5 s and 20 ns give 5000000020, already too
    // large for 32 bits.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}

// zenthub --check-config: the file judged without the hub, and never written.
class TestConfigCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportsEachKindOfProblem_data();
    void reportsEachKindOfProblem();
    void missingFileIsAProblem();
    void usageErrors_data();
    void usageErrors();
    void leavesTheFileUnchanged();
};

// A skip here skips every test of the class, so a run without the variable does not show up as a
// row of failures.
void TestConfigCheck::initTestCase()
{
    if (binary().isEmpty())
        QSKIP("ZENTHUBD_BIN is not set: run through ctest");
}

void TestConfigCheck::reportsEachKindOfProblem_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("line"); // empty: the file is sound

    // Takes key, then value, but the statement needs the value first, hence the swapped arguments.
    // The value is pasted between quotes, so it must hold no apostrophe. A key the file lacks
    // would update no row without an error, and the case would then fail for want of the expected
    // line.
    const auto startUp = [](const char *key, const char *value) {
        return QStringLiteral("UPDATE StartUp SET Key_Data = '%1' WHERE Key_Description = '%2'")
            .arg(QLatin1String(value), QLatin1String(key));
    };
    const QString server = QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                          "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) VALUES ");
    const QString goodServer
        = server + QStringLiteral("('ALPHA', 'Y', '127.0.0.1', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')");
    const QString output = QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ");

    QTest::newRow("sound") << QStringList { goodServer, output + QStringLiteral("('OUT01', 'Y', '17101')") }
                           << QString();
    QTest::newRow("table missing") << QStringList { QStringLiteral("DROP TABLE Notifications") }
                                   << QStringLiteral("Notifications: table missing");
    QTest::newRow("column missing") << QStringList { QStringLiteral("ALTER TABLE HubOutput DROP COLUMN Port") }
                                    << QStringLiteral("HubOutput column Port: column missing");
    QTest::newRow("number check") << QStringList { startUp("EditPeriod",
        "soon") } << QStringLiteral("StartUp row EditPeriod column Key_Data: \"soon\" is not a positive number");
    // 40000 is a positive number, so this reaches the upper limit and not the check of the case
    // before.
    QTest::newRow("number too large") << QStringList {
        startUp("EC_NoEvents", "40000")
    } << QStringLiteral("StartUp row EC_NoEvents column Key_Data: \"40000\" is not a positive number up to 32767");
    QTest::newRow("status port") << QStringList { startUp("StatusPort",
        "70000") } << QStringLiteral("StartUp row StatusPort column Key_Data: \"70000\" is not a port number");
    QTest::newRow("status address") << QStringList {
        startUp("StatusAddress", "localhost")
    } << QStringLiteral("StartUp row StatusAddress column Key_Data: \"localhost\" is not an IP address");
    // The expected text may stop early, since it is searched for within the line.
    QTest::newRow("back-up time") << QStringList { startUp("BackUpTime", "25:99") }
                                  << QStringLiteral("StartUp row BackUpTime column Key_Data");
    QTest::newRow("driver") << QStringList { startUp("SQLDriver", "Oracle") }
                            << QStringLiteral("StartUp row SQLDriver column Key_Data: \"Oracle\" is not one of");
    // An insert, not an update: both spellings must be in the table, and they count as one key
    // although they differ in case.
    QTest::newRow("key twice in two cases")
        << QStringList { QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES ('editperiod', '40')") }
        << QStringLiteral("row editperiod column Key_Description: the key is there twice");
    QTest::newRow("storage switch in the wrong case")
        << QStringList { startUp("SQLEnabled", "true") }
        << QStringLiteral("StartUp row SQLEnabled column Key_Data: \"true\": only True");
    // The driver is set as well, so that the empty location is the one problem left to report.
    QTest::newRow("store without a location")
        << QStringList { startUp("SQLEnabled", "True"), startUp("SQLDriver", "SQLite") }
        << QStringLiteral("StartUp row SQLServerLoc column Key_Data: empty while SQLEnabled is True");
    QTest::newRow("store cannot connect") << QStringList {
        startUp("SQLEnabled", "True"), startUp("SQLDriver", "SQLite"), startUp("SQLServerLoc", "/nonexistent/store.db")
    } << QStringLiteral("StartUp row SQLServerLoc column Key_Data: cannot connect to the store /nonexistent/store.db");
    // The message names the program without --all: what follows the space is an argument and not
    // part of the path.
    QTest::newRow("shell program missing")
        << QStringList { startUp("NotifyShellCmd", "/nonexistent/notify --all") }
        << QStringLiteral(
               "StartUp row NotifyShellCmd column Key_Data: the program \"/nonexistent/notify\" does not exist");
    // Names the configuration file itself, which is there but is no program; the message is shared
    // with the case of a missing file.
    QTest::newRow("shell program not executable")
        << QStringList { startUp("NotifyShellCmd", "zenthubsys.mdb") }
        << QStringLiteral("the program \"zenthubsys.mdb\" does not exist or is not executable");
    // Under a file no directory can be made, not even by root.
    QTest::newRow("log directory") << QStringList { startUp("LogsDIR", "zenthubsys.mdb\\logs\\") }
                                   << QStringLiteral("StartUp row LogsDIR column Key_Data: the log directory");
    QTest::newRow("server address") << QStringList {
        server + QStringLiteral("('ALPHA', 'Y', 'not an address!', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 1 (ALPHA) column Address: \"not an address!\" is neither");
    QTest::newRow("server port") << QStringList {
        server + QStringLiteral("('ALPHA', 'Y', '127.0.0.1', '99999', 'Y', 2, 10, 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 1 (ALPHA) column Port: \"99999\" is not a port number");
    // The insert has to succeed, since the test verifies each statement; the word is refused by
    // the check, not by the database.
    QTest::newRow("server number") << QStringList {
        server + QStringLiteral("('ALPHA', 'Y', '127.0.0.1', '17001', 'Y', 2, 'ten', 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 1 (ALPHA) column NoEvents: \"ten\" is not a whole number");
    QTest::newRow("server flag") << QStringList {
        server + QStringLiteral("('ALPHA', 'maybe', '127.0.0.1', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 1 (ALPHA) column Active: is \"maybe\"; Y or N expected");
    // The second row is reported and names the first, so one clash counts as one problem. The
    // lower-case y still makes BRAVO an active server.
    QTest::newRow("server link twice") << QStringList {
        goodServer, server + QStringLiteral("('BRAVO', 'y', '127.0.0.1', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 2 (BRAVO) column Port: 127.0.0.1 port 17001 is used by row 1 (ALPHA) too");
    QTest::newRow("output port twice") << QStringList {
        output + QStringLiteral("('OUT01', 'Y', '17101')"), output + QStringLiteral("('OUT02', 'Y', '17101')")
    } << QStringLiteral("HubOutput row 2 (OUT02) column Port: port 17101 is used by row 1 (OUT01) too");
    // No statement sets StatusPort, so 8470 must be the value a newly created file holds; a change
    // of that default has to be made here too.
    QTest::newRow("output port is the status port")
        << QStringList { output + QStringLiteral("('OUT01', 'Y', '8470')") }
        << QStringLiteral("HubOutput row 1 (OUT01) column Port: port 8470 is the status endpoint's StatusPort");
    // The counterpart of the case with two active outputs: the same port twice is sound once one
    // of them is inactive.
    QTest::newRow("inactive outputs may share a port") << QStringList {
        output + QStringLiteral("('OUT01', 'Y', '17101')"), output + QStringLiteral("('OUT02', 'N', '17101')")
    } << QString();
}

void TestConfigCheck::reportsEachKindOfProblem()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, line);
    ConfigFixture files;
    QString error;
    QVERIFY2(ConfigFileCreator::create(files.path(), &error), qPrintable(error));
    for (const QString &statement : statements)
        QVERIFY2(files.exec(statement), qPrintable(statement + QStringLiteral(": ") + files.lastError()));

    const Outcome outcome = check({ QStringLiteral("--check-config"), QStringLiteral("--workdir"), files.directory() });
    // Dropping empty parts keeps the final line break from counting as a line, which the exact
    // line counts below rely on.
    const QStringList lines = outcome.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), "no summary line");
    if (line.isEmpty()) {
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.last().contains(QStringLiteral("zenthubsys.mdb: sound (")), qPrintable(outcome.output));
        return;
    }
    QCOMPARE(outcome.exitCode, 1);
    // The ending rules out "2 problems", and the count of two lines, problem and summary, shows
    // that one fault brings no follow-up reports.
    QVERIFY2(lines.last().endsWith(QStringLiteral("1 problem")), qPrintable(outcome.output));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.first().contains(line), qPrintable(outcome.output));
}

// The fixture is used without creating the file. The options come in the reverse order here, so
// their order must not matter.
void TestConfigCheck::missingFileIsAProblem()
{
    ConfigFixture files;
    const Outcome outcome = check({ QStringLiteral("--workdir"), files.directory(), QStringLiteral("--check-config") });
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.output.startsWith(QStringLiteral("zenthubsys.mdb: no such file")), qPrintable(outcome.output));
    // Opening a database can create it, so the check must find the file missing without leaving an
    // empty one behind.
    QVERIFY(!QFile::exists(files.path()));
}

void TestConfigCheck::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--check-config"), QStringLiteral("--strict") };
    QTest::newRow("with --init-config") << QStringList { QStringLiteral("--check-config"),
        QStringLiteral("--init-config") };
    QTest::newRow("with --headless") << QStringList { QStringLiteral("--check-config"), QStringLiteral("--headless") };
    QTest::newRow("stray argument") << QStringList { QStringLiteral("--check-config"),
        QStringLiteral("zenthubsys.mdb") };
}

// The file is valid, so 2 can come from the arguments alone; were the extra one ignored, the
// result would be 0.
void TestConfigCheck::usageErrors()
{
    QFETCH(QStringList, arguments);
    ConfigFixture files;
    QString error;
    QVERIFY(ConfigFileCreator::create(files.path(), &error));
    QCOMPARE(check(QStringList { QStringLiteral("--workdir"), files.directory() } + arguments).exitCode, 2);
}

void TestConfigCheck::leavesTheFileUnchanged()
{
    ConfigFixture files;
    QString error;
    QVERIFY(ConfigFileCreator::create(files.path(), &error));
    // A problem to report, and a store the check opens, so every path of it runs.
    QVERIFY(files.exec(QStringLiteral("UPDATE StartUp SET Key_Data = 'x' WHERE Key_Description = 'NoPair2'")));
    QVERIFY(files.exec(QStringLiteral("UPDATE StartUp SET Key_Data = 'True' WHERE Key_Description = 'SQLEnabled'")));
    QVERIFY(files.exec(QStringLiteral("UPDATE StartUp SET Key_Data = 'SQLite' WHERE Key_Description = 'SQLDriver'")));
    // The store has one of its two tables: the check can connect, and must look inside to report
    // the missing one.
    QVERIFY(files.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER)"), {}, QStringLiteral("store.db")));
    QVERIFY(files.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = 'SQLServerLoc'"),
        { files.path(QStringLiteral("store.db")) }));
    // The state is taken after the last statement, as the set-up itself writes to the file.
    const QByteArray before = files.bytes();
    const qint64 modified = modifiedNs(files.path());
    const QStringList entries = QDir(files.directory()).entryList(QDir::Files);
    QTest::qWait(20); // a write now would show in the time

    const Outcome outcome = check({ QStringLiteral("--check-config"), QStringLiteral("--workdir"), files.directory() });
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.output.contains(QStringLiteral("StartUp row NoPair2")), qPrintable(outcome.output));
    QVERIFY2(outcome.output.contains(QStringLiteral("has no table ZENTNotifications")), qPrintable(outcome.output));
    // Bytes and time are both compared, because a rewrite with the same content would show only in
    // the time.
    QCOMPARE(files.bytes(), before);
    QCOMPARE(modifiedNs(files.path()), modified);
    // No journal or log directory left beside it either.
    QCOMPARE(QDir(files.directory()).entryList(QDir::Files), entries);
    // The listing above holds files only, so a new directory needs this test of its own.
    QVERIFY(!QFileInfo::exists(files.directory() + QStringLiteral("/LOGS")));
}

QTEST_GUILESS_MAIN(TestConfigCheck)
#include "TestConfigCheck.moc"
