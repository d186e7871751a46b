/*
 * Opens the console's main window through a WindowFixture and checks its controls, captions,
 * places, menus and closing rules. Test methods build a fresh fixture, so no state passes from one
 * to the next. Those that need a running hub call f.start() first, after any change to its
 * surroundings such as the email check or a removed database; the others look at the window as
 * construction left it. Controls are reached by object name, and results are read both from the
 * widgets and from the hub's parts, so a widget that falls out of step with the hub shows up.
 */
#include "WindowFixture.h"

#include "console/ConfigPage.h"
#include "console/ConsoleTexts.h"
#include "console/StartUpWarning.h"
#include "console/Twips.h"
#include "util/FlushTurn.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

namespace {

// Tries the widget classes one after another and returns the text of the first that fits, so a
// table row can hold one expected string whatever the control is.
QString textOf(const QWidget *control)
{
    // QPushButton and QCheckBox both derive from QAbstractButton, so this one cast serves Edit,
    // Pause and the check boxes alike.
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->text();
    if (auto *label = qobject_cast<const QLabel *>(control))
        return label->text();
    if (auto *line = qobject_cast<const QLineEdit *>(control))
        return line->text();
    if (auto *text = qobject_cast<const QPlainTextEdit *>(control))
        return text->toPlainText();
    // QTextEdit and QPlainTextEdit are unrelated classes in Qt, so the cast above does not cover
    // this one.
    if (auto *text = qobject_cast<const QTextEdit *>(control))
        return text->toPlainText();
    if (auto *frame = qobject_cast<const QGroupBox *>(control))
        return frame->title();
    // Grids, lists and the nested tab set have no single caption and end here. The null string
    // compares equal to an empty one, which is what their rows expect.
    return QString();
}

// False for a null page, which QTabWidget::widget() returns for an index out of range. It is also
// false when both arguments are the same widget, since a widget is not its own ancestor.
bool isInside(const QWidget *control, const QWidget *page)
{
    return page && page->isAncestorOf(control);
}

// Dismisses the next modal message box with OK and keeps its text.
class MessageBoxAnswer : public QObject
{
public:
    // Must be constructed before the call that opens the box, because that call blocks until the
    // box is closed.
    MessageBoxAnswer()
    {
        // The timer can fire only once an event loop runs, which here is the loop of the message
        // box itself. With this object as context, a pending timer is dropped when the object goes
        // out of scope.
        QTimer::singleShot(0, this, [this] { answer(); });
    }
    // Stays empty until a box has been answered, so comparing it with the expected message also
    // fails when no box came up.
    QString text;

private:
    // Looks for the box and, if it is not up yet, arms a new timer to look again. Expects a box
    // that has an OK button.
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            // Bounds the wait: misses 1 to 499 arm another look 10 ms later and miss 500 gives up,
            // so the search ends after about five seconds.
            if (++m_tries < 500)
                QTimer::singleShot(10, this, [this] { answer(); });
            return;
        }
        // The text is copied before the click, since the click closes the box and the caller may
        // then destroy it.
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    }
    int m_tries = 0;
};

}

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once for each row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void everyPageHoldsItsControls_data();
    void everyPageHoldsItsControls();
    void framesHoldTheirLabels_data();
    void framesHoldTheirLabels();
    void tabCaptions();
    void designedPlaces_data();
    void designedPlaces();
    void creationState();
    void loadingBoxShowsStagesWhileWindowIsUp();
    void generalShowsTheWarningBox();
    void warningCancelGoesToFirstPage();
    void counterLabelsFollowTheSystemTick();
    void menuBar();
    void menuCommands_data();
    void menuCommands();
    void closeWaitsForEmail();
    void closeMessageIsARealMessageBox();
    void missingDatabaseClosesTheWindow();
};

