/*
 * Checks how a schedule text becomes a list of timed events for the simulator. Each line holds a
 * time in seconds, an action and a target, and SimSchedule::parse also takes the numbers of
 * servers and clients to check the targets against. One test reads a mixed text and checks the
 * order and the values; the other puts a single bad line after a good one and expects an error
 * that names the line.
 */
#include "sim/SimSchedule.h"

#include <QTest>

Q_DECLARE_METATYPE(ScheduledEvent::Action)

class TestSimSchedule : public QObject
{
    Q_OBJECT
private slots:
    void readsItsOwnActionsInTimeOrder();
    void refused_data();
    void refused();
};

void TestSimSchedule::readsItsOwnActionsInTimeOrder()
{
    const QString text = QStringLiteral("# a comment line\n"
                                        "12.5 drop-client 21   # the last client\n"
                                        "\n"
                                        "10 store-down\n"
                                        "3 burst 200\n"
                                        "12.5 drop-server 1\n"
                                        "20 smtp-up\n");
    QList<ScheduledEvent> events;
    QString error;
    QVERIFY2(SimSchedule::parse(text, 51, 21, &events, &error), qPrintable(error));
    // Four lines hold actions of the simulator's own, but only three appear before the check of
    // targets matters: the store-down and smtp-up lines are skipped without an error, as are the
    // comment and the empty line.
    QCOMPARE(events.size(), 3);
    // Seconds become milliseconds, so 3 gives 3000 and 12.5 gives 12500. The burst comes last of
    // the three in the text but first in the list.
    QCOMPARE(events.at(0).atMs, 3000);
    QCOMPARE(events.at(0).action, ScheduledEvent::Action::Burst);
    QCOMPARE(events.at(0).target, 200);
    // Equal times keep the file's order.
    QCOMPARE(events.at(1).atMs, 12500);
    QCOMPARE(events.at(1).action, ScheduledEvent::Action::DropClient);
    QCOMPARE(events.at(1).target, 21);
    QCOMPARE(events.at(2).action, ScheduledEvent::Action::DropServer);
    QCOMPARE(events.at(2).target, 1);
}

void TestSimSchedule::refused_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("no time") << QStringLiteral("soon drop-server 1");
    QTest::newRow("negative time") << QStringLiteral("-1 drop-server 1");
    QTest::newRow("no action") << QStringLiteral("5");
    QTest::newRow("no target") << QStringLiteral("5 drop-client");
    // Targets count from 1, and refused() passes 3 servers and 2 clients: server 4 is one past the
    // end, and client 0 below is one before the start.
    QTest::newRow("server past the last") << QStringLiteral("5 drop-server 4");
    QTest::newRow("client 0") << QStringLiteral("5 drop-client 0");
    QTest::newRow("target not a number") << QStringLiteral("5 burst many");
    QTest::newRow("a word too many") << QStringLiteral("5 drop-server 1 2");
}

void TestSimSchedule::refused()
{
    QFETCH(QString, line);
    // The list starts with one event, so a parse that emptied it on failure would be noticed.
    QList<ScheduledEvent> events { ScheduledEvent {} };
    QString error;
    QVERIFY(!SimSchedule::parse(QStringLiteral("1 burst 5\n") + line + QLatin1Char('\n'), 3, 2, &events, &error));
    QVERIFY2(error.startsWith(QStringLiteral("line 2: ")), qPrintable(error));
    QCOMPARE(events.size(), 1); // left as it was
}

QTEST_GUILESS_MAIN(TestSimSchedule)
#include "TestSimSchedule.moc"
