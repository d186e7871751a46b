/*
 * Keeps two three-column grids with a row for each server or output link: a layout pass fills the
 * first column, and status reports fill the other two. The layout also sizes the grid from the
 * link table. It has to run before the reports it is to show, because a report for a row the grid
 * lacks ends as an operator message and is not kept.
 */
#include "operator/LinkStatusDisplay.h"

#include "base/Clock.h"
#include "base/DateText.h"
#include "base/GridColour.h"
#include "base/OperatorInterface.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"

#include <exception>

namespace {

constexpr int StatusAttribute = 1;

}

LinkStatusDisplay::LinkStatusDisplay(const Clock &clock, ConfigRecordsets &recordsets, ServerLinkTable &serverLinks,
    OutputLinkTable &outputLinks, GridLayouts &layouts, OperatorInterface &operatorInterface, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_recordsets(recordsets)
    , m_serverLinks(serverLinks)
    , m_outputLinks(outputLinks)
    , m_layouts(layouts)
    , m_operator(operatorInterface)
{
}

void LinkStatusDisplay::showLinkStatus(qint16 table, qint16 index, const QString &text, ColourCode colour)
{
    CellGridModel *grid = table == Servers ? &m_servers : table == Outputs ? &m_outputs : nullptr;
    if (!grid)
        return;
    const unsigned value = GridColour::ofStatusCode(colour);
    // The sum is an int, so index 32767 gives row 32768 rather than wrapping; index 0 gives row 1,
    // just under the headings.
    const int row = index + 1;
    // Row 0 holds the headings: a negative index is outside the links' rows.
    if (row < 1) {
        m_operator.message(QStringLiteral("problem in grid Subscript out of range: no link row for index ")
            + QString::number(index));
        return;
    }
    // A row past the end makes the first setColour throw, so nothing of that report is written and
    // statusShown is not emitted.
    try {
        grid->setColour(row, 1, value);
        grid->setText(row, 1, m_clock.dateTimeText());
        grid->setStatusAttribute(row, 1, StatusAttribute);
        grid->setColour(row, 2, value);
        grid->setText(row, 2, text);
        grid->setStatusAttribute(row, 2, StatusAttribute);
        emit statusShown(table, index, text, colour);
    } catch (const std::exception &failure) {
        m_operator.message(QStringLiteral("problem in grid ") + QString::fromStdString(failure.what()));
    }
}

void LinkStatusDisplay::layoutServerStatusGrid()
{
    // One row more than there are links, for the headings: 4 links need 5 rows.
    m_servers.setRows(m_serverLinks.serverCount() + 1);
    m_servers.setCols(3);
    m_layouts.applyGridColumns(GridLayouts::Grid::ServerStatus);
    // A row past the link table's fixed size counts as inactive and shows grey; the size is tested
    // first so that at() is not called with such an index.
    layout(m_servers, m_recordsets.servers(), m_serverLinks.serverCount(), QStringLiteral("ZENT Site"),
        [this](int i) { return i < ServerLinkTable::Size && m_serverLinks.at(i).Active; });
}

void LinkStatusDisplay::layoutOutputStatusGrid()
{
    m_outputs.setRows(m_outputLinks.outputCount() + 1);
    m_outputs.setCols(3);
    m_layouts.applyGridColumns(GridLayouts::Grid::OutputStatus);
    layout(m_outputs, m_recordsets.outputs(), m_outputLinks.outputCount(), QStringLiteral("Upload Site"),
        [this](int i) { return i < OutputLinkTable::Size && m_outputLinks.at(i).Active; });
}

// Headings, then each link's Description, black when active and grey when not.
// The status columns keep what they show.
void LinkStatusDisplay::layout(CellGridModel &grid, Recordset &rows, int count, const QString &siteHeading,
    const std::function<bool(int)> &isActive)
{
    grid.setText(0, 0, siteHeading);
    grid.setText(0, 1, QStringLiteral("Last Update"));
    grid.setText(0, 2, QStringLiteral("Status"));
    // A negative result means the recordset has no such column: the names then become blank, but
    // the rows still get their colours.
    const int description = rows.fieldIndex(QStringLiteral("Description"));
    // The shorter of the two counts ends the loop. With 5 links and 3 records, grid rows 1 to 3
    // are filled, and rows 4 and 5 keep whatever their first column held.
    for (int i = 0; i < count && i < rows.rowCount(); ++i) {
        const QVariant name = description >= 0 ? rows.valueAt(i, description) : QVariant();
        grid.setText(i + 1, 0, name.isNull() ? QString() : name.toString());
        grid.setColour(i + 1, 0, isActive(i) ? GridColour::Black : GridColour::Grey);
    }
}
