/*
 * Tests the log lists of the window against the hub's log channels, and the info box that shows a
 * line in full. The tests that cover each channel share the rows of channels_data(), and
 * channelRow() turns a row's name into the functions that fetch and write that channel. A message
 * goes into the channel first and reaches the list after a flushTurn() or a log tick. Pauses are
 * measured on the fixture's clock, which the tests move by hand before they call the tick
 * themselves.
 */
#include "WindowFixture.h"

#include "console/ConfigPage.h"
#include "console/LogListView.h"
#include "log/LogChannel.h"
#include "operator/InfoBox.h"
#include "util/FlushTurn.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

namespace {

using ChannelOf = std::function<LogChannel &(LogChannels &)>;
using WriteTo = std::function<void(LogChannels &, const QString &)>;

// Both functions take the LogChannels as an argument and keep no reference, so a row is not tied
// to one fixture.
struct ChannelRow
{
    ChannelOf channel;
    WriteTo write;
};

// A name other than the first three gives the Notify channel. The lambdas spell out LogChannel &
// as their return type, because a deduced type would drop the reference and return by value.
ChannelRow channelRow(const QString &name)
{
    if (name == QStringLiteral("System"))
        return { [](LogChannels &l) -> LogChannel & { return l.system(); },
            [](LogChannels &l, const QString &m) { l.logSystem(m); } };
    if (name == QStringLiteral("Servers"))
        return { [](LogChannels &l) -> LogChannel & { return l.servers(); },
            [](LogChannels &l, const QString &m) { l.logServers(m); } };
    if (name == QStringLiteral("Outputs"))
        return { [](LogChannels &l) -> LogChannel & { return l.outputs(); },
            [](LogChannels &l, const QString &m) { l.logOutputs(m); } };
    return { [](LogChannels &l) -> LogChannel & { return l.notify(); },
        [](LogChannels &l, const QString &m) { l.logNotify(m); } };
}

// Flushes first, so that lines just written are in the list. An empty list gives an empty string,
// which fails the caller's comparison instead of reading a missing item.
QString topLine(const QListWidget *list)
{
    flushTurn();
    return list->count() > 0 ? list->item(0)->text() : QString();
}

// A negative row clicks near the top left corner, for lists that have no item to aim at. The event
// goes to the viewport, because that is where an item view receives its mouse events.
void doubleClick(QListWidget *list, int row)
{
    const QPoint at = row < 0 ? QPoint(5, 5) : list->visualItemRect(list->item(row)).center();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

}

class TestLogViews : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test does not run a slot ending in _data as a test. It looks one up by the test's name,
    // so each test that uses these rows has a small slot forwarding here.
    void channels_data();
    void listShowsChannelNewestFirst_data() { channels_data(); }
    void listShowsChannelNewestFirst();
    void pauseAndCont_data() { channels_data(); }
    void pauseAndCont();
    void pauseEndsByItselfAtTheLogTick_data() { channels_data(); }
    void pauseEndsByItselfAtTheLogTick();
    void listKeepsAtMostThousandLines();
    void doubleClickOpensLineInFull_data() { channels_data(); }
    void doubleClickOpensLineInFull();
    void doubleClickInEmptyListShowsEmptyBox();
    void infoBoxShowsReportsOfTheHub();
    void listFonts();
};

// A test fetches just the columns it needs. The page is cast to int because the type of a streamed
// value has to match its column.
void TestLogViews::channels_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::newRow("System") << QStringLiteral("System") << QStringLiteral("lstLogErrors")
                            << QStringLiteral("cmdErrorPause") << static_cast<int>(MainWindow::SystemLogTab);
    QTest::newRow("Servers") << QStringLiteral("Servers") << QStringLiteral("lstLogServers")
                             << QStringLiteral("cmdServerPause") << static_cast<int>(MainWindow::ServersTab);
    QTest::newRow("Outputs") << QStringLiteral("Outputs") << QStringLiteral("lstLogOutputs")
                             << QStringLiteral("cmdOutputPause") << static_cast<int>(MainWindow::OutputsTab);
    QTest::newRow("Notify") << QStringLiteral("Notify") << QStringLiteral("lstLogNotify")
                            << QStringLiteral("cmdNotifyPause") << static_cast<int>(MainWindow::NotifyLogTab);
}

