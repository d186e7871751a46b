#pragma once

#include "console/TabPage.h"

class LogChannel;
class LogListView;
class QTableView;

// Page 1, "Hub Outputs": the outputs grid with its Edit button and notice, the
// Outputs log with its Pause button, and the field help frame over the list.
class OutputsPage final : public TabPage
{
    Q_OBJECT

public:
    OutputsPage(LogChannel &outputs, QWidget *parent = nullptr);

    void resizeForm(int width, int height, int top) override;

private:
    QTableView *m_grid = nullptr;
    LogListView *m_log = nullptr;
};
