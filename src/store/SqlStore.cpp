/*
 * Keeps one database connection in step with the stored StartUp settings and reopens it after
 * failures. Settings flow from the configuration into the frame's fields, and openSQL reads
 * location, catalog and driver again before it connects. A failed open or insert leaves a pending
 * flag in the shared state, which restartSQL picks up on a later tick once the retry time has
 * passed. Opening goes through a dialect that supplies the connection text, then a check for both
 * tables, and ends with the opened signal. Prepared statements and the checkpointer depend on the
 * connection, so each close or reopen ends them first.
 */
#include "store/SqlStore.h"

#include "base/Clock.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/FileAccess.h"
#include "base/LogSink.h"
#include "base/OperatorInterface.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"
#include "config/dblayer/DbError.h"

#include <QFileInfo>
#include <QSqlError>

#include <algorithm>
#include <cmath>

namespace {

// reReadStartUp spells the location, catalog and enabled keys and their defaults out again, so a
// change here must be made there too.
const QString LocationKey = QStringLiteral("SQLServerLoc");
const QString CatalogKey = QStringLiteral("SQLCatalog");
const QString EnabledKey = QStringLiteral("SQLEnabled");
const QString RetryKey = QStringLiteral("SQLRetryPeriod");
const QString DriverKey = QStringLiteral("SQLDriver");
const QString DefaultCatalog = QStringLiteral("ZENTHub");
const QString DefaultRetry = QStringLiteral("60");

void checkSqliteFile(const QString &path)
{
    if (const std::optional<QString> problem = SqlStore::sqliteFileProblem(path))
        throw DbError(*problem);
}

// Both tables must be there before the store counts as open: without them every
// insert would fail.
void checkTables(DbConnection &connection)
{
    // Drivers may list a table with its schema. "public.zent000data" matches through the leading
    // dot, while "OldZENT000Data" does not.
    const QStringList tables = connection.database().tables(QSql::Tables);
    for (const QString &wanted : { QStringLiteral("ZENT000Data"), QStringLiteral("ZENTNotifications") }) {
        const bool found = std::any_of(tables.begin(), tables.end(), [&wanted](const QString &table) {
            return table.compare(wanted, Qt::CaseInsensitive) == 0
                   || table.endsWith(QLatin1Char('.') + wanted, Qt::CaseInsensitive);
        });
        if (found)
            continue;
        // Not listed (a view, another schema on the search path): it counts when it answers.
        try {
            // The condition is never true, so no rows come back; the statement just proves that
            // the name resolves and can be read.
            connection.execute(QStringLiteral("SELECT * FROM ") + wanted + QStringLiteral(" WHERE 1 = 0"));
        } catch (const std::exception &) {
            throw DbError(QStringLiteral("table %1 not found").arg(wanted));
        }
    }
}

}

// Existence is tested first, so a missing file gets the hint on how to make it rather than a
// complaint about writing. nullopt means neither test found a problem.
std::optional<QString> SqlStore::sqliteFileProblem(const QString &path)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("the file does not exist (make it with sqlite3 and the DDL in sql/sqlite.sql)");
    if (const std::optional<QString> problem = FileAccess::writeProblem(path))
        return QStringLiteral("the file ") + *problem;
    return std::nullopt;
}

