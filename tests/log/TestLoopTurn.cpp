// A loop turn's gathered work: done once however often it was asked for, in
// the order asked, by the event loop itself between turns.

#include "base/Clock.h"
#include "base/LoopTurn.h"
#include "log/LogClass.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestLoopTurn : public QObject
{
    Q_OBJECT

private slots:
    void stepsRunOnceInMarkingOrder();
    void theLoopWritesTheLogFileBetweenTurns();
};

void TestLoopTurn::stepsRunOnceInMarkingOrder()
{
    QStringList ran;
    TurnStep second([&] { ran << QStringLiteral("second"); });
    auto gone = std::make_unique<TurnStep>([&] { ran << QStringLiteral("gone"); });
    TurnStep unmarked([&] { ran << QStringLiteral("unmarked"); });
    std::unique_ptr<TurnStep> late;
    TurnStep first([&] {
        ran << QStringLiteral("first");
        late->mark(); // marked while the steps run: runs in the same finish
    });
    late = std::make_unique<TurnStep>([&] { ran << QStringLiteral("late"); });

    first.mark();
    second.mark();
    gone->mark();
    unmarked.mark();
    first.mark();
    second.mark();
    unmarked.unmark();
    gone.reset();
    QVERIFY(first.isMarked());
    LoopTurn::finish();
    QCOMPARE(ran, (QStringList { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("late") }));
    QVERIFY(!first.isMarked());
    LoopTurn::finish();
    QCOMPARE(ran.size(), 3);
}

void TestLoopTurn::theLoopWritesTheLogFileBetweenTurns()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ManualClock clock(QDateTime(QDate(2024, 2, 3), QTime(14, 5, 9)));
    LogClass log(clock);
    log.setShowDate(false);
    log.setShowTime(false);
    log.setShowIdent(false);
    QVERIFY(log.connect(dir.path(), QStringLiteral("HUB")));
    const QString path = log.fileFullPath();
    const qint64 header = QFileInfo(path).size();

    // Lines of one handler wait for the turn's end, then go out together.
    QEventLoop loop;
    qint64 sizeInHandler = -1;
    QTimer::singleShot(0, &loop, [&] {
        log.addLog(QStringLiteral("one"));
        log.addLog(QStringLiteral("two"));
        sizeInHandler = QFileInfo(path).size();
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
    });
    loop.exec();
    QCOMPARE(sizeInHandler, header);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), header + 10);
    QVERIFY(bytes.endsWith("Logged Message\r\none\r\ntwo\r\n"));
}

QTEST_GUILESS_MAIN(TestLoopTurn)
#include "TestLoopTurn.moc"
