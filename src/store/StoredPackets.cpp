#include "store/StoredPackets.h"

#include "base/Clock.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/LogSink.h"
#include "config/dblayer/DbError.h"
#include "store/DataRecordStatement.h"
#include "store/SqlStore.h"

#include <QSqlError>
#include <QStringList>

#include <exception>
#include <limits>
#include <utility>

namespace {

// Binds values in order to the placeholders of a prepared statement and runs it.
void run(QSqlQuery &query, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values.at(i));
    if (!query.exec()) {
        const QString text = query.lastError().text().trimmed();
        throw DbError(text.isEmpty() ? QStringLiteral("The statement failed") : text, query.lastError().nativeErrorCode());
    }
}

// A text bound as itself: a null text would be stored as NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

}

StoredPackets::StoredPackets(SqlStore &store, const Clock &clock, ErrorSink &errors, LogSink &log, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock)
    , m_errors(errors)
    , m_log(log)
{
    connect(&m_store, &SqlStore::opened, this, &StoredPackets::readDataColumns);
}

// A failure keeps the columns read before, so a missing table does not change the statement.
void StoredPackets::readDataColumns()
{
    try {
        Recordset columns;
        columns.open(m_store.connection(), m_store.dialect().readColumnsQuery(), LockMode::ReadOnly);
        const QList<FieldInfo> fields = columns.fields();
        columns.close();
        QStringList names;
        for (const FieldInfo &field : fields)
            names.append(field.name);
        m_dataColumns = fields;
        m_dataColumnList = m_store.dialect().columnList(names);
    } catch (const std::exception &failure) {
        logFailure(QStringLiteral(" CSD: "), SqlStore::describe(failure), failure);
    }
    // In this engine's spelling, also when the columns are the ones read before.
    m_dataStatement = DataRecordStatement::text(m_store.dialect(), m_dataColumns);
}

void StoredPackets::insertDataRecord(
    qint32 packetId, const QDateTime &sentTime, qint16 processCode, const QString &record)
{
    if (!m_store.isEnabled())
        return;
    QVariantList values;
    try {
        values = DataRecordStatement::values(m_dataColumns, packetId, nowText(), sentTime, processCode, record);
    } catch (const std::exception &failure) {
        reportFailure({ RowKind::Data, QString(), values }, failure);
        return;
    }
    if (!m_store.takesInserts())
        return;
    insert(RowKind::Data, m_dataStatement, values);
}

void StoredPackets::insertNotificationRecord(qint32 packetId, const QString &site, const QString &notify)
{
    if (!m_store.isEnabled() || !m_store.takesInserts())
        return;
    insert(RowKind::Notification, m_store.dialect().notificationInsert(),
        { QVariant(packetId), nowText(), notNull(site), notNull(notify) });
}

// The time of storing, its text made once per second.
const QString &StoredPackets::nowText()
{
    const qint64 now = m_clock.seconds();
    if (now != m_nowSeconds || m_nowText.isEmpty()) {
        m_nowSeconds = now;
        m_nowText = DataRecordStatement::dateText(m_clock.now());
    }
    return m_nowText;
}

void StoredPackets::insert(RowKind kind, const QString &statement, const QVariantList &values)
{
    const Row row { kind, statement, values };
    if (!inTransaction()) {
        insertAlone(row);
        return;
    }
    try {
        run(m_store.prepared(statement), values);
        m_batchRows.append(row);
    } catch (const std::exception &failure) {
        // The rows before it are stored again first, as they were before it;
        // one of them that fails alone holds the store, and this row with it.
        const qsizetype before = m_batchRows.size();
        if (!abandonTransaction())
            reportLost(before);
        if (m_store.takesInserts())
            reportFailure(row, failure);
    }
}

void StoredPackets::insertAlone(const Row &row)
{
    try {
        run(m_store.prepared(row.statement), row.values);
        countStored(row.kind, 1);
    } catch (const std::exception &failure) {
        reportFailure(row, failure);
    }
}

void StoredPackets::reportFailure(const Row &row, const std::exception &failure)
{
    const QString description = m_store.storeName() + QStringLiteral(": ") + SqlStore::describe(failure);
    if (row.kind == RowKind::Notification) {
        ++m_insertCounts.notificationsFailed;
        m_errors.createError(QString(), ErrorNumber::NotificationInsert, description);
    } else {
        // Composed only for the error line: it costs as much as the insert itself.
        const QString shown
            = row.statement.isEmpty() ? QString() : DataRecordStatement::shown(row.statement, row.values);
        ++m_insertCounts.dataFailed;
        m_errors.createError(QString(), ErrorNumber::DataInsert, description);
        logFailure(QStringLiteral(" IMD: "), description, failure);
        m_log.logSystem(QStringLiteral(" IMD: SQL Error in string ") + shown);
    }
    m_store.requestRestart();
}

