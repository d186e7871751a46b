// Inserts per second into the SQL store with the column-adaptive packet
// statement, on SQLite and PostgreSQL, through the hub's own store objects.
// Each engine one by one and in batches (one transaction per 100 rows).
// PostgreSQL is the server of ZENTHUB_PG_HOST (socket directory) and
// ZENTHUB_PG_DB when set, otherwise a private cluster started for the run with
// tests/store/pgcluster.sh. Usage: BenchStoreInserts [count] (default 2000).

#include "base/Clock.h"
#include "base/ErrorSink.h"
#include "base/LogSink.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "store/SqlStore.h"
#include "store/StoredPackets.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Takes both reporting roles of the store objects: errors are counted and the first is printed,
// while system log lines are dropped so that writing them costs the inserts nothing.
struct Counter final : ErrorSink, LogSink
{
    void createError(const QString &, int number, const QString &detail) override
    {
        if (++errors == 1)
            std::fprintf(stderr, "  first error %d: %s\n", number, qPrintable(detail));
    }
    void logSystem(const QString &) override { }
    int errors = 0;
};

QString sourceDir()
{
    // An empty variable counts as unset and falls through to the path compiled in.
    const QString fromEnv = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // The build passes the source tree: __FILE__ is relative when the compiler cache rewrites paths.
    return QString::fromUtf8(ZENTHUB_BENCH_SOURCE_DIR);
}

