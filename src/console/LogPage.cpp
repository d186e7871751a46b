/*
 * Builds a page from a log list and a Pause button that share one channel, and stretches the list
 * with the tab set while its top left corner stays put.
 */
#include "console/LogPage.h"

#include "console/Controls.h"
#include "console/LogListView.h"
#include "console/PauseButton.h"

LogPage::LogPage(LogChannel &channel, const QString &listName, const QString &pauseName, QWidget *parent)
    : TabPage(parent)
{
    m_log = Controls::logList(this, listName, {192, 432, 9756, 6768});
    m_log->bindChannel(channel);
    auto *pause = new PauseButton(channel, this);
    // The right edges line up: 8733 + 1215 = 192 + 9756 = 9948.
    Controls::setUp(pause, pauseName, {8733, 30, 1215, 375});
}

void LogPage::resizeForm(int width, int height, int)
{
    Twips::setHeight(m_log, height - 500);
    Twips::setWidth(m_log, width - 300);
}
