/*
 * Runs the service executable as a child process and checks its life from start to SIGTERM. Both
 * tests first run it with --init-config in a fresh temporary directory, then start it on that same
 * directory. One test binds a datagram socket, passes its path in NOTIFY_SOCKET and follows the
 * states that arrive; the other removes that variable and takes a log file as the sign of
 * start-up. Both end with SIGTERM and expect exit code 0.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString serviceBinary()
{
    return qEnvironmentVariable("ZENTHUBD_BIN");
}

// The service manager's end of NOTIFY_SOCKET: a datagram socket that keeps
// every state message the hub sends.
class NotifySocket
{
public:
    explicit NotifySocket(const QString &path)
        : m_path(path)
    {
        // Non-blocking, so that states() can empty the queue and return instead of hanging when no
        // message waits.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // Copies at most one byte less than sun_path holds; the zeroed address then still ends the
        // name with a null byte.
        std::memcpy(address.sun_path, name.constData(), qMin<size_t>(name.size(), sizeof address.sun_path - 1));
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // bind() created a file at this path, and closing the descriptor does not remove it.
        QFile::remove(m_path);
    }
    bool bound() const { return m_bound; }

    // Every message so far, one state per line.
    QStringList states()
    {
        char buffer[4096];
        for (;;) {
            // Each call takes one whole datagram; an empty queue gives -1 and ends the loop.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // A datagram "READY=1\nSTATUS=up" adds two entries. They pile up in the member because
            // a received datagram is gone from the socket, while the tests search the history
            // repeatedly.
            m_states += QString::fromUtf8(buffer, static_cast<int>(n)).split(QChar(u'\n'), Qt::SkipEmptyParts);
        }
        return m_states;
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_states;
};

}

// The service executable as its unit starts it: no widget code, ready and
// alive reported to the service manager, an orderly stop on SIGTERM.
class TestServiceRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reportsReadyAliveAndStopping();
    void staysSilentWithoutServiceManager();
};

void TestServiceRun::initTestCase()
{
    // A skip here skips every test of the class.
    if (serviceBinary().isEmpty())
        QSKIP("ZENTHUBD_BIN is not set: run through ctest");
    QVERIFY2(QFile::exists(serviceBinary()), qPrintable(serviceBinary()));
}

void TestServiceRun::reportsReadyAliveAndStopping()
{
    QTemporaryDir dir;
    QCOMPARE(QProcess::execute(serviceBinary(), {QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}),
             0);
    // Bound before the hub starts, so that its first message already has a receiver.
    NotifySocket manager(dir.filePath(QStringLiteral("notify.sock")));
    QVERIFY(manager.bound());

    QProcess hub;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), dir.filePath(QStringLiteral("notify.sock")));
    environment.remove(QStringLiteral("DISPLAY"));
    hub.setProcessEnvironment(environment);
    hub.start(serviceBinary(), {QStringLiteral("--headless"), QStringLiteral("--workdir"), dir.path()});
    QVERIFY(hub.waitForStarted(10000));

    QTRY_VERIFY_WITH_TIMEOUT(manager.states().contains(QStringLiteral("READY=1")), 20000);
    // The system tick pings once a second after the last start-up stage.
    QTRY_VERIFY_WITH_TIMEOUT(manager.states().contains(QStringLiteral("WATCHDOG=1")), 20000);
    // indexOf() finds the first occurrence; the two waits above rule out -1 for either state.
    QVERIFY(manager.states().indexOf(QStringLiteral("READY=1"))
            < manager.states().indexOf(QStringLiteral("WATCHDOG=1")));

    ::kill(static_cast<pid_t>(hub.processId()), SIGTERM);
    QVERIFY(hub.waitForFinished(20000));
    // A process killed by an unhandled SIGTERM would report CrashExit.
    QCOMPARE(hub.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hub.exitCode(), 0);
    // Still readable after the exit, since sent datagrams stay queued in the receiving socket.
    QVERIFY(manager.states().contains(QStringLiteral("STOPPING=1")));
}

void TestServiceRun::staysSilentWithoutServiceManager()
{
    QTemporaryDir dir;
    QCOMPARE(QProcess::execute(serviceBinary(), {QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config")}),
             0);
    QProcess hub;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The test run itself may have inherited the variable from a service manager.
    environment.remove(QStringLiteral("NOTIFY_SOCKET"));
    // Even with a display the service executable has no window to open.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":99"));
    hub.setProcessEnvironment(environment);
    hub.start(serviceBinary(), {QStringLiteral("--workdir"), dir.path()});
    QVERIFY(hub.waitForStarted(10000));
    const QString logPath = dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(logPath), 20000);
    ::kill(static_cast<pid_t>(hub.processId()), SIGTERM);
    QVERIFY(hub.waitForFinished(20000));
    QCOMPARE(hub.exitCode(), 0);
    QVERIFY(!hub.readAllStandardError().contains("display"));
}

QTEST_GUILESS_MAIN(TestServiceRun)
#include "TestServiceRun.moc"
