/*
 * Runs the hub's program as a child process with --check-config and judges it by exit code and
 * printed lines. A test sets up a configuration file in its own ConfigFixture directory, changes
 * it with SQL, calls check() and compares what comes back: 0 for a sound file, 1 for a problem, 2
 * for bad arguments. The _data slots hold the statements and the expected line, and the slots of
 * the same name carry them out. One test also starts a real Hub inside the test process and
 * compares its log with the check's words. The program's path comes from ZENTHUBD_BIN, without
 * which the whole run is skipped.
 */
#include "app/Hub.h"
#include "base/Clock.h"
#include "base/FileAccess.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "util/ConfigFixture.h"
#include "util/FlushTurn.h"
#include "util/FreePorts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty when the variable is not set; initTestCase() skips the run then, so check() has a program
// to start.
QString binary()
{
    return qEnvironmentVariable("ZENTHUBD_BIN");
}

// What one run of the program left behind. The defaults stand for a run that did not end by
// itself.
struct Outcome
{
    // Stays -1 when the program did not start, crashed or ran out of time. The tests expect 0, 1
    // or 2, so such a run fails the comparison and cannot pass for a result.
    int exitCode = -1;
    QString output;
};

// runAs: a user to run the check as (root only), so that a file root may
// write is one the check may not.
Outcome check(const QStringList &arguments, const QString &runAs = {})
{
    // With the channels merged, standard output and standard error arrive as one text, so a test
    // finds a line whichever of the two it was written to.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv changes the user and then runs the program in its own place, so the exit code is
    // still the program's. The group and the supplementary groups go too; if root's groups stayed,
    // they could still open files that the plain user may not touch.
    if (runAs.isEmpty())
        process.start(binary(), arguments);
    else
        process.start(QStringLiteral("setpriv"),
            QStringList { QStringLiteral("--reuid=") + runAs, QStringLiteral("--regid=nogroup"),
                QStringLiteral("--clear-groups"), binary() }
                + arguments);
    Outcome outcome;
    // False covers a failed start as well as the 30 seconds running out. A crash counts as
    // finished, hence the second test on the exit status.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.output = QString::fromLocal8Bit(process.readAll());
    return outcome;
}

// The file's modification time to the nanosecond.
qint64 modifiedNs(const QString &path)
{
    // The word struct is needed because stat is also the name of the function called below. The
    // empty braces set the fields to zero.
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The seconds are widened to 64 bits before the multiplication, so the product does not
    // overflow: 5 s and 7 ns give 5000000007.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Builds the statement that sets one key, for instance key StatusPort and value 0 give Key_Data =
// '0' for the row StatusPort. An UPDATE changes nothing if the key has no row, so the cases that
// need EmailFrom insert it instead. The value goes between the quotes as it is and must hold no
// quote itself.
QString startUp(const char *key, const QString &value)
{
    // Both values go in with one call of arg(), so a percent sign and digit within the value are
    // not taken for a place marker. A %FREE% or %HELD% in the value passes through and is filled
    // in later.
    return QStringLiteral("UPDATE StartUp SET Key_Data = '%1' WHERE Key_Description = '%2'")
        .arg(value, QLatin1String(key));
}

// A new file as --init-config makes it, with the ports on loopback and no
// status endpoint unless a case asks; %FREE% in a statement is a port nobody holds.
bool makeFile(ConfigFixture &files, const QStringList &statements)
{
    // Returns false at the first step that fails, and callers wrap the call in QVERIFY, so a test
    // does not go on with a half-made file.
    QString error;
    if (!ConfigFileCreator::create(files.path(), &error))
        return false;
    const QStringList base { startUp("OutputBindAddress", QStringLiteral("127.0.0.1")),
        startUp("StatusPort", QStringLiteral("0")) };
    // The base statements run first, so a case can override them: StatusPort is set to 0 here, and
    // a later statement of the case sets it to 70000. The loop takes a copy of each statement, and
    // a port is asked for anew per statement, so two uses of %FREE% in one statement get the same
    // number.
    for (QString statement : base + statements) {
        statement.replace(QStringLiteral("%FREE%"), QString::number(FreePorts::freePort()));
        if (!files.exec(statement)) {
            // Names the statement and the database's error, since the caller's QVERIFY shows no
            // more than that makeFile() failed.
            qWarning("%s: %s", qPrintable(statement), qPrintable(files.lastError()));
            return false;
        }
    }
    return true;
}

const QString ServerInsert = QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, "
                                            "NoPair1, NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                                            "VALUES ");

}

