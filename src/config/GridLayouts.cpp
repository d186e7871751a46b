/*
 * Moves grid column widths between start-up keys and the window. Each grid has a key and a column
 * count, and both directions use them: applying reads the text and emits the widths, saving asks a
 * callback for them and writes the text.
 */
#include "config/GridLayouts.h"

#include "config/ConfigDatabase.h"

QList<GridLayouts::Grid> GridLayouts::grids()
{
    return { Grid::StartUp, Grid::Outputs, Grid::Servers, Grid::Pairing, Grid::ServerStatus, Grid::OutputStatus };
}

QString GridLayouts::key(Grid grid)
{
    switch (grid) {
    case Grid::StartUp:
        return QStringLiteral("DGStartUpCol");
    case Grid::Outputs:
        return QStringLiteral("DGOutputsCol");
    case Grid::Servers:
        return QStringLiteral("DGServersCol");
    case Grid::Pairing:
        return QStringLiteral("FGPairingCol");
    case Grid::ServerStatus:
        return QStringLiteral("FGServerCol");
    case Grid::OutputStatus:
        return QStringLiteral("FGOutputCol");
    }
    return {};
}

int GridLayouts::columnCount(Grid grid)
{
    switch (grid) {
    case Grid::Servers:
        return 11;
    case Grid::Pairing:
        return 5;
    default:
        return 3;
    }
}

GridLayouts::GridLayouts(ConfigDatabase &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
{
}

void GridLayouts::applyGridColumns(Grid grid)
{
    const QString text = m_config.getStartUp(false, key(grid), ColumnWidths::empty());
    // The same text serves as the default, so a missing key and a stored empty layout both end
    // here without a signal.
    if (text == ColumnWidths::empty())
        return;
    emit columnWidthsApplied(grid, ColumnWidths::take(text, columnCount(grid)));
}

void GridLayouts::saveGridColumns(const std::function<QList<double>(Grid)> &widthsOf)
{
    for (Grid grid : grids()) {
        // Without a callback the list is empty, yet the key is still written.
        QList<double> widths = widthsOf ? widthsOf(grid) : QList<double>();
        // Surplus widths are cut from the end, 13 for Servers becoming 11; a shorter list is not
        // padded.
        if (widths.size() > columnCount(grid))
            widths.resize(columnCount(grid));
        m_config.setStartUp(key(grid), ColumnWidths::compose(widths));
    }
}
