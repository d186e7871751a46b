/*
 * Shows two read-only values above three stacked grids. On a resize the top grid takes about a
 * quarter of the height, the middle one is fixed and the bottom one gets the remainder.
 */
#include "console/StatusPage.h"

#include "console/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>

StatusPage::StatusPage(QWidget *parent)
    : TabPage(parent)
{
    Controls::label(this, QStringLiteral("Label11"), QStringLiteral("NoPairArray Size"), {144, 216, 1500, 255});
    Controls::textBox(this, QStringLiteral("txbArraySize"), QString(), {1692, 168, 1200, 315})->setReadOnly(true);
    Controls::label(this, QStringLiteral("Label12"), QStringLiteral("PacketID"), {3240, 216, 900, 255});
    // bindSqlFrame finds this box by name and keeps it up to date.
    Controls::textBox(this, QStringLiteral("txbPacketID"), QString(), {4188, 168, 1800, 315})->setReadOnly(true);
    m_pairing = Controls::grid(this, QStringLiteral("fgdPairing"), {144, 768, 9804, 1548});
    m_outputs = Controls::grid(this, QStringLiteral("fgdOutputs"), {144, 2304, 9804, 1548});
    m_servers = Controls::grid(this, QStringLiteral("fgdServers"), {144, 3840, 9804, 3660});
    for (QTableView *grid : {m_pairing, m_outputs, m_servers})
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void StatusPage::resizeForm(int width, int height, int top)
{
    // Height 8925 and top 0 give 8925 / 4 - 100 = 2131 here, so the outputs start at 2931 and the
    // servers at 4431, and the servers are 8925 - 2131 - 1500 - 1000 = 4294 high.
    const int pairingHeight = height / 4 - 100;
    const int outputsHeight = 1500;
    for (QTableView *grid : {m_pairing, m_outputs, m_servers})
        Twips::setWidth(grid, width - 300);
    Twips::setHeight(m_pairing, pairingHeight);
    Twips::setHeight(m_outputs, outputsHeight);
    Twips::setTop(m_outputs, pairingHeight + top + 800);
    Twips::setTop(m_servers, pairingHeight + outputsHeight + top + 800);
    Twips::setHeight(m_servers, height - pairingHeight - outputsHeight - 1000);
}
