#pragma once

#include "config/dblayer/Recordset.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <exception>

class Clock;
class ErrorSink;
class LogSink;
class SqlStore;

// What the hub keeps in its SQL store: one ZENT000Data row per stored packet,
// written to whatever columns the table has, and one ZENTNotifications row per
// notification; and the packet counter, which continues from the highest
// PacketID stored. A failed insert raises its event (602, 603) and asks the
// connection for a restart; the row is not kept for later.
//
// Inside a batch (a rule pass) the inserts run as they come, in one
// transaction committed when the batch ends. A row that fails there has the
// transaction rolled back and the rows before it stored again one by one, then
// is reported as it would be alone; a commit that fails has every row of the
// batch stored one by one. Either way the first row that fails alone holds the
// store, as outside a batch.
class StoredPackets : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int packetCounter READ packetCounter WRITE setPacketCounter NOTIFY packetCounterChanged)
    // The text of txbPacketID: the counter as it was last shown.
    Q_PROPERTY(QString packetIdText READ packetIdText NOTIFY packetIdTextChanged)

public:
    // Reads the columns after every open of store.
    StoredPackets(SqlStore &store, const Clock &clock, ErrorSink &errors, LogSink &log, QObject *parent = nullptr);

    void readDataColumns();
    void insertDataRecord(qint32 packetId, const QDateTime &sentTime, qint16 processCode, const QString &record);
    void insertNotificationRecord(qint32 packetId, const QString &site, const QString &notify);

    // The batch scope; scopes may nest, the outermost one commits.
    void beginBatch();
    void commitBatch();
    // Rows inserted in the batch's transaction wait for its commit.
    bool rowsAwaitCommit() const { return m_transaction; }
    class Batch
    {
    public:
        explicit Batch(StoredPackets &packets)
            : m_packets(packets)
        {
            m_packets.beginBatch();
        }
        ~Batch() { m_packets.commitBatch(); }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        StoredPackets &m_packets;
    };
    // The highest stored PacketID; -1 when it cannot be had (not connected, no
    // table, an empty table, any failure).
    qint32 getMaxPacketID();
    void initPacketID();
    // The rule engine has run idle: the counter continues from the store's
    // highest PacketID when the store can tell, and otherwise keeps counting,
    // so that no number is given to two stored packets.
    void continuePacketID();
    // Whether packets may be stored now (the store's Connected).
    bool isStoreConnected() const;

    const QList<FieldInfo> &dataColumns() const { return m_dataColumns; }
    int dataColumnCount() const { return static_cast<int>(m_dataColumns.size()); }
    // The column names as the statement lists them, in the engine's quotes.
    QString dataColumnList() const { return m_dataColumnList; }

    qint32 packetCounter() const { return m_packetCounter; }
    // Inserts since start, by table, that succeeded and that failed.
    struct InsertCounts
    {
        quint64 dataStored = 0;
        quint64 dataFailed = 0;
        quint64 notificationsStored = 0;
        quint64 notificationsFailed = 0;
    };
    const InsertCounts &insertCounts() const { return m_insertCounts; }
    void setPacketCounter(qint32 counter);
    QString packetIdText() const { return m_packetIdText; }
    // txbPacketID := PacketCounter.
    void showPacketCounter();

signals:
    void packetCounterChanged(int counter);
    void packetIdTextChanged(const QString &text);
    // A line for the information box: what the counter was taken from.
    void infoReported(const QString &text);
    // A failure line is about to go to the System list; served is its copy for
    // readers outside the hub: the store and the error's code, not the
    // database's text, which quotes the row's values.
    void failureLineServed(const QString &line, const QString &served);

private:
    enum class RowKind { Data, Notification };
    // Logs " IMD: " or " CSD: " and "SQL Database Error " with the failure's description.
    void logFailure(const QString &prefix, const QString &description, const std::exception &failure);
    struct Row
    {
        RowKind kind;
        QString statement;
        QVariantList values;
    };

    // The counter from the highest stored PacketID n; -1 when it is not known.
    void takePacketID(qint32 n);
    const QString &nowText();
    // One row: inside the batch's transaction when there is one, else alone.
    void insert(RowKind kind, const QString &statement, const QVariantList &values);
    bool inTransaction();
    void commitTransaction();
    // The transaction is given up: rolled back and its rows stored one by one.
    // False when a failed rollback leaves them lost with the transaction.
    bool abandonTransaction();
    void insertAlone(const Row &row);
    void reportFailure(const Row &row, const std::exception &failure);
    void reportLost(qsizetype rows);
    void countStored(RowKind kind, quint64 rows);

    SqlStore &m_store;
    const Clock &m_clock;
    ErrorSink &m_errors;
    LogSink &m_log;

    QList<FieldInfo> m_dataColumns;
    QString m_dataColumnList;
    QString m_dataStatement; // the packet insert for these columns
    qint64 m_nowSeconds = 0;
    QString m_nowText;
    qint32 m_packetCounter = 0;
    InsertCounts m_insertCounts;
    QString m_packetIdText;

    int m_batchDepth = 0;
    bool m_transaction = false;
    QList<Row> m_batchRows; // inserted in the open transaction
};