void StoredPackets::logFailure(const QString &prefix, const QString &description, const std::exception &failure)
{
    const QString line = prefix + QStringLiteral("SQL Database Error ") + description;
    const QString code = SqlStore::codeOf(failure);
    emit failureLineServed(line,
        prefix + QStringLiteral("SQL Database Error ") + m_store.storeName()
            + (code.isEmpty() ? QStringLiteral(": no error code") : QStringLiteral(": error code ") + code));
    m_log.logSystem(line);
}

void StoredPackets::reportLost(qsizetype rows)
{
    if (rows <= 0)
        return;
    const QString line = QStringLiteral(" IMD: SQL Database Error The transaction could not be rolled back: the ")
        + QString::number(rows) + QStringLiteral(" rows inserted in it before are not stored");
    emit failureLineServed(line, line);
    m_log.logSystem(line);
}

void StoredPackets::beginBatch()
{
    ++m_batchDepth;
}

void StoredPackets::commitBatch()
{
    if (m_batchDepth == 0)
        return;
    if (--m_batchDepth == 0)
        commitTransaction();
}

// Opened at the first insert of a batch; false outside a batch and when the
// engine cannot open one, so the row goes alone.
bool StoredPackets::inTransaction()
{
    if (m_transaction)
        return true;
    if (m_batchDepth == 0)
        return false;
    DbConnection &connection = m_store.connection();
    if (!connection.hasTransactions())
        return false;
    try {
        connection.beginTransaction();
    } catch (const std::exception &) {
        return false;
    }
    m_transaction = true;
    return true;
}

void StoredPackets::commitTransaction()
{
    if (!m_transaction)
        return;
    try {
        m_store.connection().commit();
    } catch (const std::exception &failure) {
        const qsizetype rows = m_batchRows.size();
        if (abandonTransaction())
            return;
        const QString description = m_store.storeName() + QStringLiteral(": ") + SqlStore::describe(failure);
        m_errors.createError(QString(), ErrorNumber::DataInsert, description);
        logFailure(QStringLiteral(" IMD: "), description, failure);
        reportLost(rows);
        m_store.requestRestart();
        return;
    }
    m_transaction = false;
    for (const Row &row : std::as_const(m_batchRows))
        countStored(row.kind, 1);
    m_batchRows.clear();
}

void StoredPackets::countStored(RowKind kind, quint64 rows)
{
    (kind == RowKind::Data ? m_insertCounts.dataStored : m_insertCounts.notificationsStored) += rows;
}

bool StoredPackets::abandonTransaction()
{
    m_transaction = false;
    const QList<Row> rows = std::exchange(m_batchRows, {});
    // SQLite and PostgreSQL are back in autocommit also when the rollback is
    // refused (the engine ended the transaction itself); over ODBC a refused
    // rollback leaves autocommit off, and rows stored again would never commit.
    if (!m_store.connection().rollback() && m_store.dialect().engine() == SqlEngine::SqlServer)
        return false;
    for (const Row &row : rows) {
        if (!m_store.takesInserts())
            break;
        insertAlone(row);
    }
    return true;
}

qint32 StoredPackets::getMaxPacketID()
{
    if (!m_store.isConnected())
        return -1;
    // The rows of the batch so far count, on every engine alike.
    commitTransaction();
    try {
        Recordset result;
        result.open(m_store.connection(), m_store.dialect().maxPacketIdQuery(), LockMode::ReadOnly);
        if (result.eof())
            return -1;
        const QVariant value = result.value(QStringLiteral("PacketIDMax"));
        result.close();
        bool ok = false;
        const qlonglong n = value.toLongLong(&ok);
        if (value.isNull() || !ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return -1;
        return static_cast<qint32>(n);
    } catch (const std::exception &) {
        return -1;
    }
}

void StoredPackets::initPacketID()
{
    takePacketID(getMaxPacketID());
}

void StoredPackets::continuePacketID()
{
    const qint32 n = getMaxPacketID();
    if (n == -1) {
        showPacketCounter();
        return;
    }
    takePacketID(n);
}

bool StoredPackets::isStoreConnected() const
{
    return m_store.isConnected();
}

void StoredPackets::takePacketID(qint32 n)
{
    // The largest PacketID has no successor; the count starts again as when none is known.
    if (n != -1 && n < std::numeric_limits<qint32>::max()) {
        setPacketCounter(n + 1);
        emit infoReported(QStringLiteral("System: Message counter found in database and has been increased to")
            + QString::number(n + 1));
    } else {
        setPacketCounter(1);
        emit infoReported(
            QStringLiteral("System: Warning Message ID not available from database. Using start count of 1"));
    }
    showPacketCounter();
}

void StoredPackets::setPacketCounter(qint32 counter)
{
    if (counter == m_packetCounter)
        return;
    m_packetCounter = counter;
    emit packetCounterChanged(counter);
}

void StoredPackets::showPacketCounter()
{
    const QString text = QString::number(m_packetCounter);
    if (text == m_packetIdText)
        return;
    m_packetIdText = text;
    emit packetIdTextChanged(text);
}
