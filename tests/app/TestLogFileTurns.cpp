// The log file as the hub writes it a loop turn at a time: for one run with
// records from two links, a forward, a notification, a release and a store
// failure, its bytes are the lines the hub wrote (the headless echo, which
// takes every line whether or not the file does), in order, none lost or
// doubled across the turns and the 64 KiB limit; a file removed from outside
// mid-run keeps what it had, gets nothing more and is not made again.

#include "LoopbackHub.h"
#include "util/FileBytes.h"
#include "util/FlushTurn.h"

#include <QtTest>

#include <cstdio>

#include <unistd.h>

namespace {

const QString DepotA = QStringLiteral("Depot A");
const QString DepotB = QStringLiteral("Depot B");
const QString OutA = QStringLiteral("Out A");

// The echo ends each line with LF, the file with CR LF; CR LF inside a line
// (an error event's System line has one) is the same in both.
QByteArray asFileLines(const QByteArray &echo)
{
    QByteArray out;
    out.reserve(echo.size() + echo.size() / 32);
    for (qsizetype i = 0; i < echo.size(); ++i) {
        if (echo.at(i) == '\n' && (i == 0 || echo.at(i - 1) != '\r'))
            out.append('\r');
        out.append(echo.at(i));
    }
    return out;
}

} // namespace

class TestLogFileTurns : public QObject
{
    Q_OBJECT

private slots:
    void fileHoldsTheLinesOfEveryTurn_data();
    void fileHoldsTheLinesOfEveryTurn();
};

void TestLogFileTurns::fileHoldsTheLinesOfEveryTurn_data()
{
    QTest::addColumn<bool>("removedMidRun");
    QTest::newRow("file kept") << false;
    QTest::newRow("file removed mid-run") << true;
}

void TestLogFileTurns::fileHoldsTheLinesOfEveryTurn()
{
    QFETCH(bool, removedMidRun);

    LoopbackHub f;
    f.addServer(DepotA);
    f.addServer(DepotB);
    f.addOutput(OutA, true);
    f.useSqliteStore();
    // The store refuses the packets of one job.
    QVERIFY(f.files.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON ZENT000Data WHEN NEW.Field08 = "
                                        "'BAD' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"),
        {}, QStringLiteral("store.db")));
    QVERIFY(f.start());
    QVERIFY(f.connectOutput(OutA));

    std::FILE *echo = std::tmpfile();
    QVERIFY(echo);
    f.hub->setLogEcho(echo); // what came before is written out first
    LogClass &log = f.hub->parts().logs.logFile();
    const QString path = log.fileFullPath();
    const qsizetype start = readAll(path).size();
    QVERIFY(start > 0);

    f.at(0);
    QVERIFY(f.deliver(DepotA, "f0|f1|f2|f3|f4|CYY|f6|f7|J1|lonely C"));
    QVERIFY(f.deliver(DepotB, "f0|f1|f2|f3|f4|TYY|f6|f7|J1|its T"));
    QVERIFY(f.deliver(DepotB, "f0|f1|f2|f3|f4|TNN|f6|f7|BAD|refused"));
    f.at(3);
    f.rulesTick(); // J1's C goes to Out A
    LoopbackHub::settle();
    QTRY_COMPARE(f.clients.at(OutA)->records().size(), 1);

    // Removed between turns, so what the file had is known exactly; a link
    // keeps its content to look at.
    const QString kept = path + QStringLiteral(".kept");
    qsizetype echoAtRemoval = -1;
    if (removedMidRun) {
        flushTurn();
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
        QVERIFY(QFile::remove(path));
        echoAtRemoval = readStream(echo).size();
        std::fseek(echo, 0, SEEK_END);
    }

    // More than the pending limit (64 KiB) in one turn: 3000 lines of over
    // 40 bytes. A fixed count, so a limit far off fails rather than runs long.
    const int burst = 3000;
    QCOMPARE(LogClass::PendingLimit, 64 * 1024);
    for (int i = 0; i < burst; ++i)
        f.hub->parts().logs.logSystem(QStringLiteral("System: burst line %1").arg(i, 5, 10, QLatin1Char('0')));

    f.at(LoopbackHub::NoPair2 + 1);
    f.rulesTick(); // J1 judged (no R: notification 2) and released; BAD released, its store fails
    LoopbackHub::settle();
    QCOMPARE(f.waiting(), 0);
    flushTurn();

    f.hub->setLogEcho(nullptr);
    const QByteArray echoed = readStream(echo);
    std::fclose(echo);
    const QString text = QString::fromUtf8(echoed);
    // The run's own lines are there, each once.
    QCOMPARE(
        text.count(QStringLiteral("\tOutputs\tSystem: Send data to Out A  f0|f1|f2|f3|f4|CYY|f6|f7|J1|lonely C\n")), 1);
    QCOMPARE(text.count(QStringLiteral("\tRules\tSystem: Removing ")), 3);
    QCOMPARE(text.count(QStringLiteral("\tNotify\tNo R packet received for a paired call")), 1);
    QVERIFY(text.contains(QStringLiteral(" IMD: SQL Error in string ")));
    qsizetype at = 0;
    for (int i = 0; i < burst; ++i) {
        const QString line = QStringLiteral("\tSystem\tSystem: burst line %1\n").arg(i, 5, 10, QLatin1Char('0'));
        const qsizetype next = text.indexOf(line, at);
        QVERIFY2(next >= at, qPrintable(line));
        QCOMPARE(text.indexOf(line, next + 1), -1);
        at = next;
    }

    if (!removedMidRun) {
        QCOMPARE(readAll(path).mid(start), asFileLines(echoed));
        return;
    }
    // The lines up to the removal, and nothing after; no new file of the name.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readAll(kept).mid(start), asFileLines(echoed.left(echoAtRemoval)));
    QVERIFY(echoed.size() > echoAtRemoval + burst * 30);
    QVERIFY(!log.addLog(QStringLiteral("lost")));
    flushTurn();
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestLogFileTurns)
#include "TestLogFileTurns.moc"
