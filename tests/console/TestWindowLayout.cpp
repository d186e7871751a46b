/*
 * Checks how the main window lays out its tab pages, with sizes given in twips and compared in
 * pixels, at 15 twips to the pixel. A resize moves the tab set at once but only the selected
 * page's controls; another page catches up when it is selected. The window's size also passes to
 * the hub, which stores it at shut-down and sizes the window from it at start. The last test takes
 * the window below the height the layout needs.
 */
#include "WindowFixture.h"

#include "console/Twips.h"

namespace {

QRect pixels(const QRect &twips)
{
    return Twips::toPixels(TwipRect{twips.x(), twips.y(), twips.width(), twips.height()});
}

void resizeTo(WindowFixture &f, const QSize &size)
{
    // A shown window may take its new size only after some turns of the event loop, so the check
    // waits for it.
    f.window->resize(size);
    QTRY_COMPARE(f.window->size(), size);
}

// Each control of a page, laid out for the window's size (twips).
using Expected = QList<QPair<QString, QRect>>;

}

class TestWindowLayout : public QObject
{
    Q_OBJECT

private slots:
    void selectedPageFollowsTheWindow_data();
    void selectedPageFollowsTheWindow();
    void otherPagesWaitForTheirSelection();
    void minimisedWindowKeepsItsLayout();
    void sizeReachesTheHubInTwips();
    void hubSizeSizesTheWindow();
    void tinyWindowGivesEmptyTabSet();
};

// A window of 1000 by 800 pixels is 15000 by 12000 twips: the tab set is
// 14750 by 11100 at top 0.
void TestWindowLayout::selectedPageFollowsTheWindow_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<Expected>("expected");
    const auto at = [](const char *name, int left, int top, int width, int height) {
        return qMakePair(QString::fromLatin1(name), QRect(left, top, width, height));
    };
    // The tab set is 250 narrower and 900 lower than the window. Grids and lists are 14450 wide,
    // 300 less than the tab set's 14750; the server log ends at 7000 + 4000 = 11000, 100 above its
    // bottom.
    QTest::newRow("ZENTServers") << 0
                                 << Expected{at("dgServers", 192, 816, 14450, 6000),
                                             at("lstLogServers", 192, 7000, 14450, 4000),
                                             at("frmZENTServerInfo", 600, 7100, 9804, 2250)};
    QTest::newRow("Hub Outputs") << 1
                                 << Expected{at("dgOutputs", 192, 816, 14450, 1500),
                                             at("lstLogOutputs", 192, 2500, 14450, 8600),
                                             at("frmOutputError", 480, 2640, 9804, 2745)};
    QTest::newRow("Notify Log") << 2 << Expected{at("lstLogNotify", 192, 432, 14450, 10600)};
    QTest::newRow("Config") << 3 << Expected{at("SSTab2", 144, 528, 9900, 6828)};
    QTest::newRow("System Log") << 4 << Expected{at("lstLogErrors", 192, 432, 14450, 10600)};
    // The grids are stacked: the outputs end at 3475 + 1500 = 4975, where the servers begin, and
    // those end at 4975 + 5925 = 10900, 200 short of the tab set's 11100.
    QTest::newRow("Status") << 5
                            << Expected{at("fgdPairing", 144, 768, 14450, 2675),
                                        at("fgdOutputs", 144, 3475, 14450, 1500),
                                        at("fgdServers", 144, 4975, 14450, 5925)};
}

void TestWindowLayout::selectedPageFollowsTheWindow()
{
    QFETCH(int, page);
    QFETCH(Expected, expected);
    WindowFixture f;
    // The page is selected before the resize, so that it is the one the resize lays out.
    f.tabs()->setCurrentIndex(page);
    resizeTo(f, QSize(1000, 800));
    QCOMPARE(f.tabs()->geometry(), pixels(QRect(0, 0, 14750, 11100)));
    for (const auto &[name, twips] : expected)
        QCOMPARE(f.control(name)->geometry(), pixels(twips));
}

void TestWindowLayout::otherPagesWaitForTheirSelection()
{
    WindowFixture f;
    QWidget *grid = f.control(QStringLiteral("dgServers"));
    QWidget *notify = f.control(QStringLiteral("lstLogNotify"));
    // Config holds neither of the two controls, so both are on pages that must wait.
    f.tabs()->setCurrentIndex(MainWindow::ConfigTab);
    const QRect gridBefore = grid->geometry();
    const QRect notifyBefore = notify->geometry();
    resizeTo(f, QSize(1000, 800));
    // Only the tab set follows while Config is selected.
    QCOMPARE(f.tabs()->geometry(), pixels(QRect(0, 0, 14750, 11100)));
    QCOMPARE(grid->geometry(), gridBefore);
    QCOMPARE(notify->geometry(), notifyBefore);
    // Selecting a page lays it out for the size that now holds.
    f.tabs()->setCurrentIndex(MainWindow::NotifyLogTab);
    QCOMPARE(notify->geometry(), pixels(QRect(192, 432, 14450, 10600)));
    // Laying out one page must leave the others alone: the servers grid still has its old size.
    QCOMPARE(grid->geometry(), gridBefore);
    f.tabs()->setCurrentIndex(MainWindow::ServersTab);
    QCOMPARE(grid->geometry(), pixels(QRect(192, 816, 14450, 6000)));
}

