#pragma once

#include "base/LoopTurn.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A cell grid as core state: a number of rows and columns of texts, row 0 the
// heading row. The model shows row 0 as its horizontal header and grid row
// r >= 1 as model row r - 1. Cells may carry a text colour (GridColour form)
// and the status attribute, which shows them left-aligned. A cell reads back
// what was set at once; views hear of a turn's changes together, as one
// changed range, when the turn ends.
class CellGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CellGridModel(QObject *parent = nullptr);

    // Grid rows, the heading row included.
    int rows() const { return int(m_cells.size()); }
    int cols() const { return m_cols; }
    // Rows and columns added are empty; cells that stay keep their text and colour.
    void setRows(int rows);
    void setCols(int cols);

    // Throw std::out_of_range for a cell the grid does not have.
    void setText(int row, int col, const QString &text);
    QString text(int row, int col) const;
    void setColour(int row, int col, unsigned colour);
    std::optional<unsigned> colour(int row, int col) const;
    void setStatusAttribute(int row, int col, int value);
    int statusAttribute(int row, int col) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Cell
    {
        QString text;
        std::optional<unsigned> colour;
        int attribute = 0;
    };
    Cell &cell(int row, int col);
    const Cell &cell(int row, int col) const;
    void changed(int row, int col);
    void announceChanges();
    void forgetChanges();

    QList<QList<Cell>> m_cells;
    int m_cols = 0;
    // Changed since the views last heard: grid rows and columns, first to last.
    int m_firstRow = 0;
    int m_lastRow = -1;
    int m_firstCol = 0;
    int m_lastCol = -1;
    int m_firstHeading = 0;
    int m_lastHeading = -1;
    TurnStep m_announce;
};
