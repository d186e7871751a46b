#pragma once

#include "config/ColumnWidths.h"

#include <QObject>
#include <QString>

#include <functional>

class ConfigDatabase;

// The column widths of the six grids, kept in StartUp keys between runs. Widths
// belong to the window: applying a width text only announces the widths, which
// the window sets on its grids; saving asks the window for its widths. A run
// without a window does neither.
class GridLayouts : public QObject
{
    Q_OBJECT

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

signals:
    // The window sets these widths on the grid; columns it lacks are passed over.
    void columnWidthsApplied(GridLayouts::Grid grid, const QList<ColumnWidth> &widths);

private:
    ConfigDatabase &m_config;
};
