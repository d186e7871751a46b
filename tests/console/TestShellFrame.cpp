/*
 * Checks the Shell page in both directions: the hub's thresholds, log and command appear in its
 * controls, and typing or pressing its buttons reaches the command and the stored configuration.
 */
#include "WindowFixture.h"

#include "console/LogListView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The Shell page shows the shell command and policy and drives them.
class TestShellFrame : public QObject
{
    Q_OBJECT

private slots:
    void pageShowsTheShellState();
    void editsAndButtonsReachTheCommand();
};

void TestShellFrame::pageShowsTheShellState()
{
    WindowFixture f;
    QVERIFY(f.start());
    QCOMPARE(f.control<QLabel>(QStringLiteral("lbErrorRate"))->text(),
             QStringLiteral("Error Threshold (events/period) = 3 per 600 seconds"));
    QCOMPARE(f.control<QLabel>(QStringLiteral("lbNotifyRate"))->text(),
             QStringLiteral("Notify Threshold (events/period) = 3 per 600 seconds"));
    // The list is read after a log tick, called here by hand so that no real timer is awaited.
    f.hub->parts().timers.logTick();
    auto *log = f.control<LogListView>(QStringLiteral("lstShellLog"));
    QCOMPARE(log->count(), 1);
    QCOMPARE(log->item(0)->text(), QStringLiteral("2024-12-17 10:00:00  Shell: Command string is "));
}

void TestShellFrame::editsAndButtonsReachTheCommand()
{
    WindowFixture f;
    QVERIFY(f.start());
    auto *box = f.control<QLineEdit>(QStringLiteral("txbShell"));
    // Keys are sent one by one as if typed, and the command has to follow without Update being
    // pressed.
    QTest::keyClicks(box, QStringLiteral("/nonexistent/notify"));
    QCOMPARE(f.hub->parts().shellCommand.command(), QStringLiteral("/nonexistent/notify"));

    // The path names no program that exists, so the test command fails and the result is
    // predictable.
    QTest::mouseClick(f.control<QPushButton>(QStringLiteral("cmdTestShell")), Qt::LeftButton);
    QCOMPARE(f.control<QLabel>(QStringLiteral("lbShellResult"))->text(),
             QStringLiteral("10:00:00 Shell command result = FAILED"));
    f.hub->parts().timers.logTick();
    auto *log = f.control<LogListView>(QStringLiteral("lstShellLog"));
    QCOMPARE(log->item(0)->text(), QStringLiteral("2024-12-17 10:00:00  Shell: Command result = FAILED"));

    // Typing changed only the command in use; this button is what writes it to the startup table.
    QTest::mouseClick(f.control<QPushButton>(QStringLiteral("cmdUpdateShell")), Qt::LeftButton);
    QCOMPARE(f.hub->parts().config.getStartUp(false, QStringLiteral("NotifyShellCmd"), QString()),
             QStringLiteral("/nonexistent/notify"));
    // The opposite direction: a command set in the hub has to appear in the box.
    f.hub->parts().shellCommand.setCommand(QStringLiteral("/bin/true"));
    QCOMPARE(box->text(), QStringLiteral("/bin/true"));
}

QTEST_MAIN(TestShellFrame)
#include "TestShellFrame.moc"
