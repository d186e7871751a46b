/*
 * Builds the operator's window and keeps it in step with the hub. The constructor creates the
 * menus, pages and overlays first, because the binders then look the controls up by object name
 * and connect them to the hub's parts. Size travels both ways: hub changes are applied to the
 * window, and a resize is reported to the hub before the tab set and the visible page are laid
 * out. Closing is put to the hub, which can refuse; once the hub has ended, the window closes by
 * itself.
 */
#include "console/MainWindow.h"

#include "app/Hub.h"
#include "console/ConfigGridBinder.h"
#include "console/ConfigPage.h"
#include "console/ConsoleOperator.h"
#include "console/ConsoleStyle.h"
#include "console/ConsoleTexts.h"
#include "console/Controls.h"
#include "console/EmailFrameBinder.h"
#include "console/InfoBoxFrame.h"
#include "console/LogListView.h"
#include "console/LogPage.h"
#include "console/OutputsPage.h"
#include "console/ServersPage.h"
#include "console/ShellFrameBinder.h"
#include "console/SqlFrameBinder.h"
#include "console/StatusPage.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QTabWidget>

MainWindow::MainWindow(Hub &hub, QWidget *parent)
    : QMainWindow(parent)
    , m_hub(hub)
{
    setObjectName(QStringLiteral("frmZENTHub"));
    setFont(ConsoleStyle::controlFont());
    auto *form = new QWidget(this);
    setCentralWidget(form);
    createMenus();
    createTabs(form);
    // Created after the tab set on the same parent, so it is stacked above the pages; bindLogLists
    // needs it to exist.
    m_infoBox = new InfoBoxFrame(hub.consoleParts().infoBox, form);
    createLoadInfo(form);
    bindLogLists();
    bindHubParts();

    setWindowTitle(hub.caption());
    connect(&m_hub, &Hub::captionChanged, this, &QWidget::setWindowTitle);
    connect(&m_hub, &Hub::windowSizeChanged, this, &MainWindow::applyHubSize);
    connect(&m_hub, &Hub::ended, this, &QWidget::close);
    // Runs last, since a resize can lead to resizeForm, which uses m_tabs.
    applyHubSize();
}

void MainWindow::createMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    QAction *exitIgnore = file->addAction(QStringLiteral("Exit Ignore Email"));
    exitIgnore->setObjectName(QStringLiteral("mnuExitClearEmail"));
    QAction *forceBackup = file->addAction(QStringLiteral("Force BackUp"));
    forceBackup->setObjectName(QStringLiteral("mnuForceBackup"));
    QAction *exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    QAction *minimise = menuBar()->addAction(QStringLiteral("Mimimise"));
    minimise->setObjectName(QStringLiteral("mnuminimise"));
    connect(exitIgnore, &QAction::triggered, &m_hub, &Hub::menuExitIgnoreEmail);
    connect(forceBackup, &QAction::triggered, &m_hub, &Hub::menuForceBackup);
    connect(exit, &QAction::triggered, &m_hub, &Hub::menuExit);
    connect(minimise, &QAction::triggered, this, &QWidget::showMinimized);
}

void MainWindow::createTabs(QWidget *form)
{
    LogChannels &logs = m_hub.consoleParts().logs;
    m_tabs = Controls::tabSet(form, QStringLiteral("SSTab1"), { 0, 0, 13335, 8925 });
    // Kept in a variable for the cancel connection below; addTab makes the tab widget the owner of
    // the pages.
    auto *config = new ConfigPage(m_hub.consoleParts().timers);
    m_tabs->addTab(new ServersPage(logs.servers()), QStringLiteral("ZENTServers"));
    m_tabs->addTab(new OutputsPage(logs.outputs()), QStringLiteral("Hub Outputs"));
    m_tabs->addTab(new LogPage(logs.notify(), QStringLiteral("lstLogNotify"), QStringLiteral("cmdNotifyPause")),
        QStringLiteral("Notify Log"));
    m_tabs->addTab(config, QStringLiteral("Config"));
    m_tabs->addTab(new LogPage(logs.system(), QStringLiteral("lstLogErrors"), QStringLiteral("cmdErrorPause")),
        QStringLiteral("System Log"));
    m_tabs->addTab(new StatusPage, QStringLiteral("Status"));
    // Tab values serve as indexes here, so the addTab calls must keep the enum's order: the
    // servers page, added first, is index 0. The page is chosen before currentChanged is
    // connected, so this call lays nothing out.
    m_tabs->setCurrentIndex(ServersTab);
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::resizeForm);
    connect(config, &ConfigPage::generalCancelled, this, [this] { m_tabs->setCurrentIndex(ServersTab); });
}

