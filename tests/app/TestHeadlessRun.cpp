/*
 * Runs the real hub executable as a child process and judges it from outside, by its exit status,
 * its output, its log file and the files it leaves in the working directory. Most tests make a
 * temporary site with --init-config, edit its StartUp table through SQLite, start the hub there
 * and stop it with a signal. Before a signal is sent they wait for a line of the start-up in the
 * log file, because a signal that comes before its handler is installed would just kill the
 * process. The helpers at the top run a program to its end, read and write single settings, and
 * split the log file into lines.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

namespace {

// Empty when the variable is not set; initTestCase then skips the tests, so the others can use the
// path without asking.
QString binary()
{
    return qEnvironmentVariable("ZENTHUB_BIN");
}

// Returns the exit code, or -1 for a program that did not start, did not end within 30 s or died
// by a signal. A real exit code is not negative, so -1 cannot be mistaken for one. The error
// output is filled in once the program has ended, also after a crash, but not after a timeout.
int run(const QStringList &arguments, QByteArray *errorOutput = nullptr, const QString &program = binary())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return -1;
    if (errorOutput)
        *errorOutput = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Returns a null string when the file cannot be opened or has no such key.
QString startUpValue(const QString &path, const QString &key)
{
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        // Read-only, so that looking at a setting neither changes the file nor creates one where
        // there is none, as SQLite otherwise does on opening.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT Key_Data FROM StartUp WHERE Key_Description = ?"));
            query.addBindValue(key);
            if (query.exec() && query.next())
                value = query.value(0).toString();
        }
    }
    // The block above has ended, so the query and the handle are gone; removing a connection still
    // in use draws a warning from Qt.
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

// Changes a setting that must already be there. A failed check in here marks the test as failed
// but returns from this helper alone, not from the test that called it.
void setStartUpValue(const QString &path, const QString &key, const QString &value)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("poke"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        query.prepare(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = ?"));
        query.addBindValue(value);
        query.addBindValue(key);
        QVERIFY(query.exec());
        // An UPDATE that matches no row still succeeds in SQL, so the count is what catches a
        // misspelt key.
        QCOMPARE(query.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("poke"));
}

// The log file has CRLF line ends. A text that ends with one gives an empty last entry:
// "a\r\nb\r\n" becomes "a", "b" and "". A file that does not exist yet gives an empty list, so the
// tests can poll before the hub has made it.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
}

}

// The zenthub executable as a site runs it.
class TestHeadlessRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsAndShutsDownOnSigterm_data();
    void runsAndShutsDownOnSigterm();
    void reloadsOnSighup();
    void missingDatabaseFailsWithoutTrace();
    void initConfigRefusesToOverwrite();
    void initConfigMakesAMissingDirectory();
    void oneHubPerWorkingDirectory();
    void storeFileTheHubCannotWrite();
    void commandLine_data();
    void commandLine();
};

void TestHeadlessRun::initTestCase()
{
    // A skip in initTestCase skips the whole class, so no test runs with an empty program name.
    if (binary().isEmpty())
        QSKIP("ZENTHUB_BIN is not set: run through ctest");
    QVERIFY2(QFile::exists(binary()), qPrintable(binary()));
}

void TestHeadlessRun::runsAndShutsDownOnSigterm_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("echoed"); // the log file's lines also on standard output
    QTest::newRow("headless") << QStringList{QStringLiteral("--headless")} << true;
    QTest::newRow("headless, quiet") << QStringList{QStringLiteral("--headless"), QStringLiteral("--quiet")} << false;
    // A windowed run takes Qt's own options.
    QTest::newRow("window") << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")} << false;
}

void TestHeadlessRun::runsAndShutsDownOnSigterm()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, echoed);
    QTemporaryDir dir;
    QCOMPARE(run({QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}), 0);
    const QString config = dir.filePath(QStringLiteral("zenthubsys.mdb"));
    // A width put in by hand, to be compared after the run: starting and stopping the hub must
    // leave it as it was, with a window as well as without.
    setStartUpValue(config, QStringLiteral("WindowWidth"), QStringLiteral("12000"));

    QProcess hub;
    // No --workdir is given here, so the hub has to find its site in the directory it was started
    // in.
    hub.setWorkingDirectory(dir.path());
    hub.start(binary(), arguments);
    QVERIFY(hub.waitForStarted(10000));
    const QString logPath = dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb"));
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(logPath).join(QChar(u'\n')).contains(QStringLiteral("Notify Log intialised")),
                             20000);

    const QStringList header = fileLines(logPath);
    // The entries up to index 6 are read below: four lines about the file, an empty one, the
    // column titles, and then the first logged line.
    QVERIFY(header.size() > 7);
    QVERIFY(header[0].startsWith(QStringLiteral("File :")));
    QVERIFY(header[0].endsWith(QStringLiteral("default_ZENTHUB.mdb")));
    QVERIFY(header[1].startsWith(QStringLiteral("Version :")));
    QVERIFY(header[2].startsWith(QStringLiteral("Created :")));
    QVERIFY(header[3].startsWith(QStringLiteral("Directory :")));
    QCOMPARE(header[4], QString());
    QVERIFY(header[5].startsWith(QStringLiteral("Date/Time")));
    QVERIFY(header[6].contains(QStringLiteral("********************** ZENTHub Application  V1.0 (64) has started.")));

    ::kill(static_cast<pid_t>(hub.processId()), SIGTERM);
    QVERIFY(hub.waitForFinished(20000));
    // A process that SIGTERM kills by its default action would show as CrashExit, so a normal exit
    // with code 0 shows that the hub handled the signal and shut down in order.
    QCOMPARE(hub.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hub.exitCode(), 0);

    const QString log = fileLines(logPath).join(QChar(u'\n'));
    QVERIFY(log.contains(QStringLiteral("System: Application has a request to be terminated.")));
    QVERIFY(log.contains(QStringLiteral("  Closing Log file.....")));
    QCOMPARE(startUpValue(config, QStringLiteral("WindowWidth")), QStringLiteral("12000"));

    // Standard output has the file's lines in the file's order, with plain line ends.
    const QStringList output = QString::fromUtf8(hub.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!echoed) {
        QCOMPARE(output, QStringList());
        return;
    }
    // The six header lines are in the file alone, so the comparison starts at entry 6 and takes as
    // many lines as were printed: 40 lines of output are compared with entries 6 to 45. A cut-off
    // output would still match this way, which is why its last line is checked as well.
    const QStringList fileData = fileLines(logPath).mid(6, output.size());
    QCOMPARE(output, fileData);
    QVERIFY(output.first().contains(QStringLiteral("ZENTHub Application  V1.0 (64) has started.")));
    QVERIFY(output.join(QChar(u'\n')).contains(QStringLiteral("System: Application has a request to be terminated.")));
    QVERIFY(output.last().contains(QStringLiteral("  Closing Log file.....")));
}

// systemctl reload: the edited file applied, the hub still running.
void TestHeadlessRun::reloadsOnSighup()
{
    QTemporaryDir dir;
    QCOMPARE(run({QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}), 0);
    const QString config = dir.filePath(QStringLiteral("zenthubsys.mdb"));
    setStartUpValue(config, QStringLiteral("StatusPort"), QStringLiteral("0"));
    QProcess hub;
    hub.setWorkingDirectory(dir.path());
    hub.start(binary(), {QStringLiteral("--headless"), QStringLiteral("--quiet")});
    QVERIFY(hub.waitForStarted(10000));
    const QString logPath = dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb"));
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(logPath).join(QChar(u'\n')).contains(QStringLiteral("Notify Log intialised")),
                             20000);

    // Edited by another process while the hub runs, as a site would do it; the new value takes
    // effect with the signal that follows.
    setStartUpValue(config, QStringLiteral("PausePeriod"), QStringLiteral("45"));
    ::kill(static_cast<pid_t>(hub.processId()), SIGHUP);
    // This line closes the report of a reload, so once it is there the lines about the changed
    // settings are in the file too.
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(logPath).join(QChar(u'\n')).contains(QStringLiteral("System: Reload done")),
                             20000);
    const QString log = fileLines(logPath).join(QChar(u'\n'));
    QVERIFY2(log.contains(QStringLiteral("System: All Log pause timers have been reset. Pause timer set to  45 seconds")),
             qPrintable(log));
    // SIGHUP would end a process that does not handle it, so the hub must still be running after
    // the reload.
    QCOMPARE(hub.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(hub.processId()), SIGTERM);
    QVERIFY(hub.waitForFinished(20000));
    QCOMPARE(hub.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hub.exitCode(), 0);
}

void TestHeadlessRun::missingDatabaseFailsWithoutTrace()
{
    QTemporaryDir dir;
    QByteArray errors;
    const int status = run({QStringLiteral("--headless"), QStringLiteral("--workdir"), dir.path()}, &errors);
    // Greater than zero, and not just different from it, because run returns -1 for a crash or a
    // timeout, and neither is the orderly failure wanted here.
    QVERIFY(status > 0);
    QVERIFY(errors.contains("ZENTHubsys.mdb Database failure. Probably missing in the current directory."));
    // Before it, the line that names the file and how to make it.
    QVERIFY2(errors.contains(QStringLiteral("zenthub --workdir %1 --init-config makes a new one")
                                 .arg(QDir(dir.path()).absolutePath())
                                 .toLocal8Bit()),
             errors.constData());
    // The failed start must leave the directory empty: no log directory, no lock file and no new
    // database.
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TestHeadlessRun::initConfigRefusesToOverwrite()
{
    QTemporaryDir dir;
    QCOMPARE(run({QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}), 0);
    const QString config = dir.filePath(QStringLiteral("zenthubsys.mdb"));
    // A value to recognise the file by. If the second --init-config wrote the file anew, the 777
    // would be lost.
    setStartUpValue(config, QStringLiteral("WindowWidth"), QStringLiteral("777"));
    QByteArray errors;
    QVERIFY(run({QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}, &errors) != 0);
    QVERIFY(!errors.isEmpty());
    QCOMPARE(startUpValue(config, QStringLiteral("WindowWidth")), QStringLiteral("777"));
}

void TestHeadlessRun::initConfigMakesAMissingDirectory()
{
    QTemporaryDir dir;
    // Two levels are absent, new and site, so making just the last one would not be enough.
    const QString site = dir.filePath(QStringLiteral("new/site"));
    QByteArray errors;
    QCOMPARE(run({QStringLiteral("--workdir"), site, QStringLiteral("--init-config")}, &errors), 0);
    QVERIFY2(QFile::exists(site + QStringLiteral("/zenthubsys.mdb")), errors.constData());
    // Making the configuration must not leave a lock file in the new site.
    QVERIFY(!QFile::exists(site + QStringLiteral("/zenthubsys.lock")));
}

void TestHeadlessRun::oneHubPerWorkingDirectory()
{
    QTemporaryDir dir;
    QCOMPARE(run({QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}), 0);
    const QString logPath = dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb"));
    // The process object belongs to the caller, so a hub keeps running after this returns and can
    // be signalled later.
    const auto startHub = [&](QProcess &hub) {
        hub.start(binary(), {QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--workdir"),
                             dir.path()});
        return hub.waitForStarted(10000);
    };
    // Counts the starts recorded in the log file. Hubs that run one after the other in a directory
    // add to the same file, so the second successful start makes the count 2.
    const auto started = [&](int count) {
        return fileLines(logPath).filter(QStringLiteral("Notify Log intialised")).size() == count;
    };

    // A hub that ended long ago left a longer pid than any the system gives now.
    const QString lockPath = dir.filePath(QStringLiteral("zenthubsys.lock"));
    {
        // The old file must neither stop the new hub nor show through its pid. If 4321 were
        // written over it without emptying the file first, "4321\n4321012345\n" would be left.
        QFile stale(lockPath);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        QVERIFY(stale.write("987654321012345\n") > 0);
    }

    QProcess first;
    QVERIFY(startHub(first));
    QTRY_VERIFY_WITH_TIMEOUT(started(1), 20000);
    {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::ReadOnly));
        // Compares the whole content, so that leftover digits behind the new pid fail the test
        // too.
        QCOMPARE(lock.readAll(), QByteArray::number(first.processId()) + '\n');
    }

    QByteArray errors;
    // Run without --quiet, and still the complaint about the other hub must be the whole of its
    // error output.
    QCOMPARE(run({QStringLiteral("--headless"), QStringLiteral("--workdir"), dir.path()}, &errors), 1);
    QCOMPARE(QString::fromLocal8Bit(errors).trimmed(),
             QStringLiteral("zenthub: another hub (pid %1) is running in %2")
                 .arg(first.processId())
                 .arg(QDir(dir.path()).absolutePath()));
    // The second hub wrote nothing: no second start in the first hub's log file.
    QVERIFY(started(1));
    // The refused start must not have disturbed the hub that holds the directory.
    QCOMPARE(first.state(), QProcess::Running);
    // Making a configuration file takes no lock: it only refuses to overwrite.
    QVERIFY(run({QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}, &errors) != 0);
    QVERIFY2(!errors.contains("another hub"), errors.constData());

    // A hub that dies without its shut-down leaves no lock behind.
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the first hub had no chance to clean up. The next one must
    // start in the same directory all the same.
    QVERIFY(first.waitForFinished(20000));
    QProcess next;
    QVERIFY(startHub(next));
    QTRY_VERIFY_WITH_TIMEOUT(started(2), 20000);
    ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
    QVERIFY(next.waitForFinished(20000));
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 0);
    const QByteArray nextErrors = next.readAllStandardError();
    QVERIFY2(!nextErrors.contains("another hub"), nextErrors.constData());
}

// A file mode stops an ordinary user only: as root the hub runs as nobody.
void TestHeadlessRun::storeFileTheHubCannotWrite()
{
    QTemporaryDir dir;
    // Stays empty for an ordinary user. For root it holds setpriv, its options and the hub's
    // executable, so that the hub's own arguments can be added at the end.
    QStringList asUser;
    QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const passwd *nobody = ::getpwnam("nobody");
        if (setpriv.isEmpty() || !nobody)
            QSKIP("running as root without setpriv or the user nobody: a file mode does not stop root");
        asUser = {setpriv, QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                  QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"), binary()};
        // A trial run: the executable may lie in a directory that nobody cannot enter, and then
        // the test could not tell that from a failure of the hub.
        if (run(asUser.mid(1) + QStringList{QStringLiteral("--version")}, nullptr, asUser.first()) != 0)
            QSKIP("running as root, and nobody cannot run the hub's executable here: a file mode does not stop root");
        user = QStringLiteral("nobody");
        // QTemporaryDir makes a directory for its owner alone, so nobody must own it to create the
        // configuration and the log there.
        QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    }
    // Made by the test's own user, which is root when the hub runs as nobody. The tables are
    // created while the file can still be written; the mode is taken away afterwards.
    const QString store = dir.filePath(QStringLiteral("store.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("store-maker"));
        db.setDatabaseName(store);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER, DateSaved DATETIME, "
                                          "SentTime DATETIME, ProcessCode SMALLINT, Field00 VARCHAR(20))")));
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE ZENTNotifications (PacketID INTEGER, DateSaved DATETIME, "
                                          "Site VARCHAR(50), Notify VARCHAR(255))")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("store-maker"));
    QVERIFY(QFile::setPermissions(store, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // For an ordinary user the owner and the hub's user are the same name. As root they differ,
    // and the expected line says that nobody cannot write a file that belongs to root.
    const QString owner = QFileInfo(store).owner();

    const QStringList init{QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")};
    // Without a change of user the list is empty, so the program is the hub itself and the prefix
    // adds nothing. Otherwise the program is setpriv and the prefix leads up to the hub's path.
    const QString program = asUser.isEmpty() ? binary() : asUser.first();
    const QStringList prefix = asUser.mid(1);
    // Run as the same user as the hub later, so that the hub owns its configuration file.
    QCOMPARE(run(prefix + init, nullptr, program), 0);
    const QString config = dir.filePath(QStringLiteral("zenthubsys.mdb"));
    setStartUpValue(config, QStringLiteral("SQLDriver"), QStringLiteral("SQLite"));
    setStartUpValue(config, QStringLiteral("SQLServerLoc"), store);
    setStartUpValue(config, QStringLiteral("SQLEnabled"), QStringLiteral("True"));

    QProcess hub;
    hub.start(program, prefix + QStringList{QStringLiteral("--headless"), QStringLiteral("--workdir"), dir.path()});
    QVERIFY(hub.waitForStarted(10000));
    // The three texts go in with one call, which replaces the markers in a single pass; with
    // separate calls a percent sign and digit in the path could be taken for a marker.
    const QString line = QStringLiteral("SQLite store %1: the file cannot be written by user %2; it belongs to %3")
                             .arg(store, user, owner);
    const QString logPath = dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb"));
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(logPath).join(QChar(u'\n')).contains(line), 20000);
    ::kill(static_cast<pid_t>(hub.processId()), SIGTERM);
    QVERIFY(hub.waitForFinished(20000));
    // A store that cannot be written is reported in the log but does not stop the hub, which still
    // ends with code 0.
    QCOMPARE(hub.exitCode(), 0);
}

void TestHeadlessRun::commandLine_data()
{
    // The rows expect status 2 for a command line the program does not accept, 1 for a working
    // directory it cannot change to, and 0 for the two options that just print.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("errorText");
    QTest::addColumn<bool>("daemon"); // run as zenthubd, the package's headless hub
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--headless"), QStringLiteral("--frobnicate")} << 2
                                    << QByteArray("zenthub: Unknown option 'frobnicate'.\nTry 'zenthub --help'.")
                                    << false;
    QTest::newRow("stray argument") << QStringList{QStringLiteral("--headless"), QStringLiteral("extra")} << 2
                                    << QByteArray("extra") << false;
    QTest::newRow("missing workdir") << QStringList{QStringLiteral("--headless"), QStringLiteral("--workdir"),
                                                    QStringLiteral("/nonexistent/zenthub")}
                                     << 1
                                     << QByteArray("cannot change to the working directory '/nonexistent/zenthub': it "
                                                   "does not exist\nTo set up a new site there: zenthub --workdir "
                                                   "/nonexistent/zenthub --init-config")
                                     << false;
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QByteArray() << false;
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QByteArray() << false;
    // Messages name the program as it was started.
    QTest::newRow("zenthubd: unknown option")
        << QStringList{QStringLiteral("--frobnicate")} << 2
        << QByteArray("zenthubd: Unknown option 'frobnicate'.\nTry 'zenthubd --help'.") << true;
    // The zenthubd rows leave out --headless. The text is the same as for zenthub except for the
    // program's name, which also changes in the advice on setting up a site.
    QTest::newRow("zenthubd: missing workdir")
        << QStringList{QStringLiteral("--workdir"), QStringLiteral("/nonexistent/zenthub")} << 1
        << QByteArray("zenthubd: cannot change to the working directory '/nonexistent/zenthub': it does not exist\n"
                      "To set up a new site there: zenthubd --workdir /nonexistent/zenthub --init-config")
        << true;
}

void TestHeadlessRun::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, errorText);
    QFETCH(bool, daemon);
    const QString program = daemon ? qEnvironmentVariable("ZENTHUBD_BIN") : binary();
    QByteArray errors;
    // The table holds 0, 1 and 2, so the -1 that run gives for a crash or a timeout fails in any
    // row.
    QCOMPARE(run(arguments, &errors, program), status);
    // Looks for the text anywhere in the error output, so a row can name the part that matters,
    // such as the stray word alone.
    QVERIFY2(errors.contains(errorText), errors.constData());
}

QTEST_GUILESS_MAIN(TestHeadlessRun)
#include "TestHeadlessRun.moc"
