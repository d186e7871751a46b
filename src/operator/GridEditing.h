#pragma once

#include "operator/StartUpGridEdit.h"
#include "operator/TableGridEdit.h"

#include <QObject>

#include <functional>

class Clock;
class ConfigRecordsets;
class ErrorSink;
class GridLayouts;
class InfoBox;
class LogChannels;
class SettingsPages;

// The editing of the three configuration grids: the servers and outputs
// grids with their shared CellRejected, and the StartUp grid.
class GridEditing : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool cellRejected READ cellRejected WRITE setCellRejected NOTIFY cellRejectedChanged)

public:
    // serversUpdate and outputsUpdate bring the links in line after a commit
    // of their grid (TableGridEdit's link update).
    GridEditing(ConfigRecordsets &recordsets, GridLayouts &layouts, SettingsPages &settings, LogChannels &logs,
        InfoBox &infoBox, ErrorSink &errors, const Clock &clock, std::function<void()> serversUpdate,
        std::function<void()> outputsUpdate, QObject *parent = nullptr);

    TableGridEdit &servers() { return m_servers; }
    TableGridEdit &outputs() { return m_outputs; }
    StartUpGridEdit &startUp() { return m_startUp; }

    // Whether the SQL store is connected (the servers grid's field help).
    void setStoreConnected(bool connected) { m_servers.setStoreConnected(connected); }

    // Steps 4 and 5 of the system tick: the outputs grid, then the servers grid.
    void checkEditPeriods();

    // Set when the outputs grid refused a cell: the Commit click that finds it
    // set only clears it.
    bool cellRejected() const { return m_cellRejected; }
    void setCellRejected(bool rejected);

signals:
    void cellRejectedChanged(bool rejected);

private:
    bool m_cellRejected = false;
    TableGridEdit m_servers;
    TableGridEdit m_outputs;
    StartUpGridEdit m_startUp;
};