// The pages' controls found by name, each bound to the hub's object it shows.
void MainWindow::bindHubParts()
{
    const ConfigGridParts grids { m_hub.consoleParts().recordsets, m_hub.consoleParts().gridLayouts,
        m_hub.consoleParts().gridEditing, m_hub.consoleParts().linkStatus, m_hub.consoleParts().processCodes,
        m_hub.consoleParts().settingsPages, m_hub.consoleParts().pairingGrid };
    // The hub may shut down after the window has gone: it then saves no widths.
    if (ConfigGridBinder *binder = bindConfigGrids(*this, grids))
        connect(&m_hub, &Hub::saveGridColumnsDue, binder, &ConfigGridBinder::saveGridColumns);
    // bindSqlFrame searches the whole window, which is how it reaches txbPacketID on the status
    // page as well as the SQL frame.
    bindSqlFrame(*this, m_hub.consoleParts().sqlStore, m_hub.consoleParts().storedPackets);
    bindShellFrame(*this, m_hub.consoleParts().shellCommand, m_hub.consoleParts().shellPolicy);
    bindEmailFrame(*this, m_hub.consoleParts().email);
}

void MainWindow::createLoadInfo(QWidget *form)
{
    // Its parent is the form, not a page, so it does not disappear when another tab is selected.
    m_loadInfo = Controls::textBox(
        form, QStringLiteral("txbLoadInfo"), ConsoleTexts::loadInfoInitial(), { 1344, 2256, 6972, 444 });
    m_loadInfo->setReadOnly(true);
    m_loadInfo->setAlignment(Qt::AlignCenter);
    m_loadInfo->setFont(ConsoleStyle::boldFont());
    m_loadInfo->setFocusPolicy(Qt::NoFocus);
    ConsoleStyle::setColours(m_loadInfo, ConsoleStyle::blue(), ConsoleStyle::lightCyan());
    m_loadInfo->raise();
}

// Every log list, the Shell log among them, opens a double-clicked line in the information box.
void MainWindow::bindLogLists()
{
    // The search goes down through the pages, so it must run after createTabs; a list created
    // later would not be connected.
    const QList<LogListView *> lists = findChildren<LogListView *>();
    for (LogListView *list : lists)
        connect(list, &LogListView::lineDoubleClicked, m_infoBox, &InfoBoxFrame::showLine);
}

void MainWindow::bindOperator(ConsoleOperator &operatorInterface)
{
    operatorInterface.setWindow(this);
    connect(&operatorInterface, &ConsoleOperator::loadInfoShown, this, &MainWindow::showLoadInfo);
}

void MainWindow::showLoadInfo(const QString &text, bool visible)
{
    m_loadInfo->setText(text);
    m_loadInfo->setVisible(visible);
    if (visible)
        m_loadInfo->raise();
}

void MainWindow::resizeForm()
{
    if (isMinimized())
        return;
    const int width = Twips::fromPixels(this->width()) - 250;
    const int height = Twips::fromPixels(this->height()) - 900;
    Twips::setSize(m_tabs, width, height);
    // A hidden page is laid out when it is selected, since currentChanged leads here; a page that
    // is not a TabPage is left alone.
    if (auto *page = qobject_cast<TabPage *>(m_tabs->currentWidget()))
        page->resizeForm(width, height, Twips::fromPixels(m_tabs->y()));
}

void MainWindow::applyHubSize()
{
    // Setting the width can bring windowSizeChanged while the hub still has the old height;
    // applying that would undo half of the operator's resize.
    if (m_reportingSize)
        return;
    const QSize size(Twips::toPixels(m_hub.windowWidth()), Twips::toPixels(m_hub.windowHeight()));
    if (size != this->size())
        resize(size);
}

// The hub keeps the size in twips for the StartUp table; a stored value stays
// as it was unless the pixel size really changed.
void MainWindow::reportSize()
{
    // A minimised window's size must not replace the stored one.
    if (isMinimized())
        return;
    m_reportingSize = true;
    // Pixels are compared because the conversion loses twips: at 15 to a pixel, a stored 13340
    // shows as 889 pixels, which would convert back to 13335.
    if (width() != Twips::toPixels(m_hub.windowWidth()))
        m_hub.setWindowWidth(Twips::fromPixels(width()));
    if (height() != Twips::toPixels(m_hub.windowHeight()))
        m_hub.setWindowHeight(Twips::fromPixels(height()));
    m_reportingSize = false;
}

// The state is tested first, so the close that Hub::ended triggers is accepted without asking the
// hub again.
void MainWindow::closeEvent(QCloseEvent *event)
{
    // The hub decides: the close test, then the shut-down, which ends the window.
    if (m_hub.state() == Hub::State::Ended || m_hub.requestClose())
        event->accept();
    else
        event->ignore();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    reportSize();
    resizeForm();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Restoring may keep the size, and so bring no resize event.
    if (event->type() == QEvent::WindowStateChange)
        resizeForm();
}
