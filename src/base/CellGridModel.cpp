/*
 * Holds a grid of cells whose row 0 is the header and offers it to Qt views as a table model.
 * Callers of the setters and getters count grid rows from 0, header included, while a view's row 0
 * is grid row 1. Each setter writes through the range-checked cell() and then calls changed() to
 * signal that one cell. A new size resets the whole model instead.
 */
#include "base/CellGridModel.h"

#include <stdexcept>
#include <string>

CellGridModel::CellGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_cells.resize(1);
}

void CellGridModel::setRows(int rows)
{
    // Row 0 is the header and has to stay, so a request for 0 or fewer rows leaves 1.
    rows = qMax(rows, 1);
    // A reset makes views drop their selection and indexes, so an unchanged size returns before
    // it.
    if (rows == this->rows())
        return;
    beginResetModel();
    const int old = this->rows();
    m_cells.resize(rows);
    // Rows added by resize() hold no cells yet; without this fill, m_cells[r][col] would run past
    // the end of a new row.
    for (int r = old; r < rows; ++r)
        m_cells[r] = QList<Cell>(m_cols);
    endResetModel();
}

void CellGridModel::setCols(int cols)
{
    cols = qMax(cols, 0);
    if (cols == m_cols)
        return;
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
                                + ", column " + std::to_string(col) + " (" + std::to_string(rows()) + " rows, "
                                + std::to_string(m_cols) + " columns)");
    return m_cells[row][col];
}

const CellGridModel::Cell &CellGridModel::cell(int row, int col) const
{
    // The cast only shares the range check and its message; the other overload alters no cell's
    // content.
    return const_cast<CellGridModel *>(this)->cell(row, col);
}

void CellGridModel::changed(int row, int col)
{
    // Views know row 0 only as the horizontal header, which has its own signal; grid row 3 is
    // signalled as model row 2.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
        return;
    }
    const QModelIndex at = index(row - 1, col);
    emit dataChanged(at, at);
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
    // The + 1 skips the header: with 4 grid rows, model rows 0 to 2 are valid and row 3 gives an
    // empty value.
    if (!index.isValid() || index.row() + 1 >= rows() || index.column() >= m_cols)
        return {};
    const Cell &at = m_cells[index.row() + 1][index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return at.text;
    case Qt::ForegroundRole:
        // A cell without a colour gives an empty value, which leaves the choice to the view.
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
