#include "store/StoredPackets.h"

#include "base/Clock.h"
#include "config/InfoBox.h"
#include "config/dblayer/DbError.h"
#include "base/LogSink.h"
#include "base/ErrorSink.h"
#include "store/DataRecordStatement.h"
#include "store/SqlStore.h"

#include <QSqlError>
#include <QStringList>

#include <exception>
#include <limits>

namespace {

// Binds values in order to the placeholders of a prepared statement and runs it.
void run(QSqlQuery &query, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(static_cast<int>(i), values.at(i));
    if (!query.exec()) {
        const QString text = query.lastError().text().trimmed();
        throw DbError(text.isEmpty() ? QStringLiteral("The statement failed") : text);
    }
}

// A text bound as itself: a null text would be stored as NULL.
QString notNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

}

StoredPackets::StoredPackets(
    SqlStore &store, const Clock &clock, ErrorSink &errors, LogSink &log, InfoBox &infoBox, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clock(clock)
    , m_errors(errors)
    , m_log(log)
    , m_infoBox(infoBox)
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
        m_log.logSystem(QStringLiteral(" CSD: SQL Database Error ") + SqlStore::describe(failure));
    }
}

void StoredPackets::insertDataRecord(
    qint32 packetId, const QDateTime &sentTime, qint16 processCode, const QString &record)
{
    if (!m_store.isEnabled())
        return;
    QString statement;
    QVariantList values;
    try {
        values = DataRecordStatement::values(m_dataColumns, packetId, m_clock.now(), sentTime, processCode, record);
        if (!m_store.takesInserts())
            return;
        statement = DataRecordStatement::text(m_store.dialect(), m_dataColumns);
        run(m_store.prepared(statement), values);
    } catch (const std::exception &failure) {
        // Composed only for the error line: it costs as much as the insert itself.
        const QString shown = statement.isEmpty() ? QString() : DataRecordStatement::shown(statement, values);
        const QString description = m_store.storeName() + QStringLiteral(": ") + SqlStore::describe(failure);
        m_errors.createError(QString(), DataInsertError, description);
        m_log.logSystem(QStringLiteral(" IMD: SQL Database Error ") + description);
        m_log.logSystem(QStringLiteral(" IMD: SQL Error in string ") + shown);
        m_store.requestRestart();
    }
}

void StoredPackets::insertNotificationRecord(qint32 packetId, const QString &site, const QString &notify)
{
    if (!m_store.isEnabled() || !m_store.takesInserts())
        return;
    try {
        const QVariantList values
            = { QVariant(packetId), DataRecordStatement::dateText(m_clock.now()), notNull(site), notNull(notify) };
        run(m_store.prepared(m_store.dialect().notificationInsert()), values);
    } catch (const std::exception &failure) {
        m_errors.createError(
            QString(), NotificationInsertError, m_store.storeName() + QStringLiteral(": ") + SqlStore::describe(failure));
        m_store.requestRestart();
    }
}

qint32 StoredPackets::getMaxPacketID()
{
    if (!m_store.isConnected())
        return -1;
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
        m_infoBox.showInfoBox(QStringLiteral("System: Message counter found in database and has been increased to")
            + QString::number(n + 1));
    } else {
        setPacketCounter(1);
        m_infoBox.showInfoBox(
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