void TestWindowLayout::minimisedWindowKeepsItsLayout()
{
    WindowFixture f;
    QVERIFY(f.start());
    resizeTo(f, QSize(1000, 800));
    const QRect tabs = f.tabs()->geometry();
    const QRect list = f.control(QStringLiteral("lstLogServers"))->geometry();
    f.window->showMinimized();
    QTRY_VERIFY(f.window->isMinimized());
    // Called directly, since minimising need not bring a resize. Neither the controls nor the size
    // the hub holds may change: 1000 by 800 pixels stay 15000 by 12000 twips.
    f.window->resizeForm();
    QCOMPARE(f.tabs()->geometry(), tabs);
    QCOMPARE(f.control(QStringLiteral("lstLogServers"))->geometry(), list);
    QCOMPARE(f.hub->windowWidth(), 15000);
    QCOMPARE(f.hub->windowHeight(), 12000);
    // Restored, the selected page is laid out again for the size it has.
    f.window->showNormal();
    QTRY_VERIFY(!f.window->isMinimized());
    QCOMPARE(f.tabs()->geometry(), tabs);
    QCOMPARE(f.control(QStringLiteral("lstLogServers"))->geometry(), list);
}

void TestWindowLayout::sizeReachesTheHubInTwips()
{
    WindowFixture f;
    QVERIFY(f.start());
    resizeTo(f, QSize(900, 700));
    // 900 x 15 = 13500 and 700 x 15 = 10500.
    QCOMPARE(f.hub->windowWidth(), 13500);
    QCOMPARE(f.hub->windowHeight(), 10500);
    // Shut-down stores what the window last had.
    QVERIFY(f.hub->requestClose());
    // Read back through a second database object, so the values come from the file and not from
    // the hub's memory. The empty default makes a missing key fail the comparison.
    ConfigDatabase config(f.dir.path());
    QCOMPARE(config.openConfigDatabase(), ConfigState::Open);
    QCOMPARE(config.getStartUp(false, QStringLiteral("WindowWidth"), QString()), QStringLiteral("13500"));
    QCOMPARE(config.getStartUp(false, QStringLiteral("WindowHeight"), QString()), QStringLiteral("10500"));
}

void TestWindowLayout::hubSizeSizesTheWindow()
{
    WindowFixture f;
    {
        // The size is written and the file closed before the start, which is when the hub takes it
        // over.
        ConfigDatabase config(f.dir.path());
        QCOMPARE(config.openConfigDatabase(), ConfigState::Open);
        config.setStartUp(QStringLiteral("WindowWidth"), QStringLiteral("12000"));
        config.setStartUp(QStringLiteral("WindowHeight"), QStringLiteral("9007"));
        config.closeConfigDatabase();
    }
    QVERIFY(f.start());
    // 12000 / 15 is exactly 800, but 9007 / 15 lies between 600 and 601. Whole pixels would turn
    // back into 9000 or 9015, so a hub that took the window's size back would lose the stored
    // 9007.
    QTRY_COMPARE(f.window->size(), QSize(800, Twips::toPixels(9007)));
    // A stored size that the pixels cannot show exactly stays as stored.
    QCOMPARE(f.hub->windowHeight(), 9007);
    // The tab set follows the height the window really has, not the stored one.
    QCOMPARE(f.tabs()->height(), Twips::toPixels(Twips::fromPixels(f.window->height()) - 900));
}

void TestWindowLayout::tinyWindowGivesEmptyTabSet()
{
    WindowFixture f;
    // Lowered first, as the window's own minimum could otherwise stop the resize.
    f.window->setMinimumSize(1, 1);
    // 50 pixels are 750 twips, and less 900 that is -150: the height must stop at 0 instead of
    // going negative.
    resizeTo(f, QSize(300, 50));
    QCOMPARE(f.tabs()->height(), 0);
    QCOMPARE(f.control(QStringLiteral("dgServers"))->height(), 0);
}

// Widgets need a QApplication, so the guiless main of the configuration tests would not do here.
QTEST_MAIN(TestWindowLayout)
#include "TestWindowLayout.moc"
