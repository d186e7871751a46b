#pragma once

#include "config/RecordsetTableModel.h"
#include "config/dblayer/Recordset.h"

#include <QObject>

class ConfigDatabase;
class ErrorSink;
class GridLayouts;

// The seven recordsets kept open on the configuration file for the whole run,
// and the five table grids that show them. The servers, outputs and StartUp
// recordsets are reopened editable while their grids are edited; whether they
// are read-only tells the links that an edit is in progress.
class ConfigRecordsets : public QObject
{
    Q_OBJECT

public:

    ConfigRecordsets(ConfigDatabase &config, ErrorSink &errors, GridLayouts &layouts, QObject *parent = nullptr);

    // Start-up stage "Loading Server and Output recordsets".
    void loadConfigRecordsets();

    // The openers: nothing while the configuration file is closed; a failure
    // raises the recordset's error event and leaves it closed.
    void openServersRecordset(LockMode lockMode);
    void openOutputsRecordset(LockMode lockMode);
    void openStartUpRecordset(LockMode lockMode);
    void openErrorCodesRecordset(LockMode lockMode);
    void openNotificationsRecordset(LockMode lockMode);
    void openServerDescRecordset();
    void openOutputDescRecordset();

    Recordset &servers() { return m_servers; }
    Recordset &outputs() { return m_outputs; }
    Recordset &startUp() { return m_startUp; }
    Recordset &errorCodes() { return m_errorCodes; }
    Recordset &notifications() { return m_notifications; }
    Recordset &serverDesc() { return m_serverDesc; }
    Recordset &outputDesc() { return m_outputDesc; }

    // dgServers, dgOutputs, dgStartup, dgErrorCodes, dgNotify.
    RecordsetTableModel &serversGrid() { return m_serversGrid; }
    RecordsetTableModel &outputsGrid() { return m_outputsGrid; }
    RecordsetTableModel &startUpGrid() { return m_startUpGrid; }
    RecordsetTableModel &errorCodesGrid() { return m_errorCodesGrid; }
    RecordsetTableModel &notifyGrid() { return m_notifyGrid; }

    // Binds a grid to its recordset when that is open: blue text while
    // read-only, dark red in edit mode. False when the recordset is closed.
    bool bindGrid(RecordsetTableModel &grid, Recordset &recordset);

signals:
    // After every opening of the servers or outputs recordset, with its rows
    // (none when it failed to open): the links count their rows from it.
    void serversCounted(int rows);
    void outputsCounted(int rows);
    // The error-codes recordset has been loaded at start-up (the shell
    // notifications fill their error-code slots from it).
    void errorCodesLoaded();

private:
    // The one opener: replaces the recordset with a new one of the query.
    bool open(Recordset &recordset, const QString &sql, LockMode lockMode, int errorNumber);
    QList<bool> requiredFields(const Recordset &recordset);

    ConfigDatabase &m_config;
    ErrorSink &m_errors;
    GridLayouts &m_layouts;

    Recordset m_servers;
    Recordset m_outputs;
    Recordset m_startUp;
    Recordset m_errorCodes;
    Recordset m_notifications;
    Recordset m_serverDesc;
    Recordset m_outputDesc;

    RecordsetTableModel m_serversGrid;
    RecordsetTableModel m_outputsGrid;
    RecordsetTableModel m_startUpGrid;
    RecordsetTableModel m_errorCodesGrid;
    RecordsetTableModel m_notifyGrid;
};
