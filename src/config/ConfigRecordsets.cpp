/*
 * Loads the configuration tables into recordsets and binds them to their grids. Each opener passes
 * its own query and error number to open(), which runs Recordset::open inside guarded(), so a
 * failure goes to the shared error sink. loadConfigRecordsets() opens each recordset before
 * binding its grid, because bindGrid() refuses a closed one. The lock mode a recordset was opened
 * with decides the text colour of its grid.
 */
#include "config/ConfigRecordsets.h"

#include "base/ErrorNumbers.h"
#include "config/ConfigDatabase.h"
#include "base/GridColour.h"
#include "config/GridLayouts.h"
#include "base/ErrorSink.h"
#include "base/Guard.h"

#include <QSqlField>
#include <QSqlRecord>


namespace {

// Text sorts without regard to letter case, as in the file's original engine,
// also in files whose columns were made without that collation.
const QString ServersQuery = QStringLiteral("SELECT * FROM `ZENTServer` ORDER BY `Description` COLLATE NOCASE");
const QString OutputsQuery = QStringLiteral("SELECT * FROM `HubOutput` ORDER BY `Description` COLLATE NOCASE");
const QString StartUpQuery = QStringLiteral("SELECT * FROM `StartUp` ORDER BY `Key_Description` COLLATE NOCASE");
const QString ErrorCodesQuery = QStringLiteral("SELECT * FROM `ErrorCodes` ORDER BY `ErrorNumber`");
// Neither this query nor the two description queries below it name an order, so their rows come as
// the engine returns them.
const QString NotificationsQuery = QStringLiteral("SELECT * FROM `Notifications`");
const QString ServerDescQuery = QStringLiteral("SELECT * FROM `ZENTServerDesc`");
const QString OutputDescQuery = QStringLiteral("SELECT * FROM `HubOutputDesc`");

}

ConfigRecordsets::ConfigRecordsets(ConfigDatabase &config, ErrorSink &errors, GridLayouts &layouts, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_errors(errors)
    , m_layouts(layouts)
{
}

void ConfigRecordsets::loadConfigRecordsets()
{
    openServersRecordset(LockMode::ReadOnly);
    openOutputsRecordset(LockMode::ReadOnly);
    openNotificationsRecordset(LockMode::ReadOnly);
    bindGrid(m_notifyGrid, m_notifications);

    openStartUpRecordset(LockMode::ReadOnly);
    // The stored widths are announced only once the grid is bound and has its columns.
    if (bindGrid(m_startUpGrid, m_startUp))
        m_layouts.applyGridColumns(GridLayouts::Grid::StartUp);

    openErrorCodesRecordset(LockMode::ReadOnly);
    bindGrid(m_errorCodesGrid, m_errorCodes);

    // Sent even when the opening failed; a receiver then finds a closed recordset with no rows.
    emit errorCodesLoaded();

    openServerDescRecordset();
    openOutputDescRecordset();
}

bool ConfigRecordsets::open(Recordset &recordset, const QString &sql, LockMode lockMode, int errorNumber)
{
    if (!m_config.isOpen())
        return false;
    return guarded(m_errors, errorNumber, QString(),
                   [&] { recordset.open(m_config.connection(), sql, lockMode); });
}

void ConfigRecordsets::openServersRecordset(LockMode lockMode)
{
    // open() makes the same check, but without this one a closed file would still announce a count
    // of 0.
    if (!m_config.isOpen())
        return;
    open(m_servers, ServersQuery, lockMode, ErrorNumber::ServersOpen);
    // A recordset that failed to open has no rows, so the links find none.
    emit serversCounted(m_servers.rowCount());
}

void ConfigRecordsets::openOutputsRecordset(LockMode lockMode)
{
    if (!m_config.isOpen())
        return;
    open(m_outputs, OutputsQuery, lockMode, ErrorNumber::OutputsOpen);
    emit outputsCounted(m_outputs.rowCount());
}

void ConfigRecordsets::openStartUpRecordset(LockMode lockMode)
{
    open(m_startUp, StartUpQuery, lockMode, ErrorNumber::StartUpOpen);
}

void ConfigRecordsets::openErrorCodesRecordset(LockMode lockMode)
{
    open(m_errorCodes, ErrorCodesQuery, lockMode, ErrorNumber::ErrorCodesOpen);
    // Runs whatever open() returned, so the tables are reloaded after a failed opening too.
    m_config.reloadTables();
}

void ConfigRecordsets::openNotificationsRecordset(LockMode lockMode)
{
    open(m_notifications, NotificationsQuery, lockMode, ErrorNumber::NotificationsOpen);
    m_config.reloadTables();
}

void ConfigRecordsets::openServerDescRecordset()
{
    open(m_serverDesc, ServerDescQuery, LockMode::ReadOnly, ErrorNumber::ServerDescOpen);
}

void ConfigRecordsets::openOutputDescRecordset()
{
    open(m_outputDesc, OutputDescQuery, LockMode::ReadOnly, ErrorNumber::OutputDescOpen);
}

bool ConfigRecordsets::bindGrid(RecordsetTableModel &grid, Recordset &recordset)
{
    if (!recordset.isOpen())
        return false;
    // The colour is picked at the moment of binding, so a recordset reopened in another lock mode
    // must be bound again to change it.
    grid.bind(recordset, recordset.isReadOnly() ? GridColour::Blue : GridColour::DarkRed,
              requiredFields(recordset));
    return true;
}

// The columns declared NOT NULL, which the grid refuses to leave empty.
QList<bool> ConfigRecordsets::requiredFields(const Recordset &recordset)
{
    QList<bool> required;
    if (!m_config.isOpen() || recordset.tableName().isEmpty())
        return required;
    // The table's own record may order its columns differently from the result, so each field is
    // matched by name; one not found there counts as not required. The list keeps the recordset's
    // field order, as bind() expects.
    const QSqlRecord columns = m_config.connection().database().record(recordset.tableName());
    for (const FieldInfo &field : recordset.fields()) {
        const int at = columns.indexOf(field.name);
        // ID is exempt even when declared NOT NULL, since the grid does not show it and nobody
        // could fill it in.
        const bool isId = field.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
        required.append(!isId && at >= 0 && columns.field(at).requiredStatus() == QSqlField::Required);
    }
    return required;
}