// A page of -1 means the control lies outside the tab set, and a settingsPage of -1 means it is
// not on one of the nested Config pages. The shown column is the visibility expected once those
// pages have been selected, with the hub not started.
void TestMainWindow::everyPageHoldsItsControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("settingsPage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("shown");

    // Fetched from ConsoleTexts and not spelled out, so the rows check that a control carries this
    // text and leave its wording open.
    const QString logTip = ConsoleTexts::logListToolTip();
    const QString notice = ConsoleTexts::editNotice();
    const QString sqlTip = QStringLiteral("Only updates the fields in SQL frame");
    const QString recipients = QStringLiteral("Use ; to separate multiple recipients");
    // This is the caption before the hub starts. Once started, the two labels read differently,
    // for example "Error Threshold (events/period) = 3 per 600 seconds".
    const QString rate = QStringLiteral("Rate Threshold (events/period) = ");
    // Both counter labels share this text until the first system tick gives them separate ones,
    // which counterLabelsFollowTheSystemTick checks.
    const QString counters = QStringLiteral("Event Counters next reset at ");
    // The name serves as row tag and as object name, so a failing row names the control at fault.
    auto row = [](const char *name, int page, int settingsPage, const QString &text, const QString &toolTip,
                  bool shown) {
        QTest::newRow(name) << QString::fromLatin1(name) << page << settingsPage << text << toolTip << shown;
    };
    const QString none;

    // Over the tab set.
    row("txbLoadInfo", -1, -1, QStringLiteral("Loading Databases"), none, true);
    // The information box and its contents exist from the start but are hidden, so their captions
    // can be checked while shown is false.
    row("frmeInfoBox", -1, -1, QStringLiteral("Log Highlight"), none, false);
    row("txbInfo", -1, -1, none, none, false);
    row("cmdDoneInfo", -1, -1, QStringLiteral("Done"), none, false);
    // ZENTServers
    row("dgServers", 0, -1, none, none, true);
    row("cmdOpenServers", 0, -1, QStringLiteral("Edit"), none, true);
    row("lbServerWarning", 0, -1, notice, none, false);
    row("lstLogServers", 0, -1, none, logTip, true);
    row("cmdServerPause", 0, -1, QStringLiteral("Pause"), none, true);
    row("frmZENTServerInfo", 0, -1, none, none, false);
    row("txbZENTServerInfo", 0, -1, none, none, false);
    // Hub Outputs
    row("dgOutputs", 1, -1, none, none, true);
    // Object names are matched letter for letter, so the spelling in a row has to be the one the
    // window sets.
    row("cmdEditOuputs", 1, -1, QStringLiteral("Edit"), none, true);
    row("lbOpenOutputs", 1, -1, notice, none, false);
    row("lstLogOutputs", 1, -1, none, logTip, true);
    row("cmdOutputPause", 1, -1, QStringLiteral("Pause"), none, true);
    row("frmOutputError", 1, -1, none, none, false);
    row("txbOutputError", 1, -1, none, none, false);
    // Notify Log
    row("lstLogNotify", 2, -1, none, logTip, true);
    row("cmdNotifyPause", 2, -1, QStringLiteral("Pause"), none, true);
    // Config / SQL Database
    row("SSTab2", 3, -1, none, none, true);
    row("frmSQL", 3, 0, QStringLiteral("SQL Database"), none, true);
    row("txbDataSource", 3, 0, none, none, true);
    row("txbInitialCatalog", 3, 0, none, none, true);
    row("chkSQLEnabled", 3, 0, QStringLiteral("SQL Database Enabled"), none, true);
    row("cmdUpdateSQL", 3, 0, QStringLiteral("Update"), sqlTip, true);
    row("lbSQLState", 3, 0, QStringLiteral("SQL in Unknown State"), none, true);
    row("Frame1", 3, 0, QStringLiteral("Process Code Explanation"), none, true);
    row("Label10", 3, 0, QStringLiteral("Enter a Process Code and click on Update for the NoPair timers description"),
        none, true);
    row("txbProcessCode", 3, 0, QStringLiteral("1"), none, true);
    row("cmdLookUpProcessCode", 3, 0, QStringLiteral("Update"), sqlTip, true);
    row("Label9", 3, 0, QStringLiteral("NoPair1 Timer Description"), none, true);
    row("txbNoPair1", 3, 0, none, none, true);
    row("Label7", 3, 0, QStringLiteral("NoPair2 Timer Description"), none, true);
    row("txbNoPair2", 3, 0, none, none, true);
    // Config / Email
    row("frmeEmail", 3, 1, QStringLiteral("Email"), none, true);
    row("txbEmailServer", 3, 1, none, none, true);
    row("txbEmailPort", 3, 1, none, none, true);
    row("txbToEmail", 3, 1, none, recipients, true);
    row("txbCCEmail", 3, 1, none, recipients, true);
    row("txbFromAddress", 3, 1, none, QStringLiteral("must have a valid address"), true);
    row("chkEnableEmail", 3, 1, QStringLiteral("Enable Email"), none, true);
    row("cmsUpdateEmail", 3, 1, QStringLiteral("Update"), QStringLiteral("Only updates the fields in this frame"),
        true);
    row("cmdTestEmail", 3, 1, QStringLiteral("Test"),
        QStringLiteral("Sends a basic email to the destination in this configuration"), true);
    row("lbEmailState", 3, 1, QStringLiteral("Idle"), none, true);
    row("txbEmailLog", 3, 1, none, none, true);
    // Config / Shell
    row("lbNotifyRate", 3, 2, rate, none, true);
    row("lbErrorRate", 3, 2, rate, none, true);
    row("lbShellResult", 3, 2, QStringLiteral("Shell command result = "), none, true);
    row("cmdTestShell", 3, 2, QStringLiteral("Test"),
        QStringLiteral("Click to send a dummy test for the notification shell."), true);
    row("frmeNotificationShell", 3, 2, QStringLiteral("Notification Shell"), none, true);
    row("txbShell", 3, 2, none,
        QStringLiteral("See manual to correctly format this textbox for sending shell commands."), true);
    row("cmdUpdateShell", 3, 2, QStringLiteral("Update"), QStringLiteral("Updates this entry into the startup table"),
        true);
    row("lstShellLog", 3, 2, none, logTip, true);
    // Config / General: selecting the page puts the warning box up.
    row("lbGeneralTab", 3, 3, notice, none, false);
    row("cmdGeneralEdit", 3, 3, QStringLiteral("Edit"), none, true);
    // The grid counts as shown although the warning box lies over it, because isVisible() takes no
    // account of a sibling that covers a widget.
    row("dgStartup", 3, 3, none, none, true);
    row("lbEventCounters", 3, 3, counters, none, true);
    row("lbErrorCount", 3, 3, counters, none, true);
    row("frmStartUpWarning", 3, 3, QStringLiteral("Warning"), none, true);
    row("Text1", 3, 3, StartUpWarning::warningText(), none, true);
    row("cmdOKGeneral", 3, 3, QStringLiteral("OK"), none, true);
    row("cmdCancelGeneral", 3, 3, QStringLiteral("Cancel"), none, true);
    // Config / Error Codes
    row("dgErrorCodes", 3, 4, none, none, true);
    row("dgNotify", 3, 4, none, none, true);
    // System Log
    row("lstLogErrors", 4, -1, none, logTip, true);
    row("cmdErrorPause", 4, -1, QStringLiteral("Pause"), none, true);
    // Status
    row("Label11", 5, -1, QStringLiteral("NoPairArray Size"), none, true);
    row("txbArraySize", 5, -1, none, none, true);
    row("Label12", 5, -1, QStringLiteral("PacketID"), none, true);
    row("txbPacketID", 5, -1, none, none, true);
    row("fgdPairing", 5, -1, none, none, true);
    row("fgdOutputs", 5, -1, none, none, true);
    row("fgdServers", 5, -1, none, none, true);
}

