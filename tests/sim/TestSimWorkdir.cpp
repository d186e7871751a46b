/*
 * Runs the sim-workdir.sh script and checks the working directory it makes. runScript starts it
 * through bash with the hub program that ctest names in the environment. One test opens the result
 * with ConfigDatabase and Recordset and compares the settings and the server and output rows with
 * the options it passed; the other puts a file in the way and expects the script to refuse and
 * leave it unchanged.
 */
#include "config/ConfigDatabase.h"
#include "config/dblayer/Recordset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns the script's exit code, or -1 if it did not finish normally within a minute. The tests
// expect 0 or 1, so -1 matches neither.
int runScript(const QStringList &arguments, QByteArray *errors = nullptr)
{
    QProcess process;
    // The caller's arguments come first, so the directory is the script's first argument, and
    // --hub is added at the end for each run.
    process.start(QStringLiteral("bash"),
                  QStringList{qEnvironmentVariable("ZENTHUB_SOURCE_DIR") + QStringLiteral("/scripts/sim-workdir.sh")}
                      + arguments + QStringList{QStringLiteral("--hub"), qEnvironmentVariable("ZENTHUB_BIN")});
    // On a timeout the QProcess goes out of scope here, and its destructor kills a script that is
    // still running.
    if (!process.waitForFinished(60000))
        return -1;
    if (errors)
        *errors = process.readAllStandardError();
    // exitCode() has a meaning only after a normal exit, so a crash is reported as -1 too.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}

// The working directory the script makes must read, through the hub's own
// configuration code, as the simulator expects: server i on its port i, the
// outputs on loopback, the store and the mail sink where asked.
class TestSimWorkdir : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void readsAsTheSimulatorExpects();
    void existingFileIsLeftAlone();
};

void TestSimWorkdir::initTestCase()
{
    // A skip in initTestCase skips the whole class, so a run without these variables does not show
    // up as failures of the script.
    if (qEnvironmentVariable("ZENTHUB_BIN").isEmpty() || qEnvironmentVariable("ZENTHUB_SOURCE_DIR").isEmpty())
        QSKIP("ZENTHUB_BIN or ZENTHUB_SOURCE_DIR is not set: run through ctest");
}

void TestSimWorkdir::readsAsTheSimulatorExpects()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // The directory itself does not exist yet, so the script has to create it.
    const QString dir = temporary.filePath(QStringLiteral("work"));
    // A quote in the store's path must reach the StartUp row unharmed.
    const QString store = temporary.filePath(QStringLiteral("it's store.db"));
    QByteArray errors;
    QCOMPARE(runScript({dir, QStringLiteral("--servers"), QStringLiteral("12"), QStringLiteral("--server-port"),
                        QStringLiteral("30001"), QStringLiteral("--outputs"), QStringLiteral("3"),
                        QStringLiteral("--output-port"), QStringLiteral("30101"), QStringLiteral("--nopair1"),
                        QStringLiteral("4"), QStringLiteral("--nopair2"), QStringLiteral("15"), QStringLiteral("--store"),
                        store, QStringLiteral("--smtp"), QStringLiteral("30025")},
                       &errors),
             0);

    // Opening must report Open: a missing or unreadable database would leave the checks below
    // without data.
    ConfigDatabase config(dir);
    QCOMPARE(config.openConfigDatabase(), ConfigState::Open);
    // The fallback "(absent)" makes a missing key show up as such in a failed comparison, apart
    // from a key stored with an empty value.
    const auto key = [&config](const char *name) {
        return config.getStartUp(false, QString::fromLatin1(name), QStringLiteral("(absent)"));
    };
    QCOMPARE(key("OutputBindAddress"), QStringLiteral("127.0.0.1"));
    QCOMPARE(key("NoPair2"), QStringLiteral("15"));
    QCOMPARE(key("SQLDriver"), QStringLiteral("SQLite"));
    // The script has to store the path in absolute form, so that it does not depend on the
    // directory the hub is started from.
    QCOMPARE(key("SQLServerLoc"), QFileInfo(store).absoluteFilePath());
    QCOMPARE(key("SQLEnabled"), QStringLiteral("True"));
    QCOMPARE(key("MailServer"), QStringLiteral("127.0.0.1"));
    QCOMPARE(key("EmailPort"), QStringLiteral("30025"));
    QCOMPARE(key("EnableEmail"), QStringLiteral("True"));

    // The hub numbers its links in Description order; the simulator by port.
    Recordset servers;
    // Twelve servers go into two digits, where names numbered without leading zeros would sort 10
    // before 2 and break the sequence of ports checked below.
    servers.open(config.connection(), QStringLiteral("SELECT * FROM ZENTServer ORDER BY Description"), LockMode::ReadOnly);
    int i = 0;
    for (; !servers.eof(); servers.moveNext(), ++i) {
        // Row i in Description order must carry port 30001 + i, so the twelfth has 30012.
        QCOMPARE(servers.value(QStringLiteral("Port")).toString(), QString::number(30001 + i));
        QCOMPARE(servers.value(QStringLiteral("Address")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(servers.value(QStringLiteral("Active")).toString(), QStringLiteral("Y"));
        QCOMPARE(servers.value(QStringLiteral("Store")).toString(), QStringLiteral("Y"));
        QCOMPARE(servers.value(QStringLiteral("NoPair1")).toInt(), 4);
    }
    // The loop checks only the rows it meets. Without this count an empty table or a missing last
    // row would pass.
    QCOMPARE(i, 12);
    Recordset outputs;
    outputs.open(config.connection(), QStringLiteral("SELECT * FROM HubOutput ORDER BY Description"), LockMode::ReadOnly);
    int j = 0;
    for (; !outputs.eof(); outputs.moveNext(), ++j) {
        QCOMPARE(outputs.value(QStringLiteral("Port")).toString(), QString::number(30101 + j));
        QCOMPARE(outputs.value(QStringLiteral("Active")).toString(), QStringLiteral("Y"));
    }
    QCOMPARE(j, 3);
}

void TestSimWorkdir::existingFileIsLeftAlone()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // Uses the hub's own name for the database file, so the file stands exactly where the script
    // would write.
    QFile existing(QDir(temporary.path()).filePath(ConfigDatabase::fileName()));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    // Closing flushes the text to disk before the script looks at the file, and lets the same
    // object be opened again for reading.
    existing.close();
    QByteArray errors;
    // The exit code must be 1 and not merely nonzero, which keeps a refusal apart from the -1 of a
    // script that crashed or hung.
    QCOMPARE(runScript({temporary.path()}, &errors), 1);
    QVERIFY(errors.contains("left as it is"));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArrayLiteral("mine"));
}

QTEST_GUILESS_MAIN(TestSimWorkdir)
#include "TestSimWorkdir.moc"
