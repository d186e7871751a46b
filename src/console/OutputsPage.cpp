/*
 * Places the outputs grid above its log and binds the log list and Pause button to the same
 * channel. On a resize the grid keeps a fixed height and the log takes the rest.
 */
#include "console/OutputsPage.h"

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

OutputsPage::OutputsPage(LogChannel &outputs, QWidget *parent)
    : TabPage(parent)
{
    m_grid = Controls::grid(this, QStringLiteral("dgOutputs"), {192, 816, 9780, 1680});
    Controls::button(this, QStringLiteral("cmdEditOuputs"), ConsoleTexts::edit(), {8472, 336, 1500, 375});
    Controls::label(this, QStringLiteral("lbOpenOutputs"), ConsoleTexts::editNotice(), {192, 300, 8100, 480})
        ->hide();
    m_log = Controls::logList(this, QStringLiteral("lstLogOutputs"), {192, 2544, 9756, 4656});
    m_log->bindChannel(outputs);
    auto *pause = new PauseButton(outputs, this);
    Controls::setUp(pause, QStringLiteral("cmdOutputPause"), {8733, 2148, 1215, 375});

    QGroupBox *help = Controls::boldFrame(this, QStringLiteral("frmOutputError"), QString(), {480, 2640, 9804, 2745});
    QPlainTextEdit *text = Controls::multiLineTextBox(help, QStringLiteral("txbOutputError"), {120, 300, 9564, 2325});
    ConsoleStyle::setColours(text, ConsoleStyle::darkBlue(), ConsoleStyle::lightGrey());
    // Raised while hidden, so that it covers the log when it is shown.
    help->hide();
    help->raise();
}

void OutputsPage::resizeForm(int width, int height, int top)
{
    const int gridHeight = 1500;
    Twips::setWidth(m_grid, width - 300);
    Twips::setWidth(m_log, width - 300);
    Twips::setHeight(m_grid, gridHeight);
    // With height 8925 and top 0 the log starts at 1500 + 0 + 1000 = 2500 and is 8925 - 1500 -
    // 1000 = 6425 high.
    Twips::setTop(m_log, gridHeight + top + 1000);
    Twips::setHeight(m_log, height - gridHeight - 1000);
}
