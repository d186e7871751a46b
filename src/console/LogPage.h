#pragma once

#include "console/TabPage.h"

class LogChannel;
class LogListView;

// A page that is one log list with its Pause button at the top right:
// "Notify Log" (lstLogNotify, cmdNotifyPause) and "System Log" (lstLogErrors, cmdErrorPause).
class LogPage final : public TabPage
{
    Q_OBJECT

public:
    LogPage(LogChannel &channel, const QString &listName, const QString &pauseName, QWidget *parent = nullptr);

    void resizeForm(int width, int height, int top) override;

private:
    LogListView *m_log = nullptr;
};
