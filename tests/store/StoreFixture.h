/*
 * Puts real store objects under test and gives the tests a second, independent view of what they
 * wrote. StoreFixture opens the configuration and wires clock, recorder and operator into the
 * store and the packets; a test calls useStore() to write the settings and then startUp() to load
 * them and open the store. StoreProbe reads or prepares the same database over a connection of its
 * own, and takes its tables from ddlStatements() through execAll(). For PostgreSQL,
 * ScratchPgDatabase makes a database on a server that already runs, while PgCluster starts and
 * stops a server through the script.
 */
#pragma once

// Shared by the store tests: a real configuration file with the hub's store
// objects over it, recorders for what they report, a manual clock, an operator
// that counts the moments queued events may run, and a connection of the test's
// own to look into the store (SQLite file or PostgreSQL database).

#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "notify/ErrorEvents.h"
#include "operator/InfoBox.h"
#include "store/SqlStore.h"
#include "store/StoredPackets.h"
#include "util/ConfigFixture.h"
#include "util/ConfigRecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Stands in for the user without ever blocking: each question is answered with yes and display
// requests are dropped.
class CountingOperator final : public OperatorInterface
{
public:
    void message(const QString &) override { }
    bool confirm(const QString &) override { return true; }
    void setHourglass(bool) override { }
    void showLoadInfo(const QString &, bool) override { }
    void processEvents() override
    {
        // The count goes up first, so the hook already sees the current call in it. The hook runs
        // on every call, before the queued events, and must keep track itself if it is to act only
        // once.
        ++processed;
        if (duringEvents)
            duringEvents();
        QCoreApplication::processEvents();
    }

    int processed = 0;
    // Runs where queued events would: a tick that arrives inside a restart, say.
    std::function<void()> duringEvents;
};

// The source tree, for the DDL files and the cluster script.
inline QString storeSourceDir()
{
    const QString fromEnv = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // Two levels up from tests/store is the root of the tree. A relative __FILE__ is resolved
    // against the current directory, so the environment variable is the firmer way.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath(QStringLiteral("../.."));
}

inline QString pgClusterScript()
{
    return QDir(storeSourceDir()).filePath(QStringLiteral("tests/store/pgcluster.sh"));
}

// The statements of a shipped DDL file, comments left out.
inline QStringList ddlStatements(const QString &engineFile)
{
    QFile file(QDir(storeSourceDir()).filePath(QStringLiteral("sql/") + engineFile));
    // An unreadable file gives an empty list, which execAll() accepts as a success; a caller that
    // needs the tables has to check the list itself.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Only lines that are a comment as a whole are dropped, and so is GO, a batch separator for
    // SQL Server's tools and not a statement.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QStringLiteral("--")) && line.trimmed() != QStringLiteral("GO"))
            lines.append(line);
    QStringList statements;
    // The split takes every semicolon as an end, so the DDL files must not have one inside a
    // string or a trailing comment. For "CREATE TABLE a (x INT);" and a newline it gives one
    // statement, and the blank rest is skipped.
    for (const QString &statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';')))
        if (!statement.trimmed().isEmpty())
            statements.append(statement.trimmed());
    return statements;
}

// The test's own connection to a store, beside the hub's.
class StoreProbe
{
public:
    // The running number gives names such as StoreProbe-1 and StoreProbe-2, because Qt replaces a
    // connection when another is added under its name. The location is a file path for SQLite,
    // where the catalog is ignored, and a host for PostgreSQL.
    StoreProbe(SqlEngine engine, const QString &location, const QString &catalog)
        : m_name(QStringLiteral("StoreProbe-%1").arg(++serial()))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(
            engine == SqlEngine::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_name);
        if (engine == SqlEngine::Sqlite) {
            db.setDatabaseName(location);
        } else {
            db.setHostName(location);
            db.setDatabaseName(catalog);
        }
        m_ok = db.open();
        if (!m_ok)
            m_lastError = db.lastError().text();
    }
    ~StoreProbe()
    {
        // The handle is a temporary that is gone by the end of the statement, so nothing refers to
        // the connection when it is removed. The false keeps Qt from opening a closed connection
        // just to close it.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    StoreProbe(const StoreProbe &) = delete;
    StoreProbe &operator=(const StoreProbe &) = delete;

    bool isOpen() const { return m_ok; }
    QString lastError() const { return m_lastError; }

    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        bool ok = false;
        if (values.isEmpty()) {
            ok = query.exec(sql); // PostgreSQL prepares no DDL
        } else {
            // Values are bound by position, in the order of the question marks.
            ok = query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = ok && query.exec();
        }
        if (!ok)
            m_lastError = query.lastError().text();
        return ok;
    }
    // Stops at the first failure and rolls nothing back: the statements before it stay in effect,
    // and lastError() tells about the one that failed.
    bool execAll(const QStringList &statements)
    {
        for (const QString &statement : statements)
            if (!exec(statement))
                return false;
        return true;
    }

    // Every row as text: NULL for a null, dates as yyyy-MM-dd HH:mm:ss.
    QList<QStringList> rows(const QString &sql)
    {
        QList<QStringList> result;
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        // A failed query and a query without rows both return an empty list. lastError() helps to
        // tell them apart, but a success doesn't clear it, so it may still hold an older failure.
        if (!query.exec(sql)) {
            m_lastError = query.lastError().text();
            return result;
        }
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i) {
                const QVariant v = query.value(i);
                // The null check comes first, since a null value would otherwise turn into empty
                // text and look like an empty string in the store.
                if (v.isNull())
                    row.append(QStringLiteral("NULL"));
                else if (v.metaType().id() == QMetaType::QDateTime)
                    row.append(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                else
                    row.append(v.toString());
            }
            result.append(row);
        }
        return result;
    }

