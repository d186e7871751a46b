#pragma once

#include "console/TabPage.h"

class QTableView;

// Page 5, "Status": the NoPair array size and the packet number on top, then
// the pairing grid, the output status grid and the server status grid.
class StatusPage final : public TabPage
{
    Q_OBJECT

public:
    explicit StatusPage(QWidget *parent = nullptr);

    void resizeForm(int width, int height, int top) override;

private:
    QTableView *m_pairing = nullptr;
    QTableView *m_outputs = nullptr;
    QTableView *m_servers = nullptr;
};
