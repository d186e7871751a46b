#pragma once

#include "config/GridLayouts.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTableView>

class ConfigRecordsets;
class GridEditing;
class LinkStatusDisplay;
class PairingGridModel;
class ProcessCodeLookUp;
class QAbstractItemModel;
class QWidget;
class SettingsPages;
class TableGridEdit;

// The hub's objects behind the configuration and status grids.
struct ConfigGridParts
{
    ConfigRecordsets &recordsets;
    GridLayouts &layouts;
    GridEditing &editing;
    LinkStatusDisplay &linkStatus;
    ProcessCodeLookUp &processCodes;
    SettingsPages &settingsPages;
    PairingGridModel &pairing;
};

// Binds the window's grids and the controls around them, found by object
// name, to the hub's core state: the five table grids and three cell grids
// with their column widths, the Edit/Commit buttons, edit-mode notices, field
// help frames, the StartUp warning box, the process code look-up, the
// settings-page tool tips and txbArraySize. Saves the widths when told.
class ConfigGridBinder final : public QObject
{
    Q_OBJECT

public:
    ConfigGridBinder(QWidget &window, const ConfigGridParts &parts);

    QTableView *view(GridLayouts::Grid grid) const { return m_views.value(grid); }
    // The grids' column widths into the configuration file (at shut-down).
    void saveGridColumns();

private:
    template <typename T> T *find(const QString &name) const;
    QTableView *bindGrid(const QString &name, QAbstractItemModel &model);
    void bindTableGrids();
    void bindCellGrids();
    void bindTableEdit(TableGridEdit &edit, const QString &button, const QString &notice, const QString &frame,
                       const QString &text, QTableView *grid);
    void bindStartUpEdit();
    void bindProcessCodes();
    void bindSettingsPages();
    void applyWidths(GridLayouts::Grid grid, const QList<ColumnWidth> &widths);
    QList<double> widthsOf(GridLayouts::Grid grid) const;

    QWidget &m_window;
    ConfigGridParts m_parts;
    QMap<GridLayouts::Grid, QPointer<QTableView>> m_views;
    // The width each column was given from its stored twips: a column still that
    // wide saves the stored twips, which whole pixels cannot always show.
    struct AppliedWidth
    {
        int pixels = 0;
        double twips = 0;
    };
    QMap<GridLayouts::Grid, QMap<int, AppliedWidth>> m_applied;
};

// Binds the configuration and status grids of the main window, once; nullptr
// when they are bound already.
ConfigGridBinder *bindConfigGrids(QWidget &window, const ConfigGridParts &parts);
