/*
 * Copies a site's SQLite configuration into a replay's directory, rewrites the copy for loopback
 * use, and reads such a copy back into a ReplaySite. The site's file is opened read-only; changes
 * go to the copy, as a list of steps inside one transaction. The first step that fails rolls back
 * and removes the copy, so what stays on disk has been through all of them. Statements run through
 * Connection, which keeps the text of its last failure for the caller's report.
 */
#include "sim/ReplayWorkdir.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cmath>
#include <functional>

namespace {

const QString ConfigName = QStringLiteral("zenthubsys.mdb");
const QString Loopback = QStringLiteral("127.0.0.1");

// One connection to an SQLite file, removed again when done.
class Connection final
{
public:
    // Qt registers connections by name for the whole process, so each object takes a fresh UUID
    // name and two of them can be open at once without one replacing the other.
    Connection(const QString &file, bool readOnly)
        : m_name(QStringLiteral("replay-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        // Never create the file; a hub may be writing the site's file, so wait for it.
        db.setConnectOptions(readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                      : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // SQLite creates a missing file on a plain read-write open, hence the test before open().
        // When it fails the driver has no error to give, so the reason is worded here.
        if (QFileInfo(file).isFile())
            m_open = db.open();
        if (!m_open)
            m_error = QFileInfo(file).isFile() ? db.lastError().text() : QStringLiteral("no such file");
    }
    // removeDatabase() wants no QSqlDatabase or query still using the connection. The handle that
    // close() is called on is a temporary, gone by the next statement. Callers must declare their
    // QSqlQuery objects after the Connection, so that they are destroyed first.
    ~Connection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    // The false keeps Qt from trying to open a closed connection again on each lookup.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs a statement with its values bound; false with the reason in error().
    bool exec(const QString &statement, const QVariantList &values = {}, QSqlQuery *result = nullptr)
    {
        // Values bind to the question marks by position. A failed prepare skips the execution, and
        // its own error is the one kept. Without `result` the query ends with this call; with it,
        // the caller gets the live query and can step through its rows.
        QSqlQuery query(db());
        bool ok = query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = ok && query.exec();
        if (!ok)
            m_error = query.lastError().text();
        else if (result)
            *result = std::move(query);
        return ok;
    }

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

// Reads a column or setting that may hold a number as text: " 2.5 " gives 2, "3.5" gives 4, and
// "abc" or an empty text gives the fallback. The range is tested while the value is still a
// double, because converting one that does not fit an int is undefined.
int wholeNumber(const QVariant &value, int fallback)
{
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || std::abs(number) > 2147483647.0)
        return fallback;
    return int(std::nearbyint(number)); // halves to the even neighbour
}

// Two passes, so an exact match late in the list wins over an earlier one that differs in letter
// case. The pointer leads into the caller's list and holds until that list is changed or
// destroyed; null means no such name.
const ReplayLink *find(const QList<ReplayLink> &links, const QString &name)
{
    for (const ReplayLink &link : links)
        if (link.name == name)
            return &link;
    for (const ReplayLink &link : links)
        if (link.name.compare(name, Qt::CaseInsensitive) == 0)
            return &link;
    return nullptr;
}

// Sets a StartUp key, every row of it whatever its letter case, or adds it.
bool setStartUp(Connection &c, const QString &key, const QString &value)
{
    QSqlQuery changed;
    if (!c.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = ? COLLATE NOCASE"), {value, key},
                &changed))
        return false;
    // SQLite counts the rows that matched, even where the value was the same already, so zero
    // means the key is missing and has to be inserted.
    if (changed.numRowsAffected() > 0)
        return true;
    return c.exec(QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data, Description) VALUES (?, ?, ?)"),
                  {key, value, QStringLiteral("Set for a replay of the site's log.")});
}

// Gives the rows of a link table loopback ports from `first` on, in Description order.
bool repoint(Connection &c, const QString &table, quint16 first, bool address, QStringList *lines, int *count,
             QString *problem)
{
    // A table name cannot be bound as a value, so it is put into the text; pass fixed names only.
    // On failure `problem` is set for a port range that does not fit, while a failed statement
    // leaves its reason in c.error().
    QSqlQuery rows;
    if (!c.exec(QStringLiteral("SELECT rowid, Description FROM %1 ORDER BY Description COLLATE NOCASE").arg(table), {},
                &rows))
        return false;
    // The rows are collected before the first update, so that the table is not changed under a
    // running SELECT. The rowid identifies each one, since descriptions may repeat.
    QList<QPair<qint64, QString>> found;
    while (rows.next())
        found.append({rows.value(0).toLongLong(), rows.value(1).toString()});
    rows.finish();
    *count = int(found.size());
    // The sum is made as a wide integer and cannot wrap. From 65530, six rows end at 65535 and
    // pass; a seventh would need 65536 and fails before any row is updated.
    if (int(first) + found.size() - 1 > 65535) {
        *problem = QStringLiteral("the ports of %1 run past 65535").arg(table);
        return false;
    }
    for (qsizetype k = 0; k < found.size(); ++k) {
        const QString port = QString::number(int(first) + k);
        const bool ok = address ? c.exec(QStringLiteral("UPDATE %1 SET Address = ?, Port = ? WHERE rowid = ?").arg(table),
                                         {Loopback, port, found.at(k).first})
                                : c.exec(QStringLiteral("UPDATE %1 SET Port = ? WHERE rowid = ?").arg(table),
                                         {port, found.at(k).first});
        if (!ok)
            return false;
        *lines << QStringLiteral("  %1 %2 -> %3:%4").arg(table, found.at(k).second, Loopback, port);
    }
    return true;
}

}