// zenthub --check-config: the file judged without the hub, and never written.
class TestConfigCheck : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() first and then the other private slots in the order declared. A
    // slot ending in _data is no test of its own: it fills the table from which the slot of the
    // same name runs once per row.
    void initTestCase();
    void reportsEachKindOfProblem_data();
    void reportsEachKindOfProblem();
    void unwritableStoreAndLogDirectory_data();
    void unwritableStoreAndLogDirectory();
    void warningsLeaveTheFileSound_data();
    void warningsLeaveTheFileSound();
    void saysWhatTheStartingHubSays();
    void missingFileIsAProblem();
    void usageErrors_data();
    void usageErrors();
    void leavesTheFileUnchanged();
};

void TestConfigCheck::initTestCase()
{
    // A skip in initTestCase() skips the remaining tests too, so a run by hand without the
    // variable does not show a row of failures.
    if (binary().isEmpty())
        QSKIP("ZENTHUBD_BIN is not set: run through ctest");
}

// Each row spoils one thing in an otherwise sound file, so that exactly one problem comes out. To
// add a case, keep to that: a second fault in the statements makes the count in
// reportsEachKindOfProblem() fail.
void TestConfigCheck::reportsEachKindOfProblem_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("line"); // empty: the file is sound

    // Hides the function of the same name to take plain literals. The leading :: is needed to
    // reach that function, as the bare name would mean the lambda itself.
    const auto startUp = [](const char *key, const char *value) { return ::startUp(key, QLatin1String(value)); };
    const QString server = ServerInsert;
    // A row with nothing to complain of. The server cases further down repeat it with a single
    // value changed.
    const QString goodServer
        = server + QStringLiteral("('ALPHA', 'Y', '127.0.0.1', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')");
    const QString output = QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ");
    // The part shared by the lines on bad StartUp numbers. It follows the row name, as in "StartUp
    // row EditPeriod column Key_Data: GetStartUp parameter bad: ".
    const QString bad = QStringLiteral("column Key_Data: GetStartUp parameter bad: ");

    // An empty expected line tells the test to ask for exit code 0 and a lone summary line. The
    // output takes a free port, because a held one would bring a warning.
    QTest::newRow("sound") << QStringList { goodServer, output + QStringLiteral("('OUT01', 'Y', '%FREE%')") }
                           << QString();
    QTest::newRow("table missing") << QStringList { QStringLiteral("DROP TABLE Notifications") }
                                   << QStringLiteral("Notifications: table missing");
    QTest::newRow("column missing") << QStringList { QStringLiteral("ALTER TABLE HubOutput DROP COLUMN Port") }
                                    << QStringLiteral("HubOutput column Port: column missing");
    // The hub's own lines for its StartUp numbers.
    QTest::newRow("number check") << QStringList { startUp("EditPeriod", "soon") }
                                  << QStringLiteral("StartUp row EditPeriod ") + bad
            + QStringLiteral("This is a numeric field. Field [EditPeriod] is not a numeric value. Reverting back "
                             "to default value of 30");
    QTest::newRow("not positive") << QStringList { startUp("PausePeriod", "-5") }
                                  << QStringLiteral("StartUp row PausePeriod ") + bad
            + QStringLiteral("This is a positive numeric field. Field [PausePeriod] is not a positive numeric value "
                             "(twit). Reverting back to default value of 30");
    // 40000 is made of digits and still expected to be reported in the words used for text such as
    // "soon": a number too large for the field counts as no number.
    QTest::newRow("number too large") << QStringList { startUp("EC_NoEvents", "40000") }
                                      << QStringLiteral("StartUp row EC_NoEvents ") + bad
            + QStringLiteral("This is a numeric field. Field [EC_NoEvents] is not a numeric value. Reverting back "
                             "to default value of 10");
    // The three NoPairSlots cases lie below the range of 100 to 100000, above it, and outside
    // numbers altogether. The first two get the range message, the last the one about a numeric
    // field.
    QTest::newRow("array below its range") << QStringList { startUp("NoPairSlots", "50") }
                                           << QStringLiteral("StartUp row NoPairSlots ") + bad
            + QStringLiteral("Field [NoPairSlots] value 50 is out of range (100 to 100000). Reverting back to "
                             "default value of 1000");
    QTest::newRow("array above its range") << QStringList { startUp("NoPairSlots", "200000") }
                                           << QStringLiteral("Field [NoPairSlots] value 200000 is out of range");
    QTest::newRow("array not a number") << QStringList { startUp("NoPairSlots", "abc") }
                                        << QStringLiteral("StartUp row NoPairSlots ") + bad
            + QStringLiteral("This is a numeric field. Field [NoPairSlots] is not a numeric value. Reverting back "
                             "to default value of 1000");
    QTest::newRow("retry period") << QStringList { startUp("SQLRetryPeriod", "0") }
                                  << QStringLiteral("StartUp row SQLRetryPeriod ") + bad
            + QStringLiteral("This is a positive numeric field. Field [SQLRetryPeriod]");
    QTest::newRow("threshold") << QStringList { startUp("ShellRateNotifyThreshold", "many") }
                               << QStringLiteral("StartUp row ShellRateNotifyThreshold ") + bad;
    QTest::newRow("mail port not positive") << QStringList { startUp("EmailPort", "0") }
                                            << QStringLiteral("StartUp row EmailPort ") + bad;
    // A port can fail in two ways with different words: 0 in the case above breaks the rule for
    // positive numbers, while 70000 passes that and fails against the upper limit of 65535.
    QTest::newRow("mail port too large")
        << QStringList { startUp("EmailPort", "70000") }
        << QStringLiteral("StartUp row EmailPort column Key_Data: \"70000\" is not a port number (1 to 65535)");
    // Nothing listens on the free port, so a warning about the mail server can come with the
    // problem. The test drops warnings before it counts.
    QTest::newRow("sender without @ while e-mail is on")
        << QStringList { startUp("EnableEmail", "True"), startUp("MailServer", "127.0.0.1"),
               startUp("EmailPort", "%FREE%"), QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) "
                                                              "VALUES ('EmailFrom', 'zenthub.example.org')") }
        << QStringLiteral("StartUp row EmailFrom column Key_Data: System: Email sender address "
                          "'zenthub.example.org' has no '@': mail servers will refuse every message.");
    QTest::newRow("status port") << QStringList { startUp("StatusPort",
        "70000") } << QStringLiteral("StartUp row StatusPort column Key_Data: \"70000\" is not a port number");
    QTest::newRow("status address") << QStringList {
        startUp("StatusAddress", "localhost")
    } << QStringLiteral("StartUp row StatusAddress column Key_Data: \"localhost\" is not an IP address");
    QTest::newRow("back-up time") << QStringList { startUp("BackUpTime", "25:99") }
                                  << QStringLiteral("StartUp row BackUpTime column Key_Data");
    QTest::newRow("driver") << QStringList { startUp("SQLDriver", "Oracle") }
                            << QStringLiteral("StartUp row SQLDriver column Key_Data: \"Oracle\" is not one of");
    // The new file already has EditPeriod. Keys are compared without regard to letter case, so
    // editperiod is a second row for the same key and not a new one.
    QTest::newRow("key twice in two cases")
        << QStringList { QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES ('editperiod', '40')") }
        << QStringLiteral("row editperiod column Key_Description: the key is there twice");
    QTest::newRow("storage switch in the wrong case")
        << QStringList { startUp("SQLEnabled", "true") }
        << QStringLiteral("StartUp row SQLEnabled column Key_Data: \"true\": only True");
    // SQLServerLoc is left as the new file has it. The location matters once SQLEnabled is True,
    // so the empty value becomes a problem through the switch.
    QTest::newRow("store without a location")
        << QStringList { startUp("SQLEnabled", "True"), startUp("SQLDriver", "SQLite") }
        << QStringLiteral("StartUp row SQLServerLoc column Key_Data: empty while SQLEnabled is True");
    QTest::newRow("store cannot connect") << QStringList {
        startUp("SQLEnabled", "True"), startUp("SQLDriver", "SQLite"), startUp("SQLServerLoc", "/nonexistent/store.db")
    } << QStringLiteral("StartUp row SQLServerLoc column Key_Data: the SQLite store /nonexistent/store.db: the file "
                        "does not exist");
    // The program is the command up to the first space: the expected line names
    // /nonexistent/notify without --all.
    QTest::newRow("shell program missing")
        << QStringList { startUp("NotifyShellCmd", "/nonexistent/notify --all") }
        << QStringLiteral(
               "StartUp row NotifyShellCmd column Key_Data: the program \"/nonexistent/notify\" does not exist");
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
    // NoEvents is given as the text 'ten'. The database takes it, so it is left to the check to
    // find that the column does not hold a whole number.
    QTest::newRow("server number") << QStringList {
        server + QStringLiteral("('ALPHA', 'Y', '127.0.0.1', '17001', 'Y', 2, 'ten', 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 1 (ALPHA) column NoEvents: \"ten\" is not a whole number");
    QTest::newRow("server flag") << QStringList {
        server + QStringLiteral("('ALPHA', 'maybe', '127.0.0.1', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 1 (ALPHA) column Active: is \"maybe\"; Y or N expected");
    // Two servers clash when address and port are both the same. The second row has a small y for
    // Active and is still expected to count as active, with no complaint about the letter.
    QTest::newRow("server link twice") << QStringList {
        goodServer, server + QStringLiteral("('BRAVO', 'y', '127.0.0.1', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')")
    } << QStringLiteral("ZENTServer row 2 (BRAVO) column Port: 127.0.0.1 port 17001 is used by row 1 (ALPHA) too");
    // For outputs the port alone decides. The later row is the one reported, and the text points
    // back to the row that had the port first.
    QTest::newRow("output port twice") << QStringList {
        output + QStringLiteral("('OUT01', 'Y', '17101')"), output + QStringLiteral("('OUT02', 'Y', '17101')")
    } << QStringLiteral("HubOutput row 2 (OUT02) column Port: port 17101 is used by row 1 (OUT01) too");
    // This statement runs after the base statement that sets StatusPort to 0, so the endpoint is
    // on port 17101 and the output collides with it.
    QTest::newRow("output port is the status port")
        << QStringList { startUp("StatusPort", "17101"), output + QStringLiteral("('OUT01', 'Y', '17101')") }
        << QStringLiteral("HubOutput row 1 (OUT01) column Port: port 17101 is the status endpoint's StatusPort");
    QTest::newRow("inactive outputs may share a port") << QStringList {
        output + QStringLiteral("('OUT01', 'Y', '%FREE%')"), output + QStringLiteral("('OUT02', 'N', '17101')")
    } << QString();
    // Served in Description order: the 51st row is the last served.
    QStringList servers51;
    // Gives S01 on port 17001 up to S51 on port 17051, so no two links are the same. The number is
    // padded to two digits because the order goes by text, where S2 would come after S10 and the
    // row numbers would no longer match the names.
    for (int i = 1; i <= 51; ++i)
        servers51 << server
                + QStringLiteral("('S%1', 'Y', '127.0.0.1', '%2', 'Y', 2, 10, 600, 300, 'N', 'N')")
                      .arg(i, 2, 10, QLatin1Char('0'))
                      .arg(17000 + i);
    // The two cases stand on either side of the limit: 51 rows are sound, and the 52nd alone is
    // reported, by its place in Description order.
    QTest::newRow("51 servers") << servers51 << QString();
    QTest::newRow("52 servers") << servers51
            + QStringList { server + QStringLiteral("('S52', 'Y', '127.0.0.1', '17052', 'Y', 2, 10, 600, 300, 'N', 'N')") }
                                << QStringLiteral("ZENTServer row 52 (S52): rows after the 51st are not served");
}

void TestConfigCheck::reportsEachKindOfProblem()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, line);
    ConfigFixture files;
    QVERIFY(makeFile(files, statements));

    const Outcome outcome = check({ QStringLiteral("--check-config"), QStringLiteral("--workdir"), files.directory() });
    // Empty parts are skipped so that the line break at the end of the output does not count as a
    // line.
    const QStringList lines = outcome.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Must come before last() is used below, which needs a list that is not empty.
    QVERIFY2(!lines.isEmpty(), "no summary line");
    // For a sound file the summary has to be the one line printed, so an unexpected warning fails
    // the case as well.
    if (line.isEmpty()) {
        QCOMPARE(outcome.exitCode, 0);
        QVERIFY2(lines.size() == 1, qPrintable(outcome.output));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.last().contains(QStringLiteral("zenthubsys.mdb: sound (")), qPrintable(outcome.output));
        return;
    }
    QCOMPARE(outcome.exitCode, 1);
    // A case may bring a warning along (a mail server nobody runs): the problem is what counts.
    QStringList problems;
    for (const QString &l : lines)
        if (!l.startsWith(QStringLiteral("warning: ")))
            problems.append(l);
    // The summary comes last and counts the problems. A count of 11 would not slip through, since
    // the text needs the word right after "zenthubsys.mdb: 1".
    QVERIFY2(problems.last().contains(QStringLiteral("zenthubsys.mdb: 1 problem")), qPrintable(outcome.output));
    // One problem line and the summary. Another problem line would mean that the case's fault was
    // reported twice or that the new file has a fault of its own.
    QVERIFY2(problems.size() == 2, qPrintable(outcome.output));
    QVERIFY2(problems.first().contains(line), qPrintable(outcome.output));
}