private:
    // The counter sits in a function of the class so that the header needs no source file, and all
    // probes of the process draw from the same numbers.
    static int &serial()
    {
        static int n = 0;
        return n;
    }

    QString m_name;
    bool m_ok = false;
    QString m_lastError;
};

// The hub's store objects over a real configuration file.
// A database of this test process's own on the shared PostgreSQL server of the
// suite (ZENTHUB_PG_HOST, else the cluster ctest started), dropped at the end;
// the server's own database when one cannot be made. host() is empty when no
// server answers.
class ScratchPgDatabase
{
public:
    explicit ScratchPgDatabase(const QString &prefix)
    {
        m_host = qEnvironmentVariable("ZENTHUB_PG_HOST");
        m_admin = qEnvironmentVariable("ZENTHUB_PG_DB");
        // The two sources are not mixed: without ZENTHUB_PG_HOST the value of ZENTHUB_PG_DB is
        // overwritten as well. The "postgres" default therefore applies only to a given host
        // without a database name.
        if (m_host.isEmpty()) {
            m_host = qEnvironmentVariable("ZENTHUB_PG_SHARED");
            m_admin = QStringLiteral("zenthub");
        }
        if (m_admin.isEmpty())
            m_admin = QStringLiteral("postgres");
        if (m_host.isEmpty())
            return;
        StoreProbe admin(SqlEngine::PostgreSql, m_host, m_admin);
        if (!admin.isOpen()) {
            m_host.clear();
            return;
        }
        // The process number keeps test programs that run in parallel apart: prefix "store" in
        // process 4711 gives store_4711. The name goes into the SQL unquoted, so the prefix must
        // be a plain lower-case identifier; PostgreSQL folds capitals and the name kept here would
        // no longer match.
        m_database = QStringLiteral("%1_%2").arg(prefix).arg(QCoreApplication::applicationPid());
        // Creation also fails for a second object with the same prefix in this process. It then
        // works in the server's own database, and m_own stays false so that the destructor leaves
        // that one alone.
        m_own = admin.exec(QStringLiteral("CREATE DATABASE ") + m_database);
        if (!m_own)
            m_database = m_admin;
    }
    ~ScratchPgDatabase()
    {
        if (!m_own)
            return;
        // The connection goes to the administrative database because PostgreSQL doesn't drop the
        // one a session is connected to. FORCE ends sessions that others still hold on it.
        StoreProbe admin(SqlEngine::PostgreSql, m_host, m_admin);
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_database + QStringLiteral(" WITH (FORCE)"));
    }
    ScratchPgDatabase(const ScratchPgDatabase &) = delete;
    ScratchPgDatabase &operator=(const ScratchPgDatabase &) = delete;

    QString host() const { return m_host; }
    QString database() const { return m_database; }

private:
    QString m_host;
    QString m_admin;
    QString m_database;
    bool m_own = false;
};