// Finds the control, brings its page to the front, then compares place, text, tool tip and
// visibility. The pages have to be selected before the last check, since a widget on a page that
// is not current is not visible.
void TestMainWindow::everyPageHoldsItsControls()
{
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(int, settingsPage);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(bool, shown);

    WindowFixture f;
    const QList<QWidget *> named = f.window->findChildren<QWidget *>(name);
    // Catches a missing control as well as a name used twice. It also protects first(), which must
    // not be called on an empty list: a failed QCOMPARE returns from the test.
    QCOMPARE(named.size(), 1);
    QWidget *control = named.first();
    // Rows with page -1 leave the first tab selected, so the controls over the tab set are checked
    // in the state the window opens in.
    if (page >= 0) {
        f.tabs()->setCurrentIndex(page);
        QVERIFY(isInside(control, f.tabs()->widget(page)));
    }
    // Comes after the outer tab is selected, so a nested page is chosen while Config is in front.
    // For General this is also the step that puts up the warning box.
    if (settingsPage >= 0) {
        f.settingsTabs()->setCurrentIndex(settingsPage);
        QVERIFY(isInside(control, f.settingsTabs()->widget(settingsPage)));
    }
    QCOMPARE(textOf(control), text);
    QCOMPARE(control->toolTip(), toolTip);
    QCOMPARE(control->isVisible(), shown);
}