// A file the hub's user cannot write: as root the check runs as nobody, for whom
// root's files are read-only; otherwise the file is made read-only.
void TestConfigCheck::unwritableStoreAndLogDirectory_data()
{
    // Names the one of the three paths that is left without write access; the other two stay
    // writable.
    QTest::addColumn<QString>("what");
    QTest::newRow("store file") << QStringLiteral("store");
    QTest::newRow("log directory") << QStringLiteral("logs");
    QTest::newRow("configuration file") << QStringLiteral("config");
}

void TestConfigCheck::unwritableStoreAndLogDirectory()
{
    QFETCH(QString, what);
    ConfigFixture files;
    // Both lie in the fixture's directory, next to the configuration file, so the permissions set
    // on that directory below hold for the way to all three.
    const QString store = files.path(QStringLiteral("store.db"));
    const QString logs = files.path(QStringLiteral("logs"));
    QVERIFY(makeFile(files,
        { startUp("SQLEnabled", QStringLiteral("True")), startUp("SQLDriver", QStringLiteral("SQLite")),
            startUp("SQLServerLoc", store), startUp("LogsDIR", logs) }));
    // The store needs both tables. Without ZENTNotifications the check reports a missing table, as
    // leavesTheFileUnchanged() shows, and the count of one problem would be off.
    QVERIFY(files.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER)"), {}, QStringLiteral("store.db")));
    QVERIFY(files.exec(QStringLiteral("CREATE TABLE ZENTNotifications (PacketID INTEGER)"), {},
        QStringLiteral("store.db")));
    // LOGS is made beforehand so that the check judges write access to an existing directory and
    // does not stop at a missing one.
    QVERIFY(QDir().mkpath(logs + QStringLiteral("/LOGS")));
    // Permission bits do not hold root back from writing, so taking away the write bit would prove
    // nothing there. That is why the check runs as another user in this case.
    const bool root = ::geteuid() == 0;
    QString runAs;
    if (root) {
        runAs = QStringLiteral("nobody");
        // nobody reads the file and walks the directory; it writes only what the case leaves it.
        QFile::setPermissions(files.directory(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QVERIFY(QFile::setPermissions(files.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                | QFileDevice::ReadOther));
        // Gives two of the three paths to user 65534, which is nobody on Linux, and leaves the
        // case's own path with root. For "logs", store.db and the configuration file change hands
        // and logs/LOGS does not.
        for (const QString &path : { store, logs + QStringLiteral("/LOGS"), files.path() })
            if (!path.endsWith(what == QLatin1String("store") ? QStringLiteral("store.db")
                        : what == QLatin1String("logs")       ? QStringLiteral("/LOGS")
                                                              : ConfigDatabase::fileName()))
                QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    } else {
        const QString path = what == QLatin1String("store") ? store
            : what == QLatin1String("logs")                 ? logs + QStringLiteral("/LOGS")
                                                            : files.path();
        // Takes the write bit from the case's path alone. The execute bit stays because a
        // directory cannot be entered without it.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // The message names who tried and who owns the path. As root these are nobody and root;
    // otherwise the user running the test is expected for the first, and the owner is read from
    // the configuration file.
    const QString user = root ? QStringLiteral("nobody") : FileAccess::userName();
    const QString owner = root ? QStringLiteral("root") : QFileInfo(files.path()).owner();

    const Outcome outcome
        = check({ QStringLiteral("--check-config"), QStringLiteral("--workdir"), files.directory() }, runAs);
    QCOMPARE(outcome.exitCode, 1);
    // One expected text per case. In the one for the log directory %1 appears twice, and arg()
    // fills both places with the same path.
    const QString expected = what == QLatin1String("store")
        ? QStringLiteral("StartUp row SQLServerLoc column Key_Data: the SQLite store %1: the file cannot be written "
                         "by user %2; it belongs to %3")
              .arg(store, user, owner)
        : what == QLatin1String("logs")
        ? QStringLiteral("StartUp row LogsDIR column Key_Data: the log directory %1/LOGS: %1/LOGS cannot be "
                         "written by user %2; it belongs to %3")
              .arg(logs, user, owner)
        : QStringLiteral("zenthubsys.mdb: The configuration file %1 cannot be opened for reading and writing: it "
                         "cannot be written by user %2; it belongs to %3")
              .arg(files.path(), user, owner);
    QVERIFY2(outcome.output.contains(expected), qPrintable(outcome.output + QStringLiteral("\nexpected: ") + expected));
    // The count of one also shows that the two paths left writable raised no complaint.
    QVERIFY2(outcome.output.contains(QStringLiteral("zenthubsys.mdb: 1 problem")), qPrintable(outcome.output));
}

// What only the network can tell: marked, and the file still sound.
void TestConfigCheck::warningsLeaveTheFileSound_data()
{
    QTest::addColumn<QStringList>("statements");
    // "listen" makes the test hold the port itself; with "free" or an empty text nothing is opened
    // and %HELD% becomes a port that was free.
    QTest::addColumn<QString>("hold"); // what the test listens on during the check: %HELD% in statements
    QTest::addColumn<QString>("line");

    const QString output = QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ");
    // The top-level domain .invalid is reserved and has no hosts, so the name fails to resolve on
    // any properly set up network.
    QTest::newRow("server name that does not resolve")
        << QStringList { ServerInsert
               + QStringLiteral("('ALPHA', 'Y', 'zent-alpha.invalid', '17001', 'Y', 2, 10, 600, 300, 'N', 'N')") }
        << QString() << QStringLiteral("warning: ZENTServer row 1 (ALPHA) column Address: \"zent-alpha.invalid\" does "
                                       "not resolve");
    // The address in the expected line is the OutputBindAddress that makeFile() sets, and the
    // test's listener is on the same one. On different addresses the two need not collide.
    QTest::newRow("output port held")
        << QStringList { output + QStringLiteral("('CAD-1', 'Y', '%HELD%')") } << QStringLiteral("listen")
        << QStringLiteral("warning: HubOutput row 1 (CAD-1) column Port: port %HELD% at address 127.0.0.1 is held by "
                          "another program");
    QTest::newRow("status port held") << QStringList { startUp("StatusPort", QStringLiteral("%HELD%")) }
                                      << QStringLiteral("listen")
                                      << QStringLiteral("warning: StartUp row StatusPort column Key_Data: port %HELD% "
                                                        "at address 127.0.0.1 is held by another program");
    // Shared by the two mail cases, which differ in who is at the port. EmailFrom holds an @,
    // because an address without one is a problem and would change the exit code.
    const QStringList mail { startUp("EnableEmail", QStringLiteral("True")),
        startUp("MailServer", QStringLiteral("127.0.0.1")), startUp("EmailPort", QStringLiteral("%HELD%")),
        QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES ('EmailFrom', 'hub@depot.test')") };
    QTest::newRow("mail server not there")
        << mail << QStringLiteral("free")
        << QStringLiteral("warning: StartUp row MailServer column Key_Data: the mail server 127.0.0.1 port %HELD% does "
                          "not answer: Connection refused");
    // The system accepts the connection for the listening socket, but the test never answers on
    // it. The check connects, gets no greeting and gives up after 3 seconds, well within the 30
    // that check() allows.
    QTest::newRow("mail server silent")
        << mail << QStringLiteral("listen")
        << QStringLiteral("warning: StartUp row MailServer column Key_Data: the mail server 127.0.0.1 port %HELD% does "
                          "not answer: no greeting within 3 s");
    // The port must be free, or a second warning about a held port would join the one about the
    // address.
    QTest::newRow("status endpoint on every address")
        << QStringList { startUp("StatusAddress", QStringLiteral("0.0.0.0")),
               startUp("StatusPort", QStringLiteral("%HELD%")) }
        << QStringLiteral("free")
        << QStringLiteral("warning: StartUp row StatusAddress column Key_Data: 0.0.0.0 is not a loopback address: the "
                          "status endpoint has no authentication");
}

void TestConfigCheck::warningsLeaveTheFileSound()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, hold);
    QFETCH(QString, line);
    // Lives to the end of the function, so the port stays held while the check runs and is
    // released afterwards, even if a comparison fails.
    QTcpServer listener;
    quint16 port = FreePorts::freePort();
    if (hold == QLatin1String("listen")) {
        // Port 0 lets the system pick a free one, and serverPort() tells which. Picking a number
        // first and listening later could lose it to another program in between.
        QVERIFY(listener.listen(QHostAddress(QHostAddress::LocalHost), 0));
        port = listener.serverPort();
    }
    // Must be done before makeFile(), which fills in %FREE% but not %HELD%. The expected line gets
    // the same number just below.
    for (QString &statement : statements)
        statement.replace(QStringLiteral("%HELD%"), QString::number(port));
    line.replace(QStringLiteral("%HELD%"), QString::number(port));
    ConfigFixture files;
    QVERIFY(makeFile(files, statements));

    const Outcome outcome = check({ QStringLiteral("--check-config"), QStringLiteral("--workdir"), files.directory() });
    // A warning does not change the exit code: the file counts as sound.
    QCOMPARE(outcome.exitCode, 0);
    const QStringList lines = outcome.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 2, qPrintable(outcome.output));
    QVERIFY2(lines.first().startsWith(line), qPrintable(outcome.output + QStringLiteral("\nexpected: ") + line));
    QVERIFY2(lines.last().contains(QStringLiteral("zenthubsys.mdb: sound (")), qPrintable(outcome.output));
    // The singular at the very end of the line rules out a second warning.
    QVERIFY2(lines.last().endsWith(QStringLiteral("), 1 warning")), qPrintable(outcome.output));
}

// The check and a started hub say the same of the same file: every StartUp
// number the hub complains of at start-up, the check names in the hub's words.
void TestConfigCheck::saysWhatTheStartingHubSays()
{
    ConfigFixture files;
    // Twelve bad values of different kinds: out of range, not positive, too large, and text, with
    // 1e9 as a number in a form that is not plain digits. The count is used again below, so a key
    // added here should raise it there.
    QVERIFY(makeFile(files,
        { startUp("NoPairSlots", QStringLiteral("50")), startUp("EC_NoEvents", QStringLiteral("abc")),
            startUp("PausePeriod", QStringLiteral("-5")), startUp("NoPair2", QStringLiteral("x")),
            startUp("SQLRetryPeriod", QStringLiteral("0")), startUp("ShellRateErrorThreshold", QStringLiteral("40000")),
            startUp("BackUpPeriod", QStringLiteral("soon")), startUp("EditPeriod", QStringLiteral("0")),
            startUp("EC_EmailPeriod", QStringLiteral("1e9")), startUp("ShellPeriodError", QStringLiteral("never")),
            startUp("NotifyShellRatePeriod", QStringLiteral("-1")), startUp("EmailPort", QStringLiteral("smtp")) }));
    const Outcome outcome = check({ QStringLiteral("--check-config"), QStringLiteral("--workdir"), files.directory() });
    QCOMPARE(outcome.exitCode, 1);
    QSet<QString> checked;
    for (const QString &l : outcome.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The check puts the row and column in front of this text and the hub's log has its own
        // beginning, so both are cut where the shared words start. Lines without them are left
        // out.
        const qsizetype at = l.indexOf(QStringLiteral("GetStartUp parameter bad"));
        if (at >= 0)
            checked.insert(l.mid(at));
    }

    // The check has ended by now, so the hub opens the same directory after it and not beside it.
    // A fixed time keeps the hub's start independent of the day the test runs.
    ManualClock clock(QDateTime(QDate(2025, 2, 11), QTime(9, 0, 0)));
    HeadlessOperator operatorInterface;
    operatorInterface.setQuiet(true);
    auto hub = std::make_unique<Hub>(clock, operatorInterface, files.directory());
    QVERIFY(hub->startUp());
    flushTurn();
    QSet<QString> logged;
    for (const QString &l : hub->parts().logs.system().lines()) {
        const qsizetype at = l.indexOf(QStringLiteral("GetStartUp parameter bad"));
        if (at >= 0)
            logged.insert(l.mid(at));
    }
    // The lines are copied by now. The comparisons wait until after the close because a failing
    // one leaves the function at once, and the hub would not be closed in order.
    hub->closeIgnoringEmail(QStringLiteral("System: The test is over."));
    // Guards the comparison that follows: two empty sets would be equal too. Twelve is the number
    // of bad values written above.
    QVERIFY2(logged.size() >= 12, qPrintable(QStringList(logged.values()).join(QLatin1Char('\n'))));
    // Equal sets mean neither side has a complaint that the other lacks; order and repeats do not
    // matter.
    QCOMPARE(checked, logged);
}

void TestConfigCheck::missingFileIsAProblem()
{
    // No file is created here, so the directory has no configuration file. The options also come
    // in the other order than elsewhere, with --workdir first.
    ConfigFixture files;
    const Outcome outcome = check({ QStringLiteral("--workdir"), files.directory(), QStringLiteral("--check-config") });
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.output.startsWith(QStringLiteral("zenthubsys.mdb: no such file")), qPrintable(outcome.output));
    // Looking for the file must not create it, as opening a database for writing easily would.
    QVERIFY(!QFile::exists(files.path()));
}