class StoreFixture
{
public:
    // realErrorEvents: the hub's own error events (dropped during start-up,
    // repeats dropped) instead of recording every raise.
    explicit StoreFixture(bool realErrorEvents = false)
        : clock(QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)))
        , infoBox(&recorder)
    {
        // The steps depend on each other: the tables must exist before the configuration is
        // opened, and the reporters are set before that so that they are in place while it opens.
        // A failure doesn't throw; the objects are still built, and the test has to ask isValid().
        m_valid = files.createLookupTables();
        config = std::make_unique<ConfigDatabase>(files.directory());
        config->setReporters(&recorder, &recorder);
        m_valid = m_valid && config->openConfigDatabase() == ConfigState::Open;
        // The store and the packets share one sink, either the recorder directly or the hub's
        // error events, which in turn are given the recorder.
        ErrorSink *sink = &recorder;
        if (realErrorEvents) {
            events = std::make_unique<ErrorEvents>(clock, *config, recorder);
            sink = events.get();
        }
        store = std::make_unique<SqlStore>(clock, *config, *sink, recorder, op);
        packets = std::make_unique<StoredPackets>(*store, clock, *sink, recorder);
        QObject::connect(packets.get(), &StoredPackets::infoReported, &infoBox, &InfoBox::showInfoBox);
    }
    ~StoreFixture()
    {
        // Taken down against the order of construction, as the packets were given the store, and
        // both were given the sink. The configuration is closed last, when none of them is left to
        // use it.
        packets.reset();
        store.reset();
        events.reset();
        if (config)
            config->closeConfigDatabase();
    }

    bool isValid() const { return m_valid; }
    QString path(const QString &name) const { return files.path(name); }

    void setKey(const QString &key, const QString &value) { config->setStartUp(key, value); }
    // Only writes the start-up keys. Nothing is opened until startUp(), so this has to come first.
    void useStore(SqlEngine engine, const QString &location, const QString &catalog = QStringLiteral("ZENTHub"))
    {
        setKey(QStringLiteral("SQLDriver"), SqlDialect::engineKey(engine));
        setKey(QStringLiteral("SQLServerLoc"), location);
        setKey(QStringLiteral("SQLCatalog"), catalog);
        setKey(QStringLiteral("SQLEnabled"), QStringLiteral("True"));
    }
    // Start-up's SQL stage.
    void startUp()
    {
        store->loadSQLSettings();
        store->openSQL();
    }
    // The row of an error number for the hub's own error events.
    bool addErrorCode(int number, const QString &function)
    {
        return files.exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber, Function, Description, SMTP, Shell) "
                                         "VALUES (?, ?, ?, 'N', 'N')"),
            { number, function, QStringLiteral("Test row ") + QString::number(number) });
    }

    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : recorder.lines)
            if (line.startsWith(prefix))
                found.append(line);
        return found;
    }

    // The order of these members counts: the recorder comes before the info box, which receives
    // its address while being constructed, and the plain objects outlive the pointers below that
    // were built with references to them.
    ConfigFixture files;
    ConfigRecorder recorder;
    ManualClock clock;
    CountingOperator op;
    InfoBox infoBox;
    std::unique_ptr<ConfigDatabase> config;
    std::unique_ptr<ErrorEvents> events;
    std::unique_ptr<SqlStore> store;
    std::unique_ptr<StoredPackets> packets;

private:
    bool m_valid = false;
};

// A private PostgreSQL cluster run through pgcluster.sh, in a directory of its own.
class PgCluster
{
public:
    PgCluster()
    {
        // QTemporaryDir lets only its owner in. Group and others get read and enter rights,
        // without write, so that a server process under another account can get through to its
        // files.
        if (m_dir.isValid())
            QFile::setPermissions(m_dir.path(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    // The body of the destructor runs before m_dir is destroyed, so the server is told to stop
    // while its files are still there. The script also gets this call when start() was never used
    // or failed.
    ~PgCluster() { stop(); }

    QString directory() const { return QDir(m_dir.path()).filePath(QStringLiteral("pg")); }
    // PostgreSQL's client library takes a host that begins with a slash as a socket directory, so
    // this path can be passed where a host is expected.
    QString socketDir() const { return QDir(directory()).filePath(QStringLiteral("socket")); }
    QString lastOutput() const { return m_output; }

    bool start(const QString &database = {})
    {
        QStringList args = { QStringLiteral("start"), directory() };
        if (!database.isEmpty())
            args.append(database);
        return run(args);
    }
    bool stop() { return run({ QStringLiteral("stop"), directory() }); }

private:
    bool run(const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("bash"), QStringList { pgClusterScript() } + args);
        // Success needs all three: an end within two minutes, no crash and exit code 0. The output
        // of both channels is kept either way, and each run replaces that of the one before, so
        // lastOutput() must be read before the next call.
        const bool finished = process.waitForFinished(120000);
        m_output = QString::fromLocal8Bit(process.readAll());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_output;
};