const ReplayLink *ReplaySite::server(const QString &name) const
{
    return find(servers, name);
}

const ReplayLink *ReplaySite::output(const QString &name) const
{
    return find(outputs, name);
}

ReplayWorkdir::Made ReplayWorkdir::make(const QString &dir, const QString &config, quint16 serverPort,
                                        quint16 outputPort, QString *report)
{
    if (!QDir().mkpath(dir)) {
        *report = QStringLiteral("cannot make the directory %1").arg(dir);
        return Made::Failed;
    }
    const QString target = QDir(dir).absoluteFilePath(ConfigName);
    // This has to come before anything that can fail later, because the failure paths below remove
    // the target and would otherwise delete a file that was there before the call.
    if (QFileInfo::exists(target)) {
        *report = QStringLiteral("%1 exists already; it is left as it is").arg(target);
        return Made::Exists;
    }
    {
        // A copy made by SQLite itself is whole even while the site's hub writes the file.
        Connection site(config, true);
        if (!site.isOpen() || !site.exec(QStringLiteral("VACUUM INTO ?"), {target})) {
            *report = QStringLiteral("cannot copy %1: %2").arg(config, site.error());
            // A failed copy may leave a partial file, which the next call would report as Exists.
            QFile::remove(target);
            return Made::Failed;
        }
    }
    Connection copy(target, false);
    QStringList lines;
    const QString logs = QDir(dir).absolutePath();
    int servers = 0;
    int outputs = 0;
    QString problem;
    // The order matters: the transaction opens first and commits last, and the overlap test needs
    // the counts that both repoint() steps fill in.
    const std::function<bool()> steps[] = {
        [&] { return copy.db().transaction(); },
        [&] { return repoint(copy, QStringLiteral("ZENTServer"), serverPort, true, &lines, &servers, &problem); },
        [&] { return repoint(copy, QStringLiteral("HubOutput"), outputPort, false, &lines, &outputs, &problem); },
        [&] {
            // Each range ends before port + count. Three servers from 5000 take 5000 to 5002, so
            // outputs may start at 5003 but not at 5002. An empty table takes no ports and cannot
            // overlap.
            const bool apart = servers == 0 || outputs == 0 || serverPort + servers <= outputPort
                || outputPort + outputs <= serverPort;
            if (!apart)
                problem = QStringLiteral("the server ports and the output ports overlap");
            return apart;
        },
        [&] { return setStartUp(copy, QStringLiteral("OutputBindAddress"), Loopback); },
        [&] { return setStartUp(copy, QStringLiteral("SQLEnabled"), QStringLiteral("False")); },
        [&] { return setStartUp(copy, QStringLiteral("EnableEmail"), QStringLiteral("False")); },
        [&] { return setStartUp(copy, QStringLiteral("NotifyShellCmd"), QString()); },
        // The site's own hub may hold its status port and writes its log where the file says.
        [&] { return setStartUp(copy, QStringLiteral("StatusPort"), QStringLiteral("0")); },
        [&] { return setStartUp(copy, QStringLiteral("LogsDIR"), logs); },
        [&] { return copy.db().commit(); },
    };
    for (const auto &step : steps) {
        // A copy that could not be opened fails here on the first round, so it shares the report
        // and clean-up of a failed step.
        if (!copy.isOpen() || !step()) {
            *report = QStringLiteral("cannot make %1 from %2: %3").arg(target, config,
                                                                        problem.isEmpty() ? copy.error() : problem);
            copy.db().rollback();
            QFile::remove(target);
            return Made::Failed;
        }
    }
    *report = QStringLiteral("%1: a copy of %2 with\n%3\n  outputs on %4, store, e-mail, shell command and status "
                             "endpoint off, the log in %5/LOGS\n")
                  .arg(target, config, lines.join(QLatin1Char('\n')), Loopback, logs);
    return Made::Done;
}

