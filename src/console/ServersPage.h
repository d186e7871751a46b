#pragma once

#include "console/TabPage.h"

class LogChannel;
class LogListView;
class QGroupBox;
class QTableView;

// Page 0, "ZENTServers": the servers grid with its Edit button and notice, the
// Servers log with its Pause button, and the field help frame over the list.
class ServersPage final : public TabPage
{
    Q_OBJECT

public:
    ServersPage(LogChannel &servers, QWidget *parent = nullptr);

    void resizeForm(int width, int height, int top) override;

private:
    QTableView *m_grid = nullptr;
    LogListView *m_log = nullptr;
    QGroupBox *m_info = nullptr;
};
