#include "store/SqlDialect.h"

#include <QUrl>

namespace {

const QString DataTable = QStringLiteral("ZENT000Data");
const QString ApplicationName = QStringLiteral("ZENTHUB");

// An ODBC attribute value: braced when it holds a character that would end or
// split the attribute, so a location can never add attributes of its own.
QString odbcValue(const QString &value)
{
    static const QString special = QStringLiteral(";{}=");
    bool plain = value.trimmed() == value;
    for (const QChar c : value)
        plain = plain && !special.contains(c);
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QString slashes(const QString &path)
{
    QString result = path;
    result.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return result;
}

}

SqlDialect::SqlDialect(SqlEngine engine)
    : m_engine(engine)
{
}

std::optional<SqlEngine> SqlDialect::engineFromKey(const QString &key)
{
    const QString k = key.trimmed();
    if (k.isEmpty() || k.compare(QStringLiteral("SQLServer"), Qt::CaseInsensitive) == 0)
        return SqlEngine::SqlServer;
    if (k.compare(QStringLiteral("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return SqlEngine::PostgreSql;
    if (k.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0)
        return SqlEngine::Sqlite;
    return std::nullopt;
}

QString SqlDialect::engineKey(SqlEngine engine)
{
    switch (engine) {
    case SqlEngine::SqlServer:
        return QStringLiteral("SQLServer");
    case SqlEngine::PostgreSql:
        return QStringLiteral("PostgreSQL");
    case SqlEngine::Sqlite:
        return QStringLiteral("SQLite");
    }
    return {};
}

SqlConnectParams SqlDialect::connectParams(const QString &location, const QString &catalog) const
{
    switch (m_engine) {
    case SqlEngine::SqlServer:
        return sqlServerParams(location, catalog);
    case SqlEngine::PostgreSql:
        return postgreSqlParams(location, catalog);
    case SqlEngine::Sqlite:
        return sqliteParams(location);
    }
    return {};
}

// DSN-less, so nothing but the FreeTDS driver entry needs configuring. Without
// UID and PWD, Trusted_Connection makes FreeTDS log in through Kerberos. A fixed
// protocol version (SQL Server 2012 and later; older servers answer with their
// own): left to "auto", FreeTDS tries one version after another and an
// unreachable server holds the hub for several login time-outs.
SqlConnectParams SqlDialect::sqlServerParams(const QString &location, const QString &catalog) const
{
    SqlConnectParams params;
    params.driver = QStringLiteral("QODBC");
    params.databaseName = QStringLiteral("DRIVER={FreeTDS};Server=") + odbcValue(location)
        + QStringLiteral(";Database=") + odbcValue(catalog) + QStringLiteral(";APP=") + ApplicationName
        + QStringLiteral(";Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8");
    params.connectOptions = QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=1");
    return params;
}

// Location: a socket directory ("/run/postgresql"), a host, "host:port" or
// "[v6-address]:port". libpq takes the user from the environment or the OS.
SqlConnectParams SqlDialect::postgreSqlParams(const QString &location, const QString &catalog) const
{
    SqlConnectParams params;
    params.driver = QStringLiteral("QPSQL");
    params.databaseName = catalog;
    // 2 seconds is the shortest wait libpq accepts.
    params.connectOptions = QStringLiteral("connect_timeout=2;application_name=") + ApplicationName;

    const QString loc = location.trimmed();
    if (loc.startsWith(QLatin1Char('/')) || loc.startsWith(QLatin1Char('\\'))) {
        params.hostName = slashes(loc);
        return params;
    }
    QString host = loc;
    QString portText;
    if (loc.startsWith(QLatin1Char('['))) {
        const qsizetype close = loc.indexOf(QLatin1Char(']'));
        if (close > 0) {
            host = loc.mid(1, close - 1);
            if (loc.mid(close + 1).startsWith(QLatin1Char(':')))
                portText = loc.mid(close + 2);
        }
    } else if (loc.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = loc.indexOf(QLatin1Char(':'));
        host = loc.left(colon);
        portText = loc.mid(colon + 1);
    }
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (ok && port > 0 && port < 65536)
        params.port = port;
    params.hostName = host;
    return params;
}

// Opened read-write without create: a store file that is missing is a failed open.
SqlConnectParams SqlDialect::sqliteParams(const QString &location) const
{
    SqlConnectParams params;
    params.driver = QStringLiteral("QSQLITE");
    params.databaseName
        = QUrl::fromLocalFile(slashes(location.trimmed())).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
    params.connectOptions = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=1000");
    // Storing runs inside the rule pass: a write-ahead log synced at checkpoints
    // keeps an insert to tens of microseconds instead of one journal sync each.
    // A crash of the hub loses nothing committed; one of the machine at most the
    // last transactions. The journal needs write access to the file's directory.
    // Checkpoints run on the store's own worker thread, never in the hub's commits.
    params.setUp = {QStringLiteral("PRAGMA journal_mode=WAL"), QStringLiteral("PRAGMA synchronous=NORMAL"),
        QStringLiteral("PRAGMA wal_autocheckpoint=0")};
    return params;
}

QString SqlDialect::quoteIdentifier(const QString &name) const
{
    QString n = name.trimmed();
    if (m_engine == SqlEngine::SqlServer) {
        n.replace(QLatin1Char(']'), QStringLiteral("]]"));
        return QLatin1Char('[') + n + QLatin1Char(']');
    }
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

QString SqlDialect::columnList(const QStringList &names) const
{
    QStringList quoted;
    for (const QString &name : names)
        quoted.append(quoteIdentifier(name));
    return quoted.join(QLatin1Char(','));
}

QString SqlDialect::datePlaceholder() const
{
    // SQL Server reads the bound text with the same conversion the statements always used.
    return m_engine == SqlEngine::SqlServer ? QStringLiteral("CONVERT(DATETIME,?,102)") : QStringLiteral("?");
}

QString SqlDialect::readColumnsQuery() const
{
    if (m_engine == SqlEngine::SqlServer)
        return QStringLiteral("SELECT TOP 1 * FROM ") + DataTable;
    return QStringLiteral("SELECT * FROM ") + DataTable + QStringLiteral(" LIMIT 1");
}

QString SqlDialect::maxPacketIdQuery() const
{
    return QStringLiteral("SELECT MAX (PacketID)  as PacketIDMax  FROM ") + DataTable;
}

QString SqlDialect::dataInsert(const QString &columnList, const QStringList &placeholders) const
{
    return QStringLiteral("INSERT INTO ") + DataTable + QStringLiteral(" (") + columnList + QStringLiteral(") ")
        + QStringLiteral("VALUES (") + placeholders.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString SqlDialect::notificationInsert() const
{
    return QStringLiteral("INSERT INTO ZENTNotifications (PacketID,DateSaved,Site,Notify) VALUES (?,")
        + datePlaceholder() + QStringLiteral(",?,?)");
}