bool ReplayWorkdir::read(const QString &dir, ReplaySite *site, QString *error)
{
    const QString file = QDir(dir).absoluteFilePath(ConfigName);
    Connection c(file, true);
    if (!c.isOpen()) {
        *error = QStringLiteral("cannot open %1: %2").arg(file, c.error());
        return false;
    }
    // Filled locally and handed over at the end, so a failed read leaves the caller's site as it
    // was.
    ReplaySite result;
    QSqlQuery rows;
    if (!c.exec(QStringLiteral("SELECT Description, Address, Port, NoPair1 FROM ZENTServer "
                               "ORDER BY Description COLLATE NOCASE"),
                {}, &rows)) {
        *error = QStringLiteral("%1: %2").arg(file, c.error());
        return false;
    }
    while (rows.next())
        result.servers.append({rows.value(0).toString(), rows.value(1).toString().trimmed(),
                               quint16(wholeNumber(rows.value(2), 0)), wholeNumber(rows.value(3), 0)});
    if (!c.exec(QStringLiteral("SELECT Description, Port FROM HubOutput ORDER BY Description COLLATE NOCASE"), {}, &rows)) {
        *error = QStringLiteral("%1: %2").arg(file, c.error());
        return false;
    }
    while (rows.next())
        result.outputs.append({rows.value(0).toString(), QString(), quint16(wholeNumber(rows.value(1), 0)), 0});
    // A missing key and a failed query both come back as an empty text; with several rows for a
    // key the first one counts.
    const auto startUp = [&](const QString &key) {
        QSqlQuery value;
        if (c.exec(QStringLiteral("SELECT Key_Data FROM StartUp WHERE Key_Description = ? COLLATE NOCASE"), {key}, &value)
            && value.next())
            return value.value(0).toString().trimmed();
        return QString();
    };
    result.outputAddress = startUp(QStringLiteral("OutputBindAddress"));
    const int noPair2 = wholeNumber(startUp(QStringLiteral("NoPair2")), 0);
    // A missing, unreadable, zero or negative value becomes 20, the default that ReplaySite has
    // too.
    result.noPair2 = noPair2 > 0 ? noPair2 : 20;
    // Outputs have no address of their own in the query above; they share the one bind address,
    // which is known only now.
    for (ReplayLink &output : result.outputs)
        output.address = result.outputAddress;
    *site = result;
    return true;
}