// The labels in these rows are identified by their frame and their text, so no object name for
// them is needed.
void TestMainWindow::framesHoldTheirLabels_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("settingsPage");
    QTest::addColumn<QString>("label");
    QTest::newRow("location") << QStringLiteral("frmSQL") << 0 << QStringLiteral("Database Location");
    QTest::newRow("catalog") << QStringLiteral("frmSQL") << 0 << QStringLiteral("Catalog");
    QTest::newRow("mail server") << QStringLiteral("frmeEmail") << 1 << QStringLiteral("Mail Server Location");
    QTest::newRow("port") << QStringLiteral("frmeEmail") << 1 << QStringLiteral("Port");
    QTest::newRow("recipient") << QStringLiteral("frmeEmail") << 1 << QStringLiteral("Email Recipient");
    QTest::newRow("cc") << QStringLiteral("frmeEmail") << 1 << QStringLiteral("CC Email Recipient");
    QTest::newRow("from") << QStringLiteral("frmeEmail") << 1 << QStringLiteral("From Address");
}

void TestMainWindow::framesHoldTheirLabels()
{
    QFETCH(QString, frame);
    QFETCH(int, settingsPage);
    QFETCH(QString, label);
    WindowFixture f;
    // Both tab sets have to be switched, because the visibility check at the end needs the whole
    // chain of parents to be shown.
    f.tabs()->setCurrentIndex(MainWindow::ConfigTab);
    f.settingsTabs()->setCurrentIndex(settingsPage);
    // findChildren() searches through all levels below the frame, so a label nested deeper inside
    // it is found too.
    const QList<QLabel *> labels = f.control(frame)->findChildren<QLabel *>();
    const auto found = std::find_if(labels.begin(), labels.end(), [&label](const QLabel *l) {
        return l->text() == label;
    });
    // Has to come before the iterator is used: without a match it equals end() and must not be
    // dereferenced.
    QVERIFY(found != labels.end());
    QVERIFY((*found)->isVisible());
}

// Comparing whole lists checks number, order and wording together. The order matters because other
// tests select pages by index, for example 3 for Config and 1 for Email.
void TestMainWindow::tabCaptions()
{
    WindowFixture f;
    const QStringList main{QStringLiteral("ZENTServers"), QStringLiteral("Hub Outputs"), QStringLiteral("Notify Log"),
                           QStringLiteral("Config"),      QStringLiteral("System Log"),  QStringLiteral("Status")};
    const QStringList settings{QStringLiteral("SQL Database"), QStringLiteral("Email"), QStringLiteral("Shell"),
                               QStringLiteral("General"), QStringLiteral("Error Codes")};
    QStringList shown;
    for (int i = 0; i < f.tabs()->count(); ++i)
        shown << f.tabs()->tabText(i);
    QCOMPARE(shown, main);
    shown.clear();
    for (int i = 0; i < f.settingsTabs()->count(); ++i)
        shown << f.settingsTabs()->tabText(i);
    QCOMPARE(shown, settings);
    // The settings tab set has to sit inside the page that ConfigTab stands for, which ties that
    // constant to the caption order checked above.
    QVERIFY(isInside(f.settingsTabs(), f.tabs()->widget(MainWindow::ConfigTab)));
}

