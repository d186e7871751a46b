// A hub that crashes keeps the lines of the turn it crashed in: on a fatal
// signal the log file (and its echo) gets them and a last line naming the
// signal, and the process still ends by that signal. A forked copy of a
// running hub logs lines and then faults for real; the hub binary itself is
// killed with SIGABRT from outside.

#include "LoopbackHub.h"
#include "util/FileBytes.h"
#include "log/FatalSignalLog.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each signal the way a fault makes it, not by raise(); the undefined
// behaviour sanitizer would stop the null write and the division first.
[[noreturn]] __attribute__((no_sanitize("undefined"))) void fault(int number, const QString &dir)
{
    switch (number) {
    case SIGSEGV: {
        volatile int *nowhere = nullptr;
        *nowhere = 1;
        break;
    }
    case SIGFPE: {
        // Not 1 / x, which the compiler makes a comparison.
        volatile int dividend = 7;
        volatile int zero = 0;
        volatile int quotient = dividend / zero;
        static_cast<void>(quotient);
        break;
    }
    case SIGILL:
        __builtin_trap();
    case SIGBUS: {
        // A mapped page past the end of its file.
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/mapped"));
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0 && ::ftruncate(fd, 4096) == 0) {
            auto *page = static_cast<volatile char *>(::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            if (page != MAP_FAILED && ::ftruncate(fd, 0) == 0)
                page[0] = 1;
        }
        break;
    }
    case SIGABRT:
        std::abort();
    }
    ::_exit(99);
}

} // namespace

class TestCrashLines : public QObject
{
    Q_OBJECT

private slots:
    void faultWritesTheTurnsLines_data();
    void faultWritesTheTurnsLines();
    void hubKilledBySignal_data();
    void hubKilledBySignal();
};

void TestCrashLines::faultWritesTheTurnsLines_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGSEGV") << int(SIGSEGV) << QStringLiteral("SIGSEGV");
    QTest::newRow("SIGBUS") << int(SIGBUS) << QStringLiteral("SIGBUS");
    QTest::newRow("SIGFPE") << int(SIGFPE) << QStringLiteral("SIGFPE");
    QTest::newRow("SIGILL") << int(SIGILL) << QStringLiteral("SIGILL");
    QTest::newRow("SIGABRT") << int(SIGABRT) << QStringLiteral("SIGABRT");
}

void TestCrashLines::faultWritesTheTurnsLines()
{
    QFETCH(int, number);
    QFETCH(QString, name);

    LoopbackHub f;
    f.addServer(QStringLiteral("DEPOT"));
    QVERIFY(f.start());
    std::FILE *echo = std::tmpfile();
    QVERIFY(echo);
    f.hub->setLogEcho(echo);
    LogChannels &logs = f.hub->parts().logs;
    const QString path = logs.logFile().fileFullPath();
    flushTurn();
    const qsizetype before = readAll(path).size();
    const qsizetype echoBefore = readStream(echo).size();

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        // The test framework's and a sanitizer's handlers are not the hub's:
        // the signal's default action follows.
        for (const int handled : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
            std::signal(handled, SIG_DFL);
        FatalSignalLog lastWords(logs.logFile());
        for (int i = 1; i <= 3; ++i)
            logs.logSystem(QStringLiteral("System: line %1 of the last turn").arg(i));
        fault(number, f.files.directory());
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), number);

    const QString stamp = f.clock.dateTimeText() + QStringLiteral("\t");
    QString expected;
    for (int i = 1; i <= 3; ++i)
        expected += stamp + QStringLiteral("System\tSystem: line %1 of the last turn\r\n").arg(i);
    expected += stamp + QStringLiteral("System\tSystem: Hub ended by signal %1 (%2)\r\n").arg(number).arg(name);
    QCOMPARE(QString::fromUtf8(readAll(path).mid(before)), expected);
    f.hub->setLogEcho(nullptr);
    QCOMPARE(QString::fromUtf8(readStream(echo).mid(echoBefore)), QString(expected).remove(QLatin1Char('\r')));
    std::fclose(echo);
}

void TestCrashLines::hubKilledBySignal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("headless") << QStringList { QStringLiteral("--headless"), QStringLiteral("--quiet") };
    QTest::newRow("window") << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen") };
}

// The hub's own binaries install it, windowed and headless.
void TestCrashLines::hubKilledBySignal()
{
    QFETCH(QStringList, arguments);
    const QString binary = qEnvironmentVariable("ZENTHUB_BIN");
    if (binary.isEmpty())
        QSKIP("ZENTHUB_BIN is not set: run through ctest");
    QTemporaryDir dir;
    QProcess init;
    init.start(binary, { QStringLiteral("--workdir"), dir.path(), QStringLiteral("--init-config") });
    QVERIFY(init.waitForFinished(30000));
    QCOMPARE(init.exitCode(), 0);

    QProcess hub;
    hub.setWorkingDirectory(dir.path());
    hub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // No core file from the test.
    hub.setChildProcessModifier([] {
        const rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    hub.start(binary, arguments);
    QVERIFY(hub.waitForStarted(10000));
    const QString logPath = dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb"));
    QTRY_VERIFY_WITH_TIMEOUT(readAll(logPath).contains("Notify Log intialised"), 20000);

    ::kill(static_cast<pid_t>(hub.processId()), SIGABRT);
    QVERIFY(hub.waitForFinished(20000));
    QCOMPARE(hub.exitStatus(), QProcess::CrashExit);
    const QList<QByteArray> lines = readAll(logPath).split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY2(lines.at(lines.size() - 2).endsWith("\tSystem\tSystem: Hub ended by signal 6 (SIGABRT)\r"),
        lines.at(lines.size() - 2).constData());
    QVERIFY(lines.last().isEmpty());
}

QTEST_GUILESS_MAIN(TestCrashLines)
#include "TestCrashLines.moc"
