#include "console/MainWindow.h"

#include "app/Hub.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>

namespace {
constexpr int TwipsPerPixel = 15;
}

MainWindow::MainWindow(Hub &hub, QWidget *parent)
    : QMainWindow(parent)
    , m_hub(hub)
{
    setObjectName(QStringLiteral("frmZENTHub"));
    m_loadInfo = new QLabel(QStringLiteral("Loading Databases"), this);
    m_loadInfo->setObjectName(QStringLiteral("txbLoadInfo"));
    setCentralWidget(m_loadInfo);
    createMenus();
    applyHubSize();
    connect(&m_hub, &Hub::captionChanged, this, &QWidget::setWindowTitle);
    connect(&m_hub, &Hub::windowSizeChanged, this, &MainWindow::applyHubSize);
    connect(&m_hub, &Hub::ended, this, &QWidget::close);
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

void MainWindow::applyHubSize()
{
    const QSize size(m_hub.windowWidth() / TwipsPerPixel, m_hub.windowHeight() / TwipsPerPixel);
    if (size != this->size())
        resize(size);
}

void MainWindow::showLoadInfo(const QString &text, bool visible)
{
    m_loadInfo->setText(text);
    m_loadInfo->setVisible(visible);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The hub decides: the close test, then the shut-down, which ends the window.
    if (m_hub.state() == Hub::State::Ended) {
        event->accept();
        return;
    }
    event->ignore();
    m_hub.requestClose();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (isMinimized())
        return;
    // Twips stay as stored unless the pixel size really changed.
    if (width() != m_hub.windowWidth() / TwipsPerPixel)
        m_hub.setWindowWidth(width() * TwipsPerPixel);
    if (height() != m_hub.windowHeight() / TwipsPerPixel)
        m_hub.setWindowHeight(height() * TwipsPerPixel);
}
