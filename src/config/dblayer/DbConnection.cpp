/*
 * Wraps one registered QtSql connection and turns its error returns into DbError. The constructor
 * only reserves a unique name; open() registers the connection under it, close() shuts it but
 * keeps it registered, and release() also unregisters it. The other methods fetch the handle by
 * name when they need it instead of storing one, because QtSql wants no handle alive when a
 * connection is removed.
 */
#include "config/dblayer/DbConnection.h"

#include "config/dblayer/DbError.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// QtSql connection names are process-wide; two objects must never share one.
QSet<QString> &namesInUse()
{
    static QSet<QString> names;
    return names;
}

QString uniqueName(const QString &wanted)
{
    QString name = wanted;
    // With "config" taken the next names tried are "config#2" and "config#3". Both places are
    // checked because an object that has not been opened yet holds its name only in namesInUse().
    for (int n = 2; namesInUse().contains(name) || QSqlDatabase::contains(name); ++n)
        name = wanted + QLatin1Char('#') + QString::number(n);
    namesInUse().insert(name);
    return name;
}

QString describe(const QSqlError &error, const QString &fallback)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? fallback : text;
}

} // namespace

DbConnection::DbConnection(const QString &name)
    : m_name(uniqueName(name))
{
}

DbConnection::~DbConnection()
{
    release();
    namesInUse().remove(m_name);
}

void DbConnection::open(const QString &driver, const QString &databaseName, const QString &connectOptions,
                        const QString &hostName, int port)
{
    // Any earlier connection goes first, so a failed open() leaves this object closed and not on
    // its old database.
    release();
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DbError(QStringLiteral("The database driver %1 is not available").arg(driver));
    m_driver = driver;
    QString failure;
    {
        // The handle lives only in this block: release() below must not run while it exists. The
        // error text is therefore copied out and thrown afterwards.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(connectOptions);
        if (!hostName.isEmpty())
            db.setHostName(hostName);
        if (port >= 0)
            db.setPort(port);
        if (!db.open())
            failure = describe(db.lastError(), QStringLiteral("The database could not be opened"));
    }
    if (!failure.isEmpty()) {
        release();
        throw DbError(failure);
    }
}

void DbConnection::close()
{
    m_declaredTypes.clear();
    if (!QSqlDatabase::contains(m_name))
        return;
    // The false stops QtSql from opening a closed connection as a side effect of the look-up.
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    db.close();
}

int DbConnection::state() const
{
    if (!QSqlDatabase::contains(m_name))
        return 0;
    return QSqlDatabase::database(m_name, false).isOpen() ? 1 : 0;
}

void DbConnection::execute(const QString &sql, const QVariantList &values)
{
    executeCount(sql, values);
}

int DbConnection::executeCount(const QString &sql, const QVariantList &values)
{
    if (!isOpen())
        throw DbError(QStringLiteral("The connection is closed"));
    // The statement may create or change a table.
    m_declaredTypes.clear();
    QSqlQuery query(database());
    if (!query.prepare(sql))
        throw DbError(describe(query.lastError(), QStringLiteral("The statement could not be prepared")),
            query.lastError().nativeErrorCode());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(
            describe(query.lastError(), QStringLiteral("The statement failed")), query.lastError().nativeErrorCode());
    // QtSql gives -1 here when the driver cannot tell the count.
    return query.numRowsAffected();
}

void DbConnection::beginTransaction()
{
    if (!isOpen())
        throw DbError(QStringLiteral("The connection is closed"));
    QSqlDatabase db = database();
    if (!db.transaction())
        throw DbError(describe(db.lastError(), QStringLiteral("The transaction could not be started")),
            db.lastError().nativeErrorCode());
}

void DbConnection::commit()
{
    QSqlDatabase db = database();
    if (!db.commit())
        throw DbError(describe(db.lastError(), QStringLiteral("The transaction could not be committed")),
            db.lastError().nativeErrorCode());
}

bool DbConnection::rollback()
{
    // Reports failure by its result alone, so Recordset::updateBatch() can call it while handling
    // an exception and still rethrow the first error.
    QSqlDatabase db = database();
    return db.isOpen() && db.rollback();
}

bool DbConnection::hasTransactions() const
{
    const QSqlDatabase db = database();
    return db.isOpen() && db.driver()->hasFeature(QSqlDriver::Transactions);
}

QSqlDatabase DbConnection::database() const
{
    // Before open() and after release() the caller gets an invalid handle, whose isOpen() is
    // false.
    if (!QSqlDatabase::contains(m_name))
        return QSqlDatabase();
    return QSqlDatabase::database(m_name, false);
}

QString DbConnection::driverName() const
{
    return m_driver;
}

void DbConnection::release()
{
    m_declaredTypes.clear();
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        // The block ends the handle's life before removeDatabase(), which would otherwise warn
        // that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}