// Controls that ResizeForm leaves alone, and those of pages not yet selected,
// sit where they were designed (twips, 15 to the pixel).
void TestMainWindow::designedPlaces_data()
{
    // The QRect only carries four numbers here: left, top, width and height in twips. They become
    // pixels in designedPlaces().
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("twips");
    auto row = [](const char *name, int left, int top, int width, int height) {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(left, top, width, height);
    };
    row("txbLoadInfo", 1344, 2256, 6972, 444);
    row("txbInfo", 192, 288, 9564, 2316);
    row("cmdDoneInfo", 7920, 1968, 876, 285);
    row("dgOutputs", 192, 816, 9780, 1680);
    row("lstLogOutputs", 192, 2544, 9756, 4656);
    row("frmOutputError", 480, 2640, 9804, 2745);
    row("lstLogNotify", 192, 432, 9756, 6768);
    row("SSTab2", 144, 528, 9900, 6828);
    row("frmSQL", 192, 480, 9564, 1356);
    row("Frame1", 192, 2112, 9564, 4428);
    row("dgStartup", 192, 1104, 9444, 4704);
    row("frmStartUpWarning", 144, 432, 9564, 5484);
    row("dgErrorCodes", 192, 432, 9492, 3744);
    row("dgNotify", 192, 4272, 9492, 2352);
    row("lstLogErrors", 192, 432, 9756, 6768);
    row("fgdPairing", 144, 768, 9804, 1548);
    row("fgdOutputs", 144, 2304, 9804, 1548);
    row("fgdServers", 144, 3840, 9804, 3660);
}

// Leaves the tabs and the window size alone, so nothing but the construction of the window has
// placed the controls.
void TestMainWindow::designedPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    WindowFixture f;
    QWidget *control = f.control(name);
    QVERIFY(control);
    // geometry() is relative to the parent, so the designed numbers are offsets within the page or
    // frame. The left of frmOutputError, 480 twips, is 32 pixels. Values that 15 does not divide,
    // such as 1344 (89.6 pixels), take their rounding from Twips::toPixels.
    QCOMPARE(control->geometry(), Twips::toPixels(TwipRect{twips.x(), twips.y(), twips.width(), twips.height()}));
}

// Checks the window before start(), when no stored size and no hub state has been applied to it.
void TestMainWindow::creationState()
{
    WindowFixture f;
    QCOMPARE(f.tabs()->currentIndex(), 0);
    QCOMPARE(f.settingsTabs()->currentIndex(), 0);
    QCOMPARE(f.window->size(), QSize(Twips::toPixels(10332), Twips::toPixels(8304)));
    // The information box: left 150, top 2000, width 9900.
    const QRect info = f.control(QStringLiteral("frmeInfoBox"))->geometry();
    // 150 twips are 10 pixels and the width of 9900 twips is 660. The top, 2000 twips, falls
    // between two pixels, so the expected value goes through the same conversion.
    QCOMPARE(info.topLeft(), QPoint(Twips::toPixels(150), Twips::toPixels(2000)));
    QCOMPARE(info.width(), Twips::toPixels(9900));
    // Bold captions on the info frames, the warning box and the loading box; normal text inside.
    for (const char *name : {"frmZENTServerInfo", "frmOutputError", "frmStartUpWarning", "txbLoadInfo"})
        QVERIFY2(f.control(QString::fromLatin1(name))->font().bold(), name);
    // A Qt child widget takes over its parent's font unless it is given its own, so a bold frame
    // would make its contents bold as well. This loop guards against that.
    for (const char *name : {"txbZENTServerInfo", "txbOutputError", "Text1", "cmdOKGeneral", "frmSQL"})
        QVERIFY2(!f.control(QString::fromLatin1(name))->font().bold(), name);
}