void TestLogViews::listShowsChannelNewestFirst()
{
    QFETCH(QString, channel);
    QFETCH(QString, list);
    WindowFixture f;
    QVERIFY(f.start());
    const ChannelRow row = channelRow(channel);
    auto *view = f.control<QListWidget>(list);
    // Start-up's own lines are already there.
    QCOMPARE(view->count(), row.channel(f.hub->parts().logs).lines().size());
    // The list must not be empty, so that the new lines are seen to go above existing ones.
    QVERIFY(view->count() > 0);
    row.write(f.hub->parts().logs, QStringLiteral("first"));
    row.write(f.hub->parts().logs, QStringLiteral("second"));
    // The two blanks before the text make sure that the whole message is matched, not just its
    // last word.
    QVERIFY2(topLine(view).endsWith(QStringLiteral("  second")), qPrintable(topLine(view)));
    QVERIFY(view->item(1)->text().endsWith(QStringLiteral("  first")));
    // The selection stays on the newest line when lines are added at the top.
    QCOMPARE(view->currentRow(), 0);
    QStringList shown;
    for (int i = 0; i < view->count(); ++i)
        shown << view->item(i)->text();
    QCOMPARE(shown, row.channel(f.hub->parts().logs).lines());
}

void TestLogViews::pauseAndCont()
{
    QFETCH(QString, channel);
    QFETCH(QString, list);
    QFETCH(QString, button);
    QFETCH(int, page);
    WindowFixture f;
    QVERIFY(f.start());
    // The page has to be in front, or the button would not be visible to the check and the click
    // below.
    f.tabs()->setCurrentIndex(page);
    const ChannelRow row = channelRow(channel);
    LogChannel &logChannel = row.channel(f.hub->parts().logs);
    auto *pause = f.control<QPushButton>(button);
    auto *view = f.control<QListWidget>(list);
    QVERIFY(pause->isVisible());

    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(pause->text(), QStringLiteral("Cont"));
    QVERIFY(logChannel.isPaused());
    // The clock stands still between calls, so the end of the pause can be compared exactly.
    QCOMPARE(logChannel.pauseUntil(), f.clock.now().addSecs(30));

    // The list stands still while paused.
    const int before = view->count();
    row.write(f.hub->parts().logs, QStringLiteral("while paused"));
    // Even a log tick adds nothing during the pause; the line waits in the channel.
    f.hub->parts().timers.logTick();
    QCOMPARE(view->count(), before);

    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    QVERIFY(!logChannel.isPaused());
    // Cont leaves PauseUntil as it was; the queued line flows at the next showing.
    QCOMPARE(logChannel.pauseUntil(), f.clock.now().addSecs(30));
    f.hub->parts().timers.logTick();
    // Exactly one line more: the queued message was neither lost nor shown twice.
    QCOMPARE(view->count(), before + 1);
    QVERIFY(topLine(view).endsWith(QStringLiteral("  while paused")));
}

void TestLogViews::pauseEndsByItselfAtTheLogTick()
{
    QFETCH(QString, channel);
    QFETCH(QString, list);
    QFETCH(QString, button);
    WindowFixture f;
    QVERIFY(f.start());
    const ChannelRow row = channelRow(channel);
    auto *pause = f.control<QPushButton>(button);
    auto *view = f.control<QListWidget>(list);

    QTest::mouseClick(pause, Qt::LeftButton);
    // Five lines are queued to show that their order survives the pause.
    for (int i = 1; i <= 5; ++i)
        row.write(f.hub->parts().logs, QStringLiteral("queued %1").arg(i));
    // At exactly 30 seconds the pause still holds. One second later a tick ends it, and the list
    // is checked after one further tick.
    f.clock.advanceSeconds(30);
    f.hub->parts().timers.logTick();
    QCOMPARE(pause->text(), QStringLiteral("Cont"));
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.logTick();
    QCOMPARE(pause->text(), QStringLiteral("Pause"));
    f.hub->parts().timers.logTick();
    QVERIFY2(topLine(view).endsWith(QStringLiteral("  queued 5")), qPrintable(topLine(view)));
    // Newest first: queued 5 is in row 0 and queued 1 in row 4.
    QVERIFY(view->item(4)->text().endsWith(QStringLiteral("  queued 1")));
}

void TestLogViews::listKeepsAtMostThousandLines()
{
    WindowFixture f;
    QVERIFY(f.start());
    auto *view = f.control<QListWidget>(QStringLiteral("lstLogServers"));
    for (int i = 0; i < 1005; ++i)
        f.hub->parts().logs.logServers(QStringLiteral("line %1").arg(i));
    QCOMPARE(view->count(), 1000);
    QVERIFY(topLine(view).endsWith(QStringLiteral("  line 1004")));
    QVERIFY(view->item(999)->text().endsWith(QStringLiteral("  line 5")));
}

