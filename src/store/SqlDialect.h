#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The engines a store can live on, picked by the StartUp key SQLDriver.
enum class SqlEngine { SqlServer, PostgreSql, Sqlite };

// What DbConnection::open takes for one store. No user name or password ever
// appears here: SQL Server uses integrated authentication, PostgreSQL the
// operating-system user or the libpq environment, SQLite none.
struct SqlConnectParams
{
    QString driver;
    QString databaseName;
    QString connectOptions;
    QString hostName;
    int port = -1;
    // Run on the connection right after it opens.
    QStringList setUp;
};

// The connection text and the statements of the store for one engine. The
// statements keep one shape on every engine; only the spellings differ
// (identifier quotes, TOP 1 against LIMIT 1, the date conversion of SQL Server).
// Pure text: nothing here touches a database.
class SqlDialect final
{
public:
    explicit SqlDialect(SqlEngine engine = SqlEngine::SqlServer);

    // The SQLDriver value: empty means "SQLServer"; case does not matter.
    // nullopt for a value that names no engine.
    static std::optional<SqlEngine> engineFromKey(const QString &key);
    static QString engineKey(SqlEngine engine);

    SqlEngine engine() const { return m_engine; }

    // location and catalog: SQLServerLoc and SQLCatalog as stored.
    SqlConnectParams connectParams(const QString &location, const QString &catalog) const;

    QString quoteIdentifier(const QString &name) const;
    // The column names, each trimmed and quoted, joined by "," with no blanks.
    QString columnList(const QStringList &names) const;
    // The placeholder of one value written to a date column.
    QString datePlaceholder() const;

    // "SELECT TOP 1 * FROM ZENT000Data" in the engine's spelling.
    QString readColumnsQuery() const;
    QString maxPacketIdQuery() const;
    // placeholders: one per column, in column order.
    QString dataInsert(const QString &columnList, const QStringList &placeholders) const;
    QString notificationInsert() const;

private:
    SqlConnectParams sqlServerParams(const QString &location, const QString &catalog) const;
    SqlConnectParams postgreSqlParams(const QString &location, const QString &catalog) const;
    SqlConnectParams sqliteParams(const QString &location) const;

    SqlEngine m_engine;
};