// Records what the loading box shows at each loadInfoShown signal during start() and compares the
// sequence with the hub's own list of stages.
void TestMainWindow::loadingBoxShowsStagesWhileWindowIsUp()
{
    // The Console operator is chosen because the stages are observed through the signal of
    // f.console.
    WindowFixture f(WindowFixture::Operator::Console);
    auto *box = f.control<QLineEdit>(QStringLiteral("txbLoadInfo"));
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("Loading Databases"));

    QStringList shownStages;
    bool alwaysOnScreen = true;
    // Connected after the window's own slot, so the box already shows the text.
    connect(&f.console, &ConsoleOperator::loadInfoShown, this, [&](const QString &, bool) {
        // Once false, the flag stays false, so a single stage with the window hidden is enough to
        // fail the test.
        alwaysOnScreen = alwaysOnScreen && f.window->isVisible();
        // A signal that arrives while the box is hidden adds nothing, so the list holds only what
        // an operator could have read.
        if (box->isVisible())
            shownStages << box->text();
    });
    QVERIFY(f.start());

    // The search for the system database is announced ahead of the hub's stages, so its text is
    // put in front of them.
    QStringList expected{QStringLiteral("Looking for the local system database")};
    expected += Hub::stageTexts();
    QCOMPARE(shownStages, expected);
    QVERIFY(alwaysOnScreen);
    QVERIFY(!box->isVisible());
    // Qt keeps override cursors on a stack. A null result means that each one set while loading
    // has been restored.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(f.window->windowTitle(), f.hub->caption());
    QVERIFY2(f.window->windowTitle().startsWith(QStringLiteral("No ID   ZENTHub V1.0 (64)")),
             qPrintable(f.window->windowTitle()));
}

// Follows the box through selection of General, the OK button and a return to the page, comparing
// the widget with the hub's warningVisible() on the way.
void TestMainWindow::generalShowsTheWarningBox()
{
    WindowFixture f;
    QWidget *warning = f.control(QStringLiteral("frmStartUpWarning"));
    QWidget *grid = f.control(QStringLiteral("dgStartup"));
    f.tabs()->setCurrentIndex(MainWindow::ConfigTab);
    // Config opens on its SQL Database page here, so nothing on General can be visible yet.
    QVERIFY(!warning->isVisible());
    f.settingsTabs()->setCurrentIndex(ConfigPage::GeneralIndex);
    QVERIFY(warning->isVisible());
    QVERIFY(f.hub->parts().gridEditing.startUp().warningVisible());
    // A frame in the window over the grid, not a dialog of its own.
    QCOMPARE(warning->window(), f.window.get());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // In designed twips the box spans 144 to 9708 across and 432 to 5916 down, the grid 192 to
    // 9636 and 1104 to 5808. The comparison makes sense only while both have the same parent, as
    // geometry() is relative to it.
    QVERIFY(warning->geometry().contains(grid->geometry()));
    QCOMPARE(textOf(f.control(QStringLiteral("Text1"))), StartUpWarning::warningText());
    // The text opens with a line of 136 blanks, so trimming it or joining its lines would fail
    // here.
    QVERIFY(StartUpWarning::warningText().startsWith(QString(136, QLatin1Char(' ')) + QLatin1Char('\n')));

    QTest::mouseClick(f.control(QStringLiteral("cmdOKGeneral")), Qt::LeftButton);
    QVERIFY(!warning->isVisible());
    QVERIFY(!f.hub->parts().gridEditing.startUp().warningVisible());
    QVERIFY(f.control(QStringLiteral("cmdGeneralEdit"))->isVisible());
    // Another settings page, then General again: the box is back.
    f.settingsTabs()->setCurrentIndex(1);
    QVERIFY(!warning->isVisible());
    f.settingsTabs()->setCurrentIndex(ConfigPage::GeneralIndex);
    QVERIFY(warning->isVisible());
}

