/*
 * Places the servers grid above its log, with the log and its Pause button on one channel. Here
 * the log keeps a fixed height on a resize and the grid takes what is left, while the help frame
 * moves along with the log.
 */
#include "console/ServersPage.h"

#include "console/ConsoleStyle.h"
#include "console/ConsoleTexts.h"
#include "console/Controls.h"
#include "console/LogListView.h"
#include "console/PauseButton.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

ServersPage::ServersPage(LogChannel &servers, QWidget *parent)
    : TabPage(parent)
{
    m_grid = Controls::grid(this, QStringLiteral("dgServers"), {192, 816, 9780, 3072});
    Controls::button(this, QStringLiteral("cmdOpenServers"), ConsoleTexts::edit(), {8472, 336, 1500, 375});
    // The notice starts hidden and ends at 192 + 8100 = 8292, left of the Edit button at 8472.
    Controls::label(this, QStringLiteral("lbServerWarning"), ConsoleTexts::editNotice(), {192, 300, 8100, 480})
        ->hide();
    m_log = Controls::logList(this, QStringLiteral("lstLogServers"), {192, 3936, 9756, 3312});
    m_log->bindChannel(servers);
    auto *pause = new PauseButton(servers, this);
    Controls::setUp(pause, QStringLiteral("cmdServerPause"), {8733, 3540, 1215, 375});

    m_info = Controls::boldFrame(this, QStringLiteral("frmZENTServerInfo"), QString(), {600, 3120, 9804, 2250});
    QPlainTextEdit *help = Controls::multiLineTextBox(m_info, QStringLiteral("txbZENTServerInfo"),
                                                      {120, 300, 9564, 1830});
    ConsoleStyle::setColours(help, ConsoleStyle::darkBlue(), ConsoleStyle::lightGrey());
    m_info->hide();
    m_info->raise();
}

void ServersPage::resizeForm(int width, int height, int top)
{
    const int listHeight = 4000;
    const int gridHeight = height - listHeight - 1100;
    // Height 8925 and top 0 give a grid height of 8925 - 4000 - 1100 = 3825, a list top of 4825
    // and a help frame top of 4925.
    const int listTop = gridHeight + top + 1000;
    Twips::setWidth(m_grid, width - 300);
    Twips::setWidth(m_log, width - 300);
    Twips::setHeight(m_log, listHeight);
    Twips::setHeight(m_grid, gridHeight);
    Twips::setTop(m_log, listTop);
    Twips::setTop(m_info, listTop + 100);
}
