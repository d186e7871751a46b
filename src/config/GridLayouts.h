#pragma once

#include "base/CellGridModel.h"
#include "config/ColumnWidths.h"

#include <QObject>
#include <QString>

#include <functional>

class ConfigDatabase;

// The column widths of the six grids, kept in StartUp keys between runs, and
// the layout of the pairing grid. Widths belong to the window: applying a
// width text only announces the widths, which the window sets on its grids;
// saving asks the window for its widths. A run without a window does neither.
class GridLayouts : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString arraySizeText READ arraySizeText WRITE setArraySizeText NOTIFY arraySizeTextChanged)

public:
    enum class Grid { StartUp, Outputs, Servers, Pairing, ServerStatus, OutputStatus };
    Q_ENUM(Grid)

    // The grids in the order SaveGridColumns writes them.
    static QList<Grid> grids();
    static QString key(Grid grid);
    // Columns stored and applied.
    static int columnCount(Grid grid);

    explicit GridLayouts(ConfigDatabase &config, QObject *parent = nullptr);

    // ApplyGridColumns: reads the grid's key (default "Empty") and announces its widths.
    void applyGridColumns(Grid grid);
    // SaveGridColumns: every key written, whether or not a width changed, with
    // the widths widthsOf gives for the grid (the columns it has, at most the
    // stored count).
    void saveGridColumns(const std::function<QList<double>(Grid)> &widthsOf);

    // LayoutPairingGrid.
    void layoutPairingGrid();
    CellGridModel &pairingGrid() { return m_pairing; }

    // txbArraySize.
    QString arraySizeText() const { return m_arraySizeText; }
    void setArraySizeText(const QString &text);

signals:
    // The window sets these widths on the grid; columns it lacks are passed over.
    void columnWidthsApplied(GridLayouts::Grid grid, const QList<ColumnWidth> &widths);
    void arraySizeTextChanged(const QString &text);

private:
    ConfigDatabase &m_config;
    CellGridModel m_pairing;
    QString m_arraySizeText;
};