// Cancel leaves the Config page but, unlike OK, does not take the box down.
void TestMainWindow::warningCancelGoesToFirstPage()
{
    WindowFixture f;
    QWidget *warning = f.control(QStringLiteral("frmStartUpWarning"));
    f.tabs()->setCurrentIndex(MainWindow::ConfigTab);
    f.settingsTabs()->setCurrentIndex(ConfigPage::GeneralIndex);
    QTest::mouseClick(f.control(QStringLiteral("cmdCancelGeneral")), Qt::LeftButton);
    // The cast is needed because QCOMPARE wants the same type on both sides and the constant is an
    // enumerator.
    QCOMPARE(f.tabs()->currentIndex(), static_cast<int>(MainWindow::ServersTab));
    // The box stays up on its page.
    QVERIFY(warning->isVisibleTo(f.settingsTabs()->widget(ConfigPage::GeneralIndex)));
    // General is still the current settings page, so going back to Config changes only the outer
    // tab. The box shows because it was left up.
    f.tabs()->setCurrentIndex(MainWindow::ConfigTab);
    QVERIFY(warning->isVisible());
}

void TestMainWindow::counterLabelsFollowTheSystemTick()
{
    WindowFixture f;
    QVERIFY(f.start());
    // The tick is called directly, so the test does not wait for a real timer.
    f.hub->parts().timers.systemTick();
    const QString events = textOf(f.control(QStringLiteral("lbEventCounters")));
    const QString errors = textOf(f.control(QStringLiteral("lbErrorCount")));
    QCOMPARE(events, f.hub->parts().timers.eventCountersText());
    QCOMPARE(errors, f.hub->parts().timers.errorCountText());
    // The two comparisons above would also hold if label and hub were wrong in the same way, so
    // the openings of the texts are checked by themselves.
    QVERIFY2(events.startsWith(QStringLiteral("Notification Event Counters next reset at ")), qPrintable(events));
    QVERIFY2(errors.startsWith(QStringLiteral("Error Event Counter next reset at ")), qPrintable(errors));
}

void TestMainWindow::menuBar()
{
    WindowFixture f;
    auto *file = f.window->findChild<QMenu *>(QStringLiteral("mnuFile"));
    QVERIFY(file);
    QCOMPARE(file->title(), QStringLiteral("File"));
    // Name and caption are joined into one string per action, so a single comparison covers the
    // order, the object names and the captions.
    QStringList items;
    for (const QAction *action : file->actions())
        items << action->objectName() + QLatin1Char('=') + action->text();
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // of its arguments.
    QCOMPARE(items, (QStringList{QStringLiteral("mnuExitClearEmail=Exit Ignore Email"),
                                 QStringLiteral("mnuForceBackup=Force BackUp"), QStringLiteral("mnuExit=Exit")}));
    QStringList top;
    for (const QAction *action : f.window->menuBar()->actions())
        top << action->text();
    QCOMPARE(top, (QStringList{QStringLiteral("File"), QStringLiteral("Mimimise")}));
    QCOMPARE(f.window->findChild<QAction *>(QStringLiteral("mnuminimise"))->text(), QStringLiteral("Mimimise"));
}

// emailQueued sets up the queue, ends tells whether the hub ends and the window goes, and logged
// is the line expected in the system log. An empty logged means the log is not checked.
void TestMainWindow::menuCommands_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("emailQueued");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QString>("logged");
    QTest::newRow("exit") << QStringLiteral("mnuExit") << false << true
                          << QStringLiteral("System: File Menu Exit has been activated.");
    // With email waiting, Exit is logged all the same but the hub goes on running. The next row
    // has the same queue and ends, since that command gives up the outstanding email.
    QTest::newRow("exit, e-mail queued") << QStringLiteral("mnuExit") << true << false
                                         << QStringLiteral("System: File Menu Exit has been activated.");
    QTest::newRow("exit ignore email") << QStringLiteral("mnuExitClearEmail") << true << true
                                       << QStringLiteral("System: File Menu Exit Ignore Email has been activated. "
                                                         "Outstanding email messages will be lost.");
    QTest::newRow("force backup") << QStringLiteral("mnuForceBackup") << false << false << QString();
    QTest::newRow("minimise") << QStringLiteral("mnuminimise") << false << false << QString();
}

