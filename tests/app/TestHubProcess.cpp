// The process around the hub, as both starts build it: where SIGINT, SIGTERM
// and SIGHUP go with a window and without one.

#include "app/HubProcess.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "log/LogChannels.h"
#include "util/ConfigFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

// Raises real signals in the test process and checks where they end up: a close request to the
// window, the end of the hub, or a reload line on the System list. A ProcessFixture writes the
// configuration file, makes its directory the current one, builds the process and then records the
// System lines, so the hub must be started after that. One test starts the hub itself and waits
// for the effect, the other leaves the start and the loop to HubProcess::exec. The metatype lets
// the run mode be a column of the data table.
Q_DECLARE_METATYPE(HubProcess::Run)

namespace {

constexpr int WaitMs = 5000;

// A configuration file with nothing to connect to, in a directory made the
// current one while the process is built, as the start does with --workdir.
class ProcessFixture
{
public:
    // The order matters: the file must exist before its rows are changed, and both the rows and
    // the current directory must be set before HubProcess is built, since it is given no
    // directory.
    explicit ProcessFixture(HubProcess::Run run)
    {
        operatorInterface.setQuiet(true);
        QString error;
        if (!ConfigFileCreator::create(files.path(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        exec(QStringLiteral("UPDATE StartUp SET Key_Data = '0' WHERE Key_Description = 'StatusPort'"));
        exec(QStringLiteral("UPDATE StartUp SET Key_Data = '127.0.0.1' WHERE Key_Description = 'OutputBindAddress'"));
        QDir::setCurrent(files.directory());
        process = std::make_unique<HubProcess>(operatorInterface, run);
        // Drops the first ten characters of the queued line, so that logged() can compare from
        // "System:" on. The hub is the context object, so the connection ends with it.
        QObject::connect(&process->hub().parts().logs.system(), &LogChannel::lineQueued, &process->hub(),
            [this](const QString &line) { systemLines.append(line.mid(10)); });
    }
    ~ProcessFixture()
    {
        // The hub goes first, while systemLines still exists: members are destroyed in reverse
        // order, so without the reset a line logged at shutdown would reach a destroyed list.
        process.reset();
        QDir::setCurrent(m_before);
    }
    void exec(const QString &sql)
    {
        if (!files.exec(sql, {}, ConfigDatabase::fileName()))
            qFatal("%s", qPrintable(files.lastError()));
    }
    bool logged(const QString &start) const
    {
        for (const QString &line : systemLines)
            if (line.startsWith(start))
                return true;
        return false;
    }

    // Taken before the constructor body changes the current directory, so the destructor can go
    // back to it.
    QString m_before = QDir::currentPath();
    ConfigFixture files;
    HeadlessOperator operatorInterface;
    std::unique_ptr<HubProcess> process;
    QStringList systemLines;
};

const QString ReloadLine = QStringLiteral("System: Reload requested (SIGHUP)");

}

class TestHubProcess : public QObject
{
    Q_OBJECT

private slots:
    void signalsOfARunningHub_data();
    void signalsOfARunningHub();
    void headlessTerminationEndsTheLoop();
};

void TestHubProcess::signalsOfARunningHub_data()
{
    QTest::addColumn<HubProcess::Run>("run");
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("closeRequested");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<bool>("reloaded");

    // With a window the window decides (its close test); SIGHUP is not a reload there.
    QTest::newRow("window SIGTERM") << HubProcess::Run::Window << SIGTERM << true << false << false;
    QTest::newRow("window SIGINT") << HubProcess::Run::Window << SIGINT << true << false << false;
    // No effect is expected here, so the test takes its last branch and just waits.
    QTest::newRow("window SIGHUP") << HubProcess::Run::Window << SIGHUP << false << false << false;
    QTest::newRow("headless SIGTERM") << HubProcess::Run::HeadlessQuiet << SIGTERM << false << true << false;
    QTest::newRow("headless SIGINT") << HubProcess::Run::HeadlessQuiet << SIGINT << false << true << false;
    QTest::newRow("headless SIGHUP") << HubProcess::Run::HeadlessQuiet << SIGHUP << false << false << true;
}

void TestHubProcess::signalsOfARunningHub()
{
    QFETCH(HubProcess::Run, run);
    QFETCH(int, signal);
    QFETCH(bool, closeRequested);
    QFETCH(bool, ended);
    QFETCH(bool, reloaded);

    ProcessFixture f(run);
    Hub &hub = f.process->hub();
    // Must exist before the signal is raised, or an early request would go uncounted.
    QSignalSpy closes(f.process.get(), &HubProcess::closeRequested);
    QVERIFY(hub.startUp());
    QCOMPARE(::raise(signal), 0);
    // Waits in the event loop for the one effect the row expects, at most 5 seconds. The row that
    // expects none waits a fixed 200 ms, to give a stray effect time to show.
    if (closeRequested)
        QVERIFY(QTest::qWaitFor([&] { return closes.count() == 1; }, WaitMs));
    else if (ended)
        QVERIFY(QTest::qWaitFor([&] { return hub.state() == Hub::State::Ended; }, WaitMs));
    else if (reloaded)
        QVERIFY(QTest::qWaitFor([&] { return f.logged(ReloadLine); }, WaitMs));
    else
        QTest::qWait(200);

    // All three effects are compared in each row, so one that should not have come fails the test
    // as well.
    QCOMPARE(closes.count(), closeRequested ? 1 : 0);
    QCOMPARE(hub.state() == Hub::State::Ended, ended);
    QCOMPARE(f.logged(ReloadLine), reloaded);
    if (hub.state() != Hub::State::Ended)
        hub.closeIgnoringEmail(QStringLiteral("System: End of the test."));
}

// The start's loop runs from the first stage to the hub's end, and returns
// its exit status.
void TestHubProcess::headlessTerminationEndsTheLoop()
{
    ProcessFixture f(HubProcess::Run::HeadlessQuiet);
    Hub &hub = f.process->hub();
    // The zero timer puts the signal in a later loop turn, after the handlers of this state change
    // have returned.
    connect(&hub, &Hub::stateChanged, &hub, [](Hub::State state) {
        if (state == Hub::State::Running)
            QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    });
    // If the signal does not end the loop, it exits with 99 after 5 seconds, so the comparison
    // with 0 fails instead of the test hanging.
    QTimer::singleShot(WaitMs, &hub, [] { QCoreApplication::exit(99); });
    QCOMPARE(f.process->exec(*QCoreApplication::instance()), 0);
    QCOMPARE(hub.state(), Hub::State::Ended);
    QVERIFY(f.logged(QStringLiteral("System: Application has a request to be terminated.")));
}

QTEST_GUILESS_MAIN(TestHubProcess)
#include "TestHubProcess.moc"