// Nothing is read or opened here. Enabled starts false, so openSQL and closeSQL do nothing until
// loadSQLSettings or the re-read has switched the store on.
SqlStore::SqlStore(const Clock &clock, ConfigDatabase &config, ErrorSink &errors, LogSink &log,
    OperatorInterface &operatorInterface, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_config(config)
    , m_errors(errors)
    , m_log(log)
    , m_operator(operatorInterface)
    , m_connection(QStringLiteral("ZENTHubStore"))
{
}

SqlStore::~SqlStore()
{
    m_checkpointer.stop();
    // Prepared statements go before the connection they were prepared on.
    dropPrepared();
}

// Loads the fields without connecting. The retry period is taken nowhere else, so a new
// SQLRetryPeriod has no effect until this runs again.
void SqlStore::loadSQLSettings()
{
    setDataSource(m_config.getStartUp(false, LocationKey, QString()));
    setInitialCatalog(m_config.getStartUp(false, CatalogKey, DefaultCatalog));
    setEnabledChecked(m_config.getStartUp(false, EnabledKey, QStringLiteral("False")) == QStringLiteral("True"));
    setEnabled(m_enabledChecked);
    m_state.RetryPeriod = m_config.getStartUpNumber(RetryKey, DefaultRetry.toDouble());
    m_driverKey = m_config.getStartUp(false, DriverKey, QStringLiteral("SQLServer"));
}

// The values shown are the values used: an unsaved edit in the frame is replaced.
void SqlStore::readLocation()
{
    setDataSource(m_config.getStartUp(false, LocationKey, QString()));
    setInitialCatalog(m_config.getStartUp(false, CatalogKey, DefaultCatalog));
    m_driverKey = m_config.getStartUp(false, DriverKey, QStringLiteral("SQLServer"));
}

// Just sets flags; restartSQL does the work on a due tick. Further failures while inserts are held
// add no second log line.
void SqlStore::requestRestart()
{
    m_state.RestartPending = true;
    if (m_state.InsertsHeld)
        return;
    m_state.InsertsHeld = true;
    m_log.logSystem(QStringLiteral(" IMD: SQL inserts held until the database is opened again"));
}

void SqlStore::openSQL()
{
    if (!m_state.Enabled)
        return;
    readLocation();
    // An empty location is reported but not marked for retry, unlike a failed open below.
    if (m_dataSource.isEmpty()) {
        setConnected(false);
        m_errors.createError(QString(), ErrorNumber::StoreNoLocation, QStringLiteral("No Error"));
        return;
    }
    // A live connection is kept as it is, even if the settings just read differ, and opened() is
    // not emitted. Callers that want new settings applied must call closeSQL first.
    if (m_connectionCreated && m_connection.isOpen()) {
        m_state.InsertsHeld = false;
        setConnected(true);
        setStateText(QStringLiteral("SQL Ready"));
        m_log.logSystem(QStringLiteral(" OSD: SQL Database already Connected "));
        return;
    }
    try {
        openConnection();
    } catch (const std::exception &failure) {
        setConnected(false);
        setStateText(QStringLiteral("SQL Failed to open"));
        m_errors.createError(QString(), ErrorNumber::StoreOpen, storeName() + QStringLiteral(": ") + describe(failure));
        // restartSQL clears this flag before it tries, so setting it again here is what keeps the
        // attempts going, one per retry period.
        m_state.RestartPending = true;
        return;
    }
    setStateText(QStringLiteral("SQL Opened"));
    // Both flags change before opened() is emitted, so a directly connected slot already finds
    // takesInserts() true and can use the connection.
    m_state.InsertsHeld = false;
    setConnected(true);
    m_log.logSystem(QStringLiteral(" OSD: SQL Database Connected"));
    emit opened();
}

// A fresh connection for every attempt; the previous one is released by the open.
void SqlStore::openConnection()
{
    m_checkpointer.stop();
    dropPrepared();
    // Set before anything can throw, so that closeSQL treats even a failed attempt as a connection
    // to be closed.
    m_connectionCreated = true;
    const std::optional<SqlEngine> engine = SqlDialect::engineFromKey(m_driverKey);
    if (!engine) {
        m_connection.close();
        throw DbError(
            QStringLiteral("SQLDriver \"%1\" is not one of SQLServer, PostgreSQL or SQLite").arg(m_driverKey));
    }
    m_dialect = SqlDialect(*engine);
    // Checked before the open because SQLite by default creates a missing file, which would leave
    // an empty database without the tables.
    if (*engine == SqlEngine::Sqlite) {
        try {
            checkSqliteFile(m_dataSource);
        } catch (const std::exception &) {
            m_connection.close();
            throw;
        }
    }
    const SqlConnectParams params = m_dialect.connectParams(m_dataSource, m_initialCatalog);
    m_connection.open(params.driver, params.databaseName, params.connectOptions, params.hostName, params.port);
    try {
        for (const QString &statement : params.setUp)
            m_connection.execute(statement);
        checkTables(m_connection);
    } catch (const std::exception &) {
        // Left open, a connection that failed its set-up or table check would pass as already
        // connected at the next openSQL and be shown as ready.
        m_connection.close();
        throw;
    }
    if (*engine == SqlEngine::Sqlite)
        m_checkpointer.start(m_connection.database(), params.databaseName, params.connectOptions);
}

// Built from the current driver key and fields, not from the live connection. The two-argument
// arg() replaces both markers in one pass, so a "%2" inside the location stays as it is.
QString SqlStore::storeName() const
{
    const std::optional<SqlEngine> engine = SqlDialect::engineFromKey(m_driverKey);
    if (!engine)
        return QStringLiteral("Store");
    switch (*engine) {
    case SqlEngine::SqlServer:
        return QStringLiteral("SQL Server store %1 database %2").arg(m_dataSource, m_initialCatalog);
    case SqlEngine::PostgreSql:
        return QStringLiteral("PostgreSQL store %1 database %2").arg(m_dataSource, m_initialCatalog);
    case SqlEngine::Sqlite:
        return QStringLiteral("SQLite store %1").arg(m_dataSource);
    }
    return QStringLiteral("Store");
}

void SqlStore::closeSQL()
{
    if (!m_state.Enabled)
        return;
    if (!m_connectionCreated) {
        setConnected(false);
        return;
    }
    try {
        if (m_connection.isOpen()) {
            m_checkpointer.stop();
            dropPrepared();
            m_connection.close();
            setConnected(false);
            setStateText(QStringLiteral("SQL Closed"));
            m_log.logSystem(QStringLiteral(" CSD: SQL Database closed"));
        } else {
            setStateText(QStringLiteral("SQL Closed"));
        }
    } catch (const std::exception &) {
        setConnected(false);
    }
}

void SqlStore::restartSQL()
{
    // A tick let run inside a restart finds one running and leaves it alone.
    if (m_restartRunning)
        return;
    const QDateTime now = m_clock.now();
    // With a period of 60, a first tick at 10:00:00 acts and sets 10:01:00. A tick at exactly
    // 10:01:00 still returns; the next one after it acts. The time moves on even when no restart
    // is pending, so a request can wait up to about a full period.
    if (m_state.NextRetry.isValid() && m_state.NextRetry >= now)
        return;
    m_state.NextRetry = now.addMSecs(std::llround(m_state.RetryPeriod * 1000.0));
    if (!m_state.RestartPending)
        return;
    // Cleared before the attempt: clearing it afterwards would wipe out the new request that a
    // failed openSQL makes.
    m_state.RestartPending = false;
    // The destructor resets the flag on every way out, exceptions included. A flag left true would
    // block all later restarts.
    struct Running
    {
        bool &flag;
        explicit Running(bool &f)
            : flag(f)
        {
            flag = true;
        }
        ~Running() { flag = false; }
    } running(m_restartRunning);
    closeAndOpen();
    m_operator.processEvents();
    // The second round closes what the first one opened. A successful restart therefore emits
    // opened() twice, and its slots must bear being run again.
    closeAndOpen();
    m_log.logSystem(QStringLiteral("CSQL: Attempted to restart SQL database."));
}

void SqlStore::closeAndOpen()
{
    closeSQL();
    m_operator.processEvents();
    openSQL();
}

void SqlStore::updateSQL()
{
    if (m_enabledChecked) {
        m_log.logSystem(QStringLiteral("System: SQL update has been requested."));
        setStateText(QStringLiteral("SQL Unknown. Begin Update"));
    } else {
        m_log.logSystem(QStringLiteral("System: SQL has been disabled."));
        setStateText(QStringLiteral("SQL Disabled"));
    }
    // The settings are stored before the re-read is requested. The re-read then finds location and
    // catalog equal to the fields and does not reconnect a second time.
    updateSQLSettings();
    emit reReadRequested();
}

void SqlStore::updateSQLSettings()
{
    // Stored before the reopen below, because openSQL replaces the fields with the stored values
    // and would otherwise discard the edit.
    m_config.setStartUp(LocationKey, m_dataSource);
    m_config.setStartUp(CatalogKey, m_initialCatalog);
    setDataSource(m_config.getStartUp(false, LocationKey, QString()));
    setInitialCatalog(m_config.getStartUp(false, CatalogKey, DefaultCatalog));
    emit startUpKeysStored();
    // The spelling matters: loadSQLSettings compares with "True" exactly, including case.
    m_config.setStartUp(EnabledKey, m_enabledChecked ? QStringLiteral("True") : QStringLiteral("False"));
    // Enabled still holds its value from before this update: the re-read changes it afterwards.
    if (m_state.Enabled) {
        closeSQL();
        openSQL();
    }
}

void SqlStore::setEnabled(bool enabled)
{
    if (enabled == m_state.Enabled)
        return;
    m_state.Enabled = enabled;
    emit enabledChanged(enabled);
}

// Pushes the next attempt a full period away without requesting one. Fractions count: 2.5 seconds
// become 2500 ms.
void SqlStore::scheduleNextRetry()
{
    m_state.NextRetry = m_clock.now().addMSecs(std::llround(m_state.RetryPeriod * 1000.0));
}

QString SqlStore::describe(const std::exception &failure)
{
    return QString::fromStdString(failure.what()).simplified();
}

// The pointer form of the cast gives null for other exception types instead of throwing, which
// yields the empty code.
QString SqlStore::codeOf(const std::exception &failure)
{
    const auto *error = dynamic_cast<const DbError *>(&failure);
    return error ? error->code() : QString();
}

// The exact SQL text is the key. The reference stays valid while other statements are added, but
// dropPrepared ends it, so callers must not keep it across a close or open. A statement that fails
// to prepare is not stored and is tried again on the next call.
QSqlQuery &SqlStore::prepared(const QString &sql)
{
    const auto found = m_prepared.find(sql);
    if (found != m_prepared.end())
        return *found->second;
    if (!m_connection.isOpen())
        throw DbError(QStringLiteral("The connection is closed"));
    auto query = std::make_unique<QSqlQuery>(m_connection.database());
    if (!query->prepare(sql)) {
        const QString text = query->lastError().text().trimmed();
        throw DbError(text.isEmpty() ? QStringLiteral("The statement could not be prepared") : text,
            query->lastError().nativeErrorCode());
    }
    return *m_prepared.emplace(sql, std::move(query)).first->second;
}

void SqlStore::dropPrepared()
{
    m_prepared.clear();
}

// Like the setters below, returns on an equal value, which stops two-way bindings from echoing,
// and stores before emitting so that slots read the new value.
void SqlStore::setConnected(bool connected)
{
    if (connected == m_state.Connected)
        return;
    m_state.Connected = connected;
    emit connectedChanged(connected);
}

void SqlStore::setStateText(const QString &text)
{
    if (text == m_stateText)
        return;
    m_stateText = text;
    emit stateTextChanged(text);
}

void SqlStore::setDataSource(const QString &text)
{
    if (text == m_dataSource)
        return;
    m_dataSource = text;
    emit dataSourceChanged(text);
}

void SqlStore::setInitialCatalog(const QString &text)
{
    if (text == m_initialCatalog)
        return;
    m_initialCatalog = text;
    emit initialCatalogChanged(text);
}

void SqlStore::setEnabledChecked(bool checked)
{
    if (checked == m_enabledChecked)
        return;
    m_enabledChecked = checked;
    emit enabledCheckedChanged(checked);
}

// Location and catalog reconnect the store; the enabled box alone only
// switches storing on or off.
void SqlStore::reReadStartUp(ReReadReport &report)
{
    ConfigDatabase &config = m_config;
    SqlStore &store = *this;
    // Shared by the steps: the first two set it, the last one acts on it, so a change of both
    // settings causes one reconnect.
    bool changed = false;
    reReadStep(report, [&] {
        const QString location = config.getStartUp(false, QStringLiteral("SQLServerLoc"), QString());
        // The comparison is with the frame's field, so an unsaved edit there also counts as a
        // change and is replaced by the stored value in the last step.
        if (location != store.dataSource()) {
            changed = true;
            report.report(QStringLiteral("System: SQL Server Location has changed to ") + location);
        }
    });
    reReadStep(report, [&] {
        const QString catalog = config.getStartUp(false, QStringLiteral("SQLCatalog"), QStringLiteral("ZENTHub"));
        if (catalog != store.initialCatalog()) {
            changed = true;
            report.report(QStringLiteral("System: SQL Server Catalog has changed to ") + catalog);
        }
    });
    reReadStep(report, [&] {
        const bool on = config.getStartUp(false, QStringLiteral("SQLEnabled"), QStringLiteral("False")).toUpper()
            == QStringLiteral("TRUE");
        if (on && !store.enabledChecked()) {
            store.setEnabledChecked(true);
            report.report(QStringLiteral("System: SQL Server has been enabled"));
        } else if (!on && store.enabledChecked()) {
            store.setEnabledChecked(false);
            report.report(QStringLiteral("System: SQL Server has been disabled"));
        }
    });
    // Runs after the check box has been settled and before the reconnect step, which asks
    // isEnabled().
    reReadStep(report, [&] { store.setEnabled(store.enabledChecked()); });
    reReadStep(report, [&] {
        if (!changed)
            return;
        // Loading comes first so that the next retry time uses the new period. If the open below
        // fails, the tick then waits that whole period before trying again.
        store.loadSQLSettings();
        store.scheduleNextRetry();
        report.report(QStringLiteral("System: SQL Server functions have been re-initialised"));
        if (store.isEnabled()) {
            store.closeSQL();
            store.openSQL();
        }
    });
}