void TestMainWindow::menuCommands()
{
    QFETCH(QString, item);
    QFETCH(bool, emailQueued);
    QFETCH(bool, ends);
    QFETCH(QString, logged);
    WindowFixture f;
    // The hub asks whether email is complete, which is the opposite of the column's meaning, hence
    // the negation.
    f.hub->setEmailComplete([emailQueued] { return !emailQueued; });
    QVERIFY(f.start());
    // Moves the clock away from the time of the start, so the Force BackUp check below can tell
    // the moment of the command from the moment of starting.
    f.clock.advanceSeconds(5);
    f.window->findChild<QAction *>(item)->trigger();

    QCOMPARE(f.hub->state() == Hub::State::Ended, ends);
    // Holds for the minimise row too, because Qt still reports a minimised window as visible.
    QCOMPARE(f.window->isVisible(), !ends);
    flushTurn();
    if (!logged.isEmpty())
        QVERIFY(f.hub->parts().logs.system().lines().join(QLatin1Char('\n')).contains(logged));
    if (item == QStringLiteral("mnuForceBackup"))
        QCOMPARE(f.hub->parts().logs.nextBackup(), f.clock.now());
    // The window system may report the new state later, so the check is repeated until it holds or
    // times out.
    if (item == QStringLiteral("mnuminimise"))
        QTRY_VERIFY(f.window->isMinimized());
    if (emailQueued && !ends)
        QCOMPARE(f.headless.lastMessage(), QStringLiteral("Waiting for email to be sent. Try again"));
}

// Closes twice, first with email waiting and then with the queue empty, to show that a refused
// close leaves hub and window usable.
void TestMainWindow::closeWaitsForEmail()
{
    WindowFixture f;
    // Captured by reference, so setting it to true later changes the answer the hub gets without
    // installing a new function.
    bool queueEmpty = false;
    f.hub->setEmailComplete([&queueEmpty] { return queueEmpty; });
    QVERIFY(f.start());
    // A counter and not a flag, so a hub that reported its end twice would be noticed.
    int ended = 0;
    QObject::connect(f.hub.get(), &Hub::ended, f.window.get(), [&ended] { ++ended; });

    // close() returns false when the window refuses the close event.
    QVERIFY(!f.window->close());
    QVERIFY(f.window->isVisible());
    QCOMPARE(f.hub->state(), Hub::State::Running);
    QCOMPARE(f.headless.lastMessage(), QStringLiteral("Waiting for email to be sent. Try again"));

    queueEmpty = true;
    QVERIFY(f.window->close());
    QVERIFY(!f.window->isVisible());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QCOMPARE(ended, 1);
}

void TestMainWindow::closeMessageIsARealMessageBox()
{
    WindowFixture f(WindowFixture::Operator::Console);
    bool queueEmpty = false;
    f.hub->setEmailComplete([&queueEmpty] { return queueEmpty; });
    QVERIFY(f.start());
    // Created just before close(), which does not return until this object has pressed OK.
    MessageBoxAnswer answer;
    QVERIFY(!f.window->close());
    QCOMPARE(answer.text, QStringLiteral("Waiting for email to be sent. Try again"));
    QVERIFY(f.window->isVisible());
    queueEmpty = true;
    // No second MessageBoxAnswer is set up, as a close with an empty queue should go through
    // without a message.
    QVERIFY(f.window->close());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
}

void TestMainWindow::missingDatabaseClosesTheWindow()
{
    WindowFixture f;
    // Removed after the fixture is built but before start(). The check on remove() also proves
    // that the file was there, so the failure below comes from its absence.
    QVERIFY(QFile::remove(f.dir.filePath(ConfigDatabase::fileName())));
    QVERIFY(!f.start());
    // Compares the whole list, so a second message would fail the test as much as a missing one.
    QCOMPARE(f.headless.messages(),
             QStringList{QStringLiteral(
                 "ZENTHubsys.mdb Database failure. Probably missing in the current directory. Closing application")});
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QVERIFY(!f.window->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
