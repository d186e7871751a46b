#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>

// One named connection over QtSql. Failures throw DbError with the
// driver's description; state() is 1 when open and 0 otherwise.
class DbConnection
{
public:
    // name: the QtSql connection name; a name already taken gets a "#n" suffix,
    // so name() is unique per connection object.
    explicit DbConnection(const QString &name);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // driver: "QSQLITE", "QPSQL", "QODBC"; database, host, port and options as
    // QSqlDatabase takes them (no user name or password is ever passed).
    void open(const QString &driver, const QString &databaseName, const QString &connectOptions = {},
              const QString &hostName = {}, int port = -1);
    void close();
    int state() const;
    bool isOpen() const { return state() == 1; }

    // Runs one INSERT or UPDATE; values are bound in order to the '?' placeholders.
    void execute(const QString &sql, const QVariantList &values = {});
    // The same, returning the number of rows the statement changed.
    int executeCount(const QString &sql, const QVariantList &values = {});

    // Transactions of the connection; rollback() never throws and tells
    // whether the engine took it.
    void beginTransaction();
    void commit();
    bool rollback();
    bool hasTransactions() const;

    QSqlDatabase database() const;
    QString name() const { return m_name; }
    QString driverName() const;

    // Declared column types of SQLite tables (table -> column -> type), kept
    // for the field reader: a look-up that runs per call must not read them
    // again each time. Emptied by open, close and every statement run here.
    QHash<QString, QHash<QString, QString>> &declaredTypes() { return m_declaredTypes; }

private:
    // Closes and unregisters the QtSql connection; no copy of it may be alive.
    void release();

    QString m_name;
    QString m_driver;
    QHash<QString, QHash<QString, QString>> m_declaredTypes;
};