void TestLogViews::doubleClickOpensLineInFull()
{
    QFETCH(QString, channel);
    QFETCH(QString, list);
    QFETCH(int, page);
    WindowFixture f;
    QVERIFY(f.start());
    f.tabs()->setCurrentIndex(page);
    const ChannelRow row = channelRow(channel);
    // 411 characters, with a marked end, so that a text cut short would be noticed.
    const QString longLine = QStringLiteral("Event: ") + QString(400, QLatin1Char('x')) + QStringLiteral(" end");
    row.write(f.hub->parts().logs, longLine);
    // Moves the long line down to row 1, so the double-click has to open the row it hits and not
    // simply the newest.
    row.write(f.hub->parts().logs, QStringLiteral("a later line"));
    flushTurn();
    auto *view = f.control<QListWidget>(list);
    auto *frame = f.control<QGroupBox>(QStringLiteral("frmeInfoBox"));
    auto *text = f.control<QPlainTextEdit>(QStringLiteral("txbInfo"));
    QVERIFY(!frame->isVisible());

    doubleClick(view, 1);
    QVERIFY(frame->isVisible());
    QVERIFY(f.hub->parts().infoBox.isVisible());
    QCOMPARE(text->toPlainText(), view->item(1)->text());
    QVERIFY(text->toPlainText().endsWith(longLine));
    // The window and the hub's info box must agree, and both take the line as the list shows it,
    // with what stands before the message.
    QCOMPARE(f.hub->parts().infoBox.text(), view->item(1)->text());

    QTest::mouseClick(f.control(QStringLiteral("cmdDoneInfo")), Qt::LeftButton);
    QVERIFY(!frame->isVisible());
    QVERIFY(!f.hub->parts().infoBox.isVisible());
    // Closing hides the box but leaves its text in place.
    QVERIFY(text->toPlainText().endsWith(longLine));
}

void TestLogViews::doubleClickInEmptyListShowsEmptyBox()
{
    WindowFixture f;
    QVERIFY(f.start());
    // Gives the box a text first, so that finding it empty later proves that the double-click
    // replaced it.
    f.hub->parts().infoBox.setText(QStringLiteral("old text"));
    f.tabs()->setCurrentIndex(MainWindow::ConfigTab);
    // Brings the page with the shell log to the front; the visibility check confirms that index 2
    // is the right one.
    f.settingsTabs()->setCurrentIndex(2);
    auto *shellLog = f.control<QListWidget>(QStringLiteral("lstShellLog"));
    QVERIFY(shellLog->isVisible());
    QCOMPARE(shellLog->count(), 0);
    doubleClick(shellLog, -1);
    QVERIFY(f.control(QStringLiteral("frmeInfoBox"))->isVisible());
    QCOMPARE(f.control<QPlainTextEdit>(QStringLiteral("txbInfo"))->toPlainText(), QString());
}

void TestLogViews::infoBoxShowsReportsOfTheHub()
{
    WindowFixture f;
    QVERIFY(f.start());
    InfoBox &box = f.hub->parts().infoBox;
    auto *frame = f.control(QStringLiteral("frmeInfoBox"));
    box.showInfoBox(QStringLiteral("System: ignored while the StartUp grid is closed"));
    QVERIFY(!frame->isVisible());
    // From here on reports are taken. The first one must not turn up later either, which the
    // comparison of all lines at the end confirms.
    box.setStartUpEditOpen(true);
    box.showInfoBox(QStringLiteral("System: first"));
    box.showInfoBox(QStringLiteral("System: second"));
    QVERIFY(frame->isVisible());
    // Reports are added below each other, oldest first, unlike in the log lists. Empty parts are
    // skipped, so a line break at the end does not count as a line.
    const QStringList lines = f.control<QPlainTextEdit>(QStringLiteral("txbInfo"))
                                  ->toPlainText()
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines, (QStringList { QStringLiteral("System: first"), QStringLiteral("System: second") }));
}

void TestLogViews::listFonts()
{
    // start() is not called: the lists have their fonts as soon as the window exists.
    WindowFixture f;
    const bool verdana = QFontDatabase::families().contains(QStringLiteral("Verdana"));
    // The expected family depends on the machine: DejaVu Sans stands in where Verdana is not
    // installed.
    const QString family = verdana ? QStringLiteral("Verdana") : QStringLiteral("DejaVu Sans");
    for (const char *name : { "lstLogServers", "lstLogOutputs", "lstLogNotify", "lstLogErrors", "lstShellLog" }) {
        const QFont font = f.control(QString::fromLatin1(name))->font();
        QCOMPARE(font.pointSizeF(), 7.8);
        // The font really found, not a substitute for a missing one.
        QVERIFY2(
            QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0, qPrintable(QFontInfo(font).family()));
    }
}

QTEST_MAIN(TestLogViews)
#include "TestLogViews.moc"
