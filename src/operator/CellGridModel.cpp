/*
 * Holds a grid of cells whose row 0 is the heading row, and shows it to Qt views as a table
 * without that row: grid row 1 is model row 0. Setters write a cell and widen a pending range of
 * changes; announceChanges(), the callback given to m_announce, later emits that range as one
 * signal for headings and one for cells. A change of size resets the model instead and drops what
 * was pending.
 */
#include "operator/CellGridModel.h"

#include <stdexcept>
#include <string>

CellGridModel::CellGridModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_announce([this] { announceChanges(); })
{
    // The heading row exists from the start, and setRows() never goes below it, so rowCount()
    // cannot become negative.
    m_cells.resize(1);
}

void CellGridModel::setRows(int rows)
{
    rows = qMax(rows, 1);
    if (rows == this->rows())
        return;
    // The reset makes the views read everything again, so the pending ranges are no longer needed.
    forgetChanges();
    beginResetModel();
    const int old = this->rows();
    m_cells.resize(rows);
    // Added rows start without cells and need the current column count; when the grid shrinks, the
    // loop does not run.
    for (int r = old; r < rows; ++r)
        m_cells[r] = QList<Cell>(m_cols);
    endResetModel();
}

void CellGridModel::setCols(int cols)
{
    cols = qMax(cols, 0);
    if (cols == m_cols)
        return;
    forgetChanges();
    beginResetModel();
    m_cols = cols;
    for (QList<Cell> &row : m_cells)
        row.resize(cols);
    endResetModel();
}

CellGridModel::Cell &CellGridModel::cell(int row, int col)
{
    if (row < 0 || row >= rows() || col < 0 || col >= m_cols)
        throw std::out_of_range("Subscript out of range: the grid has no cell at row " + std::to_string(row)
            + ", column " + std::to_string(col) + " (" + std::to_string(rows()) + " rows, " + std::to_string(m_cols)
            + " columns)");
    // Reached only with both numbers inside the grid; the accessors rely on the exception above
    // for their range check.
    return m_cells[row][col];
}

const CellGridModel::Cell &CellGridModel::cell(int row, int col) const
{
    return const_cast<CellGridModel *>(this)->cell(row, col);
}

void CellGridModel::changed(int row, int col)
{
    // Headings have a range of their own because they are announced by another signal. A last
    // value below the first marks a range as empty.
    if (row == 0) {
        if (m_lastHeading < m_firstHeading) {
            m_firstHeading = m_lastHeading = col;
        } else {
            m_firstHeading = qMin(m_firstHeading, col);
            m_lastHeading = qMax(m_lastHeading, col);
        }
    } else if (m_lastRow < m_firstRow) {
        m_firstRow = m_lastRow = row;
        m_firstCol = m_lastCol = col;
    } else {
        // The range is the rectangle around all changes: cells (2,1) and (5,3) give rows 2 to 5
        // and columns 1 to 3.
        m_firstRow = qMin(m_firstRow, row);
        m_lastRow = qMax(m_lastRow, row);
        m_firstCol = qMin(m_firstCol, col);
        m_lastCol = qMax(m_lastCol, col);
    }
    m_announce.mark();
}

void CellGridModel::forgetChanges()
{
    m_lastRow = m_lastHeading = -1;
    m_firstRow = m_firstHeading = 0;
    m_announce.unmark();
}

// A reset in between has told the views everything; ranges are cut to the
// grid as it is now.
void CellGridModel::announceChanges()
{
    // Copied before forgetChanges(), so a slot that changes cells during the signals starts a new
    // range that is not wiped afterwards.
    const int firstHeading = m_firstHeading;
    const int lastHeading = qMin(m_lastHeading, m_cols - 1);
    const int firstRow = m_firstRow;
    const int lastRow = qMin(m_lastRow, rows() - 1);
    const int firstCol = m_firstCol;
    const int lastCol = qMin(m_lastCol, m_cols - 1);
    forgetChanges();
    if (firstHeading <= lastHeading)
        emit headerDataChanged(Qt::Horizontal, firstHeading, lastHeading);
    // One less per row, since the model does not count the heading row.
    if (firstRow <= lastRow && firstCol <= lastCol)
        emit dataChanged(index(firstRow - 1, firstCol), index(lastRow - 1, lastCol));
}

void CellGridModel::setText(int row, int col, const QString &text)
{
    cell(row, col).text = text;
    changed(row, col);
}

QString CellGridModel::text(int row, int col) const
{
    return cell(row, col).text;
}

void CellGridModel::setColour(int row, int col, unsigned colour)
{
    cell(row, col).colour = colour;
    changed(row, col);
}

std::optional<unsigned> CellGridModel::colour(int row, int col) const
{
    return cell(row, col).colour;
}

void CellGridModel::setStatusAttribute(int row, int col, int value)
{
    cell(row, col).attribute = value;
    changed(row, col);
}

int CellGridModel::statusAttribute(int row, int col) const
{
    return cell(row, col).attribute;
}

int CellGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows() - 1;
}

int CellGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant CellGridModel::data(const QModelIndex &index, int role) const
{
    // The row is shifted by one before the test, as the heading row is stored but not part of the
    // model.
    if (!index.isValid() || index.row() + 1 >= rows() || index.column() >= m_cols)
        return {};
    const Cell &at = m_cells[index.row() + 1][index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return at.text;
    case Qt::ForegroundRole:
        // Without a colour of its own the cell returns an invalid value, which leaves the choice
        // to the view.
        return at.colour ? QVariant(*at.colour) : QVariant();
    case Qt::TextAlignmentRole:
        return at.attribute == 1 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant();
    default:
        return {};
    }
}

QVariant CellGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_cols)
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_cells[0][section].text;
}