// Runs statements on a connection of the benchmark's own; false with a message on failure.
bool runSql(const QString &driver, const QString &host, const QString &database, const QStringList &statements)
{
    // One fixed name is enough because the connection is removed again before each return and
    // calls do not overlap.
    const QString name = QStringLiteral("bench-setup");
    bool ok = true;
    {
        // The block ends the handle and its queries before removeDatabase, which must not find
        // them in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        db.setHostName(host);
        db.setDatabaseName(database);
        ok = db.open();
        if (!ok)
            std::fprintf(stderr, "  %s\n", qPrintable(db.lastError().text()));
        // Stops at the first failure, and runs nothing if the open failed. No transaction is
        // opened here: what ran before a failure stays, and CREATE DATABASE, which PostgreSQL
        // refuses inside a transaction block, can go through.
        for (const QString &statement : statements) {
            if (!ok)
                break;
            QSqlQuery query(db);
            ok = query.exec(statement);
            if (!ok)
                std::fprintf(stderr, "  %s\n", qPrintable(query.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QStringList ddl(const QString &file)
{
    QFile f(QDir(sourceDir()).filePath(QStringLiteral("sql/") + file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Comment lines go before the text is split, so a semicolon in one cannot cut a statement.
    // Only lines that start with the dashes are dropped, and the split knows nothing of quotes:
    // the SQL files must keep semicolons out of literals, function bodies and trailing comments.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            lines.append(line);
    QStringList statements;
    for (const QString &s : lines.join(QLatin1Char('\n')).split(QLatin1Char(';')))
        if (!s.trimmed().isEmpty())
            statements.append(s.trimmed());
    return statements;
}

// A configuration file with the StartUp rows of one store.
bool writeConfig(const QString &dir, const QString &driver, const QString &location, const QString &catalog)
{
    // Both engines write their configuration to the same directory, so the file of the first must
    // go or CREATE TABLE would fail for the second.
    QFile::remove(QDir(dir).filePath(ConfigDatabase::fileName()));
    // The inserts below leave ID out; SQLite numbers an INTEGER PRIMARY KEY by itself.
    QStringList statements = { QStringLiteral("CREATE TABLE StartUp (Key_Description VARCHAR(50), Key_Data "
                                              "VARCHAR(255), Description VARCHAR(255), ID INTEGER PRIMARY KEY)") };
    const QList<QPair<QString, QString>> rows
        = { { QStringLiteral("SQLDriver"), driver }, { QStringLiteral("SQLServerLoc"), location },
              { QStringLiteral("SQLCatalog"), catalog }, { QStringLiteral("SQLEnabled"), QStringLiteral("True") } };
    for (const auto &row : rows) {
        QString value = row.second;
        // Doubles single quotes for the SQL literal: /tmp/o'neil/store.db is written as
        // /tmp/o''neil/store.db.
        value.replace(QLatin1Char('\''), QStringLiteral("''"));
        // Both values go into one arg call, which replaces them in a single pass, so a "%1" inside
        // a path is left as it is.
        statements.append(QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES ('%1', '%2')")
                              .arg(row.first, value));
    }
    return runSql(QStringLiteral("QSQLITE"), QString(), QDir(dir).filePath(ConfigDatabase::fileName()), statements);
}

void measure(const QString &label, const QString &configDir, int count)
{
    SystemClock clock;
    HeadlessOperator operatorInterface;
    operatorInterface.setQuiet(true);
    Counter counter;
    ConfigDatabase config(configDir);
    // Set before the file is opened, so that errors from opening can be counted as well.
    config.setReporters(&counter, &counter);
    if (config.openConfigDatabase() != ConfigState::Open) {
        std::printf("%s: configuration file did not open\n", qPrintable(label));
        return;
    }
    SqlStore store(clock, config, counter, counter, operatorInterface);
    StoredPackets packets(store, clock, counter, counter);
    store.loadSQLSettings();
    store.openSQL();
    if (!store.isConnected()) {
        std::printf("%s: store did not open\n", qPrintable(label));
        return;
    }
    // One time for all rows, which keeps reading the clock out of the measured loop.
    const QDateTime sent = clock.now();
    // One by one, then in batches of 100 as rule passes store them.
    for (const int batch : { 1, 100 }) {
        // The counter runs on through both passes; the difference gives each printed line its own
        // errors.
        const int errors = counter.errors;
        QElapsedTimer timer;
        const std::clock_t cpuStart = std::clock();
        timer.start();
        for (int i = 1; i <= count; i += batch) {
            // Lives for one turn of the outer loop and closes inside the timed span, so the cost
            // of ending a batch is included. With a batch of 1 it covers a single row; 250 rows in
            // batches of 100 make scopes of 100, 100 and 50.
            const StoredPackets::Batch scope(packets);
            // The second pass must not reuse the numbers of the first: with a count of 2000,
            // single inserts take 1 to 2000 and batched ones 198001 to 200000, as 99 * 2000 is
            // added. The inner bound on count cuts the last batch short.
            for (int j = i; j < i + batch && j <= count; ++j)
                packets.insertDataRecord(j + (batch - 1) * count, sent, 17,
                    QStringLiteral("20240301|102030|0299998888|SMITH J|12 HIGH ST|TYN|NORTH|0|JOB%1|").arg(j));
        }
        // At least 1 ns, since the rates divide by it.
        const qint64 ns = std::max<qint64>(timer.nsecsElapsed(), 1);
        // Processor time of this process alone. SQLite works inside it, whereas PostgreSQL's
        // server is a separate process whose share shows only in the wall time.
        const double cpuUs = double(std::clock() - cpuStart) * 1e6 / CLOCKS_PER_SEC;
        const qint64 ms = ns / 1000000;
        // The hub's own processor time beside the wall time: on a loaded machine the
        // wall time also counts waiting for a processor.
        std::printf("%s, %s: %d inserts in %lld ms: %.0f inserts/s, %.1f us per insert (%.1f us of the hub's "
                    "processor time) (%d errors)\n",
            qPrintable(label), batch == 1 ? "one by one" : "in batches of 100", count, static_cast<long long>(ms),
            count * 1e9 / double(ns), double(ns) / 1000.0 / count, cpuUs / count, counter.errors - errors);
    }
    store.closeSQL();
}

void benchSqlite(const QTemporaryDir &dir, int count)
{
    const QString file = QDir(dir.path()).filePath(QStringLiteral("store.db"));
    // The tables must exist before measure opens the store. SQLite needs no catalog, so the file
    // path goes in as the location and the catalog stays empty.
    if (!runSql(QStringLiteral("QSQLITE"), QString(), file, ddl(QStringLiteral("sqlite.sql")))
        || !writeConfig(dir.path(), QStringLiteral("SQLite"), file, QString())) {
        std::printf("SQLite: setup failed\n");
        return;
    }
    measure(QStringLiteral("SQLite"), dir.path(), count);
}

// Runs the script with a command, the cluster directory and the name zenthub, passing its error
// output through to the caller's terminal.
bool cluster(const QString &command, const QString &dir)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("bash"),
        { QDir(sourceDir()).filePath(QStringLiteral("tests/store/pgcluster.sh")), command, dir,
            QStringLiteral("zenthub") });
    // False also when bash cannot be started or two minutes pass; in the latter case the QProcess
    // destructor kills it. The exit code means something only after a normal exit, so that is
    // checked first.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void benchPostgres(const QTemporaryDir &dir, int count)
{
    QString host = qEnvironmentVariable("ZENTHUB_PG_HOST");
    QString admin = qEnvironmentVariable("ZENTHUB_PG_DB", QStringLiteral("postgres"));
    const QString clusterDir = QDir(dir.path()).filePath(QStringLiteral("pg"));
    // Noted before host is filled in below, as it also decides at the end whether there is a
    // cluster to stop.
    const bool own = host.isEmpty();
    if (own) {
        if (!cluster(QStringLiteral("start"), clusterDir)) {
            std::printf("PostgreSQL: no server (set ZENTHUB_PG_HOST or install the PostgreSQL server)\n");
            return;
        }
        // The PostgreSQL client library takes a host that begins with a slash as a socket
        // directory, not as a network name.
        host = QDir(clusterDir).filePath(QStringLiteral("socket"));
        // Matches the name handed to the script and replaces ZENTHUB_PG_DB, which applies only to
        // a server given from outside.
        admin = QStringLiteral("zenthub");
    }
    // A database of the benchmark's own: tables of a shared one are never touched.
    const QString database = QStringLiteral("zenthub_bench_%1").arg(QCoreApplication::applicationPid());
    // The process id in the name keeps simultaneous runs apart. The statement goes through the
    // admin database, because the new one cannot be connected to yet.
    if (runSql(QStringLiteral("QPSQL"), host, admin, { QStringLiteral("CREATE DATABASE ") + database })) {
        if (runSql(QStringLiteral("QPSQL"), host, database, ddl(QStringLiteral("postgresql.sql")))
            && writeConfig(dir.path(), QStringLiteral("PostgreSQL"), host, database))
            measure(QStringLiteral("PostgreSQL"), dir.path(), count);
        else
            std::printf("PostgreSQL: setup failed\n");
        // Runs whether or not the setup worked, so no database is left on a shared server. It
        // connects to the admin database, as PostgreSQL will not drop the one in use by the
        // session; FORCE ends connections still open to it.
        runSql(QStringLiteral("QPSQL"), host, admin,
            { QStringLiteral("DROP DATABASE IF EXISTS ") + database + QStringLiteral(" WITH (FORCE)") });
    } else {
        std::printf("PostgreSQL: could not create a database of its own\n");
    }
    // A server named by the environment keeps running. The private one has to stop before main's
    // temporary directory, which holds its files, is removed.
    if (own)
        cluster(QStringLiteral("stop"), clusterDir);
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool ok = false;
    int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt(&ok) : 2000;
    // No argument, "12x", 0 and anything above a million all end at 2000. The upper limit also
    // keeps the row numbers in measure within an int: 99 * 1,000,000 + 1,000,000 is 100,000,000.
    if (!ok || count <= 0 || count > 1000000)
        count = 2000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The cluster's server user must be able to enter the directory.
    QFile::setPermissions(dir.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    benchSqlite(dir, count);
    // The engines run in turn, never together, because each replaces the configuration file in the
    // shared directory.
    benchPostgres(dir, count);
    // An engine that could not be set up is reported only in the output, so a machine without
    // PostgreSQL still ends with status 0.
    return 0;
}
