/*
 * Builds and inspects SQLite files in a temporary directory, one statement at a time. Statements
 * go through withDatabase, which opens a connection under a name of its own, hands it to a
 * callable and removes it again; the table builders are chains of such calls. No connection state
 * carries over between calls, so a transaction cannot span two of them. The last error text stays
 * until another failure replaces it, so read it only after a call that failed.
 */
#include "ConfigFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString nextConnectionName()
{
    // The serial is shared by all fixtures, because Qt's connection names are process-wide and
    // adding a name again replaces the earlier connection.
    static int serial = 0;
    return QStringLiteral("ConfigFixture-%1").arg(++serial);
}

} // namespace

ConfigFixture::ConfigFixture() = default;

QString ConfigFixture::path(const QString &name) const
{
    return QDir(m_dir.path()).filePath(name.isEmpty() ? QStringLiteral("zenthubsys.mdb") : name);
}

template <typename Work>
bool ConfigFixture::withDatabase(const QString &file, Work work)
{
    const QString name = nextConnectionName();
    bool ok = false;
    {
        // The handle lives in this inner scope only: Qt wants no QSqlDatabase object or query left
        // on a connection when removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path(file));
        if (db.open()) {
            ok = work(db);
            db.close();
        } else {
            m_lastError = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool ConfigFixture::exec(const QString &sql, const QVariantList &values, const QString &file)
{
    return withDatabase(file, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        bool ok = query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        // A failed prepare skips exec, so the error text kept is that of the prepare.
        ok = ok && query.exec();
        if (!ok)
            m_lastError = query.lastError().text();
        return ok;
    });
}

QVariant ConfigFixture::scalar(const QString &sql, const QVariantList &values, const QString &file)
{
    // Stays invalid when the statement fails as well as when it yields no row.
    QVariant result;
    withDatabase(file, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            m_lastError = query.lastError().text();
            return false;
        }
        if (query.next())
            result = query.value(0);
        return true;
    });
    return result;
}

bool ConfigFixture::createLookupTables(const QString &file)
{
    return exec(QStringLiteral("CREATE TABLE StartUp (Key_Description VARCHAR(50), Key_Data VARCHAR(255), "
                               "Description VARCHAR(255), ID INTEGER PRIMARY KEY)"),
                {}, file)
        && exec(QStringLiteral("CREATE TABLE ErrorCodes (ErrorNumber SMALLINT, Function VARCHAR(50), "
                               "Description VARCHAR(255), SMTP VARCHAR(5), Shell VARCHAR(5), "
                               "ShellText VARCHAR(255), ID INTEGER PRIMARY KEY)"),
                {}, file)
        && exec(QStringLiteral("CREATE TABLE Notifications (ErrorNumber SMALLINT, NotifyMessage VARCHAR(255), "
                               "Description VARCHAR(255), ShellText VARCHAR(255), ID INTEGER PRIMARY KEY)"),
                {}, file)
        && exec(QStringLiteral("CREATE TABLE ProcessCodes (ProcessCode SMALLINT, Description VARCHAR(255), "
                               "ID INTEGER PRIMARY KEY)"),
                {}, file);
}

bool ConfigFixture::addStartUp(const QString &key, const QVariant &data, const QVariant &description)
{
    // A null of string type is bound as SQL NULL; a description left out takes this path.
    const QVariant nullText(QMetaType::fromType<QString>());
    return exec(QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data, Description) VALUES (?, ?, ?)"),
                {key, data.isNull() ? nullText : data, description.isNull() ? nullText : description});
}

bool ConfigFixture::dropCollations(const QString &table, const QString &file)
{
    // SQLite keeps the text of each CREATE TABLE here, so the table can be rebuilt from its own
    // definition. An unknown table gives an empty text, and the call returns false.
    const QString ddl = scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"),
                               {table}, file)
                            .toString();
    if (ddl.isEmpty())
        return false;
    QString plain = ddl;
    plain.remove(QStringLiteral(" COLLATE NOCASE"), Qt::CaseInsensitive);
    const QString old = QLatin1Char('`') + table + QStringLiteral("_old`");
    const QString name = QLatin1Char('`') + table + QLatin1Char('`');
    // The rename frees the name that the saved statement creates again, and the rows are copied
    // before the old table is dropped. SELECT * fits because the column order is unchanged.
    return exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(name, old), {}, file) && exec(plain, {}, file)
           && exec(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(name, old), {}, file)
           && exec(QStringLiteral("DROP TABLE %1").arg(old), {}, file);
}

QByteArray ConfigFixture::bytes(const QString &file) const
{
    QFile f(path(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // An empty result can mean an empty file or one that could not be opened.
    return f.readAll();
}

bool ConfigFixture::writeBytes(const QByteArray &data, const QString &file)
{
    QFile f(path(file));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}
