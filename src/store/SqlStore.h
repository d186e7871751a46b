#pragma once

#include "config/dblayer/DbConnection.h"
#include "store/SqlDialect.h"
#include "store/WalCheckpointer.h"

#include <QDateTime>
#include <QObject>
#include <QSqlQuery>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class Clock;
class ConfigDatabase;
class ErrorSink;
class LogSink;
class OperatorInterface;
class ReReadReport;

// The state of the one store connection for the life of the hub.
struct SQLStoreState
{
    bool Enabled = false;
    bool Connected = false;
    bool RestartPending = false;
    // Set by a failed insert, cleared by the next open: until the restart the
    // store takes no insert, since each could hold the event loop for the
    // engine's whole time-out (a locked SQLite file) while records wait.
    bool InsertsHeld = false;
    // Invalid until the first restart look: the earliest time, so the first tick acts.
    QDateTime NextRetry;
    double RetryPeriod = 60; // seconds, fractions allowed
};

// The hub's connection to its SQL store: the settings of the SQL frame, open,
// close, the restart on a fixed retry period, and the frame's Update. Failures
// never leave these operations; they become error events (600, 604) and the
// state label. The frame's fields are properties the console binds.
class SqlStore : public QObject
{
    Q_OBJECT
    // txbDataSource, txbInitialCatalog, chkSQLEnabled and lbSQLState.
    Q_PROPERTY(QString dataSource READ dataSource WRITE setDataSource NOTIFY dataSourceChanged)
    Q_PROPERTY(QString initialCatalog READ initialCatalog WRITE setInitialCatalog NOTIFY initialCatalogChanged)
    Q_PROPERTY(bool enabledChecked READ enabledChecked WRITE setEnabledChecked NOTIFY enabledCheckedChanged)
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateTextChanged)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)

public:

    SqlStore(const Clock &clock, ConfigDatabase &config, ErrorSink &errors, LogSink &log,
        OperatorInterface &operatorInterface, QObject *parent = nullptr);
    ~SqlStore() override;

    void loadSQLSettings();
    // The parameter re-read's steps: SQLServerLoc, SQLCatalog, SQLEnabled;
    // a new location or catalog re-initialises and reconnects the store.
    void reReadStartUp(ReReadReport &report);
    void openSQL();
    void closeSQL();
    // Every system tick.
    void restartSQL();
    // The click of cmdUpdateSQL.
    void updateSQL();
    void updateSQLSettings();

    const SQLStoreState &state() const { return m_state; }
    bool isEnabled() const { return m_state.Enabled; }
    bool isConnected() const { return m_state.Connected; }
    // The re-read sets Enabled from the check box.
    void setEnabled(bool enabled);
    // A failed insert asks for the restart at the next retry time and holds
    // further inserts until the store has been opened again.
    void requestRestart();
    bool takesInserts() const { return m_state.Connected && !m_state.InsertsHeld; }
    // NextRetry := now + RetryPeriod (the re-read, after a change of location or catalog).
    void scheduleNextRetry();

    // Where the store is, for failure lines: "SQLite store PATH",
    // "PostgreSQL store HOST database DB", "SQL Server store SERVER database DB".
    QString storeName() const;
    // A failure's description on one line: the clients' texts may run over several.
    static QString describe(const std::exception &failure);
    // What keeps an SQLite store file from being opened: missing (it is never
    // created), or not writable by this process (with the file's owner).
    static std::optional<QString> sqliteFileProblem(const QString &path);
    // The database's own code for the failure; empty when it gave none.
    static QString codeOf(const std::exception &failure);

    // The engine of the last open attempt (SQLDriver).
    const SqlDialect &dialect() const { return m_dialect; }
    DbConnection &connection() { return m_connection; }
    // The SQLite store's log checkpoints (idle on other engines).
    WalCheckpointer &checkpointer() { return m_checkpointer; }
    // A statement prepared once on the open connection and kept until the next
    // close or open. Throws DbError when it cannot be prepared.
    QSqlQuery &prepared(const QString &sql);

    QString dataSource() const { return m_dataSource; }
    void setDataSource(const QString &text);
    QString initialCatalog() const { return m_initialCatalog; }
    void setInitialCatalog(const QString &text);
    bool enabledChecked() const { return m_enabledChecked; }
    void setEnabledChecked(bool checked);
    QString stateText() const { return m_stateText; }

signals:
    // UpdateSQLSettings stored the location and catalog: the StartUp grid is refreshed.
    void startUpKeysStored();
    // The Update flow has stored its settings: the parameters are read again.
    void reReadRequested();
    // After every successful open, before anything is stored on it.
    void opened();
    void dataSourceChanged(const QString &text);
    void initialCatalogChanged(const QString &text);
    void enabledCheckedChanged(bool checked);
    void stateTextChanged(const QString &text);
    void enabledChanged(bool enabled);
    void connectedChanged(bool connected);

private:
    void readLocation();
    void openConnection();
    void dropPrepared();
    void setConnected(bool connected);
    void setStateText(const QString &text);
    void closeAndOpen();

    const Clock &m_clock;
    ConfigDatabase &m_config;
    ErrorSink &m_errors;
    LogSink &m_log;
    OperatorInterface &m_operator;

    SQLStoreState m_state;
    DbConnection m_connection;
    WalCheckpointer m_checkpointer;
    bool m_connectionCreated = false;
    bool m_restartRunning = false;
    SqlDialect m_dialect;
    QString m_driverKey;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;

    QString m_dataSource;
    QString m_initialCatalog;
    bool m_enabledChecked = false;
    QString m_stateText = QStringLiteral("SQL in Unknown State");
};