void TestConfigCheck::usageErrors_data()
{
    // The arguments are added after --workdir and the directory, so each row holds just the part
    // that is wrong.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--check-config"), QStringLiteral("--strict") };
    QTest::newRow("with --init-config") << QStringList { QStringLiteral("--check-config"),
        QStringLiteral("--init-config") };
    QTest::newRow("with --headless") << QStringList { QStringLiteral("--check-config"), QStringLiteral("--headless") };
    QTest::newRow("stray argument") << QStringList { QStringLiteral("--check-config"),
        QStringLiteral("zenthubsys.mdb") };
}

void TestConfigCheck::usageErrors()
{
    QFETCH(QStringList, arguments);
    ConfigFixture files;
    QString error;
    // The file is there and sound, so the exit code can come from the arguments alone: 2 keeps a
    // wrong call apart from 1 for a problem in the file.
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
    // The store gets one of its two tables. The complaint about the missing ZENTNotifications then
    // proves that the check really opened the store.
    QVERIFY(files.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER)"), {}, QStringLiteral("store.db")));
    QVERIFY(files.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = 'SQLServerLoc'"),
        { files.path(QStringLiteral("store.db")) }));
    // The snapshot has to come after the last statement of the set-up, or the set-up's own writes
    // would show up as changes.
    const QByteArray before = files.bytes();
    const qint64 modified = modifiedNs(files.path());
    const QStringList entries = QDir(files.directory()).entryList(QDir::Files);
    // File times move in steps of some milliseconds, so a write straight after the set-up could
    // carry the same time.
    QTest::qWait(20); // a write now would show in the time

    const Outcome outcome = check({ QStringLiteral("--check-config"), QStringLiteral("--workdir"), files.directory() });
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.output.contains(QStringLiteral("StartUp row NoPair2")), qPrintable(outcome.output));
    QVERIFY2(outcome.output.contains(QStringLiteral("has no table ZENTNotifications")), qPrintable(outcome.output));
    QCOMPARE(files.bytes(), before);
    // Catches a rewrite with the same content, which the comparison of the bytes cannot see.
    QCOMPARE(modifiedNs(files.path()), modified);
    // No journal or log directory left beside it either.
    QCOMPARE(QDir(files.directory()).entryList(QDir::Files), entries);
    // The lists above hold files and no directories, so a new LOGS directory needs a test of its
    // own.
    QVERIFY(!QFileInfo::exists(files.directory() + QStringLiteral("/LOGS")));
}

// Gives the test a main() with a QCoreApplication, so it needs no display. The .moc file is
// included because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestConfigCheck)
#include "TestConfigCheck.moc"
