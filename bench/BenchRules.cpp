// Cost of the rule engine's hot paths on a started hub over a real
// configuration file: one intake with 1, 500 and 999 packets waiting (store
// off; the empty-array intake, which asks the store for its highest PacketID,
// with the SQLite store on apart); one rule pass with 0, 500 and 1000 waiting
// and none due; a pass in which 100 jobs expire and are removed, with the
// SQLite store off and on; a pass in which 100 jobs expire, each raising its
// notification through the hub's own policies, with the store off and on.
//
// Usage: BenchRules [--console] [--only TEXT] [repetitions]. --only runs the
// figures whose label holds TEXT (for a profiler). --console binds a table view to
// the pairing grid on Qt's offscreen platform, as the window shows it: each
// step is timed with the view attached (it handles the model's reset inside
// the step), and the events and the paint that follow the step are timed
// apart, since the window paints at its own rate, not once per record.

#include "RuleBenchHub.h"
#include "app/Hub.h"
#include "app/HubRuleSinks.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "rules/RuleEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString sourceDir()
{
    const QString fromEnv = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    if (!fromEnv.isEmpty())
        return fromEnv;
    // The build passes the source tree: __FILE__ is relative when the compiler cache rewrites paths.
    return QString::fromUtf8(ZENTHUB_BENCH_SOURCE_DIR);
}

bool exec(const QString &file, const QStringList &statements)
{
    const QString name = QStringLiteral("bench-rules");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ok = db.open();
        for (const QString &statement : statements) {
            if (!ok)
                break;
            QSqlQuery query(db);
            ok = query.exec(statement);
            if (!ok)
                std::fprintf(stderr, "  %s: %s\n", qPrintable(statement), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QStringList ddl()
{
    QFile f(QDir(sourceDir()).filePath(QStringLiteral("sql/sqlite.sql")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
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

// A started hub with two server links (one never due, one due at once) and
// three active outputs, and a rule engine over its parts.
class Bench
{
public:
    // notifying: the rule engine's notifications go through the hub's policies.
    explicit Bench(bool store, bool notifying = false)
        : clock(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        const QString config = dir.filePath(ConfigDatabase::fileName());
        QString error;
        ConfigFileCreator::create(config, &error);
        QStringList rows = {
            QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1) VALUES "
                           "('A Slow', 'N', '127.0.0.1', '1', 'Y', 5), ('B Quick', 'N', '127.0.0.1', '1', 'Y', 0)"),
            QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('Out A', 'N', '1'), "
                           "('Out B', 'N', '2'), ('Out C', 'N', '3')"),
            QStringLiteral("UPDATE StartUp SET Key_Data = '127.0.0.1' WHERE Key_Description = 'OutputBindAddress'"),
        };
        if (store) {
            const QString path = dir.filePath(QStringLiteral("store.db"));
            exec(path, ddl());
            rows += { QStringLiteral("DELETE FROM StartUp WHERE Key_Description IN ('SQLDriver', 'SQLServerLoc', "
                                     "'SQLEnabled')"),
                QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES ('SQLDriver', 'SQLite'), "
                               "('SQLServerLoc', '%1'), ('SQLEnabled', 'True')")
                    .arg(path) };
        }
        exec(config, rows);
        hub = std::make_unique<Hub>(clock, operatorInterface, dir.path());
        hub->startUp();
        hub->parts().timers.stop();
        prepareBenchLinks(hub->parts());
        rules = std::make_unique<BenchRuleEngine>(
            hub->parts(), clock, notifying ? &hub->parts().ruleNotifications : nullptr);
        engine = &rules->engine;
    }

    bool connected() { return hub->parts().sqlStore.isConnected(); }

    // Rows of a store table, read on a connection of the benchmark's own; -1 when unreadable.
    int storedRows(const QString &table)
    {
        const QString name = QStringLiteral("bench-rules-count");
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath(QStringLiteral("store.db")));
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next())
                    rows = query.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    // With the store on, the pass must really have stored its rows.
    void checkStored(const QString &table, int expected)
    {
        const int rows = storedRows(table);
        if (rows != expected)
            std::fprintf(stderr, "  %s holds %d rows, expected %d\n", qPrintable(table), rows, expected);
    }

    // Packets that never fall due.
    void fill(int n)
    {
        engine->setNoPair2Seconds(Forever);
        for (int i = 0; i < n; ++i)
            engine->acceptRecord(0, benchRecord(QStringLiteral("TYN"), m_job++));
    }

    int waiting() const { return rules->grid.waiting(); }

    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::unique_ptr<Hub> hub;
    std::unique_ptr<BenchRuleEngine> rules;
    RuleEngine *engine = nullptr;
    int m_job = 0;
};

// With a view attached: the events and paints that follow a step, timed apart
// from the step itself.
std::function<void()> g_paint = [] {};
std::vector<qint64> g_paints;

struct Figures
{
    double median = 0;
    double mean = 0;
};

Figures figures(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    Figures f;
    if (ns.empty())
        return f;
    f.median = double(ns[ns.size() / 2]) / 1000.0;
    double sum = 0;
    for (qint64 v : ns)
        sum += double(v);
    f.mean = sum / double(ns.size()) / 1000.0;
    return f;
}

bool g_console = false;
QString g_only;

void print(const char *what, const Figures &f, const char *unit = "us")
{
    std::printf("  %-58s median %9.2f %s   mean %9.2f %s\n", what, f.median, unit, f.mean, unit);
    if (g_console) {
        const Figures p = figures(g_paints);
        std::printf(
            "  %-58s median %9.2f us   mean %9.2f us\n", "    then events and paint of the view", p.median, p.mean);
    }
    g_paints.clear();
}

void paintAfterStep()
{
    QElapsedTimer timer;
    timer.start();
    g_paint();
    g_paints.push_back(timer.nsecsElapsed());
}

// One intake into an array holding n packets; the packet is freed again
// (unmeasured) by a pass a second later, since it alone has a NoPair2 time of 0.
Figures intake(bool store, int n, int repetitions, QTableView *view)
{
    Bench b(store);
    if (view)
        view->setModel(&b.rules->grid);
    b.fill(n);
    std::vector<qint64> ns;
    QElapsedTimer timer;
    for (int r = 0; r < repetitions; ++r) {
        b.engine->setNoPair2Seconds(0);
        const QString text = benchRecord(QStringLiteral("TYN"), b.m_job++);
        timer.start();
        b.engine->acceptRecord(1, text);
        ns.push_back(timer.nsecsElapsed());
        paintAfterStep();
        b.clock.advanceSeconds(1);
        b.engine->processRules();
        g_paint();
        if (b.waiting() != n)
            std::fprintf(stderr, "  waiting %d, expected %d\n", b.waiting(), n);
    }
    if (view)
        view->setModel(nullptr);
    return figures(ns);
}

Figures idlePass(int n, int repetitions, QTableView *view)
{
    Bench b(false);
    if (view)
        view->setModel(&b.rules->grid);
    b.fill(n);
    std::vector<qint64> ns;
    QElapsedTimer timer;
    for (int r = 0; r < repetitions; ++r) {
        b.clock.advanceSeconds(1);
        timer.start();
        b.engine->processRules();
        ns.push_back(timer.nsecsElapsed());
        paintAfterStep();
    }
    if (view)
        view->setModel(nullptr);
    return figures(ns);
}

// 100 calls of T, C and R (300 packets) fall due in one pass beside 700 that
// wait on; every call has all partners, so the pass stores and frees 300
// packets without notifications.
Figures expiringPass(bool store, int repetitions, QTableView *view)
{
    std::vector<qint64> ns;
    QElapsedTimer timer;
    for (int r = 0; r < repetitions; ++r) {
        Bench b(store);
        if (store && !b.connected())
            std::fprintf(stderr, "  the store is not connected\n");
        if (view)
            view->setModel(&b.rules->grid);
        b.fill(700);
        b.engine->setNoPair2Seconds(1);
        for (int job = 0; job < 100; ++job)
            for (const char *flags : { "TYY", "CYY", "RYY" })
                b.engine->acceptRecord(1, benchRecord(QString::fromLatin1(flags), 100000 + job));
        b.clock.advanceSeconds(2);
        timer.start();
        b.engine->processRules();
        ns.push_back(timer.nsecsElapsed());
        paintAfterStep();
        if (b.waiting() != 700)
            std::fprintf(stderr, "  waiting %d, expected 700\n", b.waiting());
        if (store)
            b.checkStored(QStringLiteral("ZENT000Data"), 300);
        if (view)
            view->setModel(nullptr);
    }
    Figures f = figures(ns);
    f.median /= 1000.0;
    f.mean /= 1000.0;
    return f;
}

// 100 C records whose T and R never come: a first pass forwards each (its
// NoPair1 time), the measured one a second later raises the notification of
// every job (no T) through the hub's notification policies and frees the
// jobs, beside 900 packets that wait on.
Figures notifyingPass(bool store, int repetitions, QTableView *view)
{
    std::vector<qint64> ns;
    QElapsedTimer timer;
    for (int r = 0; r < repetitions; ++r) {
        Bench b(store, true);
        if (store && !b.connected())
            std::fprintf(stderr, "  the store is not connected\n");
        if (view)
            view->setModel(&b.rules->grid);
        b.fill(900);
        b.engine->setNoPair2Seconds(2);
        for (int job = 0; job < 100; ++job)
            b.engine->acceptRecord(1, benchRecord(QStringLiteral("CYY"), 100000 + job));
        b.clock.advanceSeconds(1);
        b.engine->processRules();
        b.clock.advanceSeconds(2);
        timer.start();
        b.engine->processRules();
        ns.push_back(timer.nsecsElapsed());
        paintAfterStep();
        if (b.waiting() != 900)
            std::fprintf(stderr, "  waiting %d, expected 900\n", b.waiting());
        if (store) {
            b.checkStored(QStringLiteral("ZENT000Data"), 100);
            b.checkStored(QStringLiteral("ZENTNotifications"), 100);
        }
        if (view)
            view->setModel(nullptr);
    }
    Figures f = figures(ns);
    f.median /= 1000.0;
    f.mean /= 1000.0;
    return f;
}

void run(int repetitions, QTableView *view)
{
    const auto figure = [](const char *what, const std::function<Figures()> &measure, const char *unit = "us") {
        if (g_only.isEmpty() || QString::fromLatin1(what).contains(g_only))
            print(what, measure(), unit);
    };
    figure("intake, 1 waiting (store off)", [&] { return intake(false, 1, repetitions, view); });
    figure("intake, 500 waiting (store off)", [&] { return intake(false, 500, repetitions, view); });
    figure("intake, 999 waiting (store off)", [&] { return intake(false, 999, repetitions, view); });
    figure("intake into the empty array (SQLite store on)", [&] { return intake(true, 0, repetitions / 4, view); });
    figure("pass, 0 waiting, none due", [&] { return idlePass(0, repetitions, view); });
    figure("pass, 500 waiting, none due", [&] { return idlePass(500, repetitions, view); });
    figure("pass, 1000 waiting, none due", [&] { return idlePass(1000, repetitions, view); });
    figure(
        "pass, 100 jobs (300 packets) removed of 1000, store off", [&] { return expiringPass(false, 5, view); }, "ms");
    figure(
        "pass, 100 jobs (300 packets) removed of 1000, SQLite on", [&] { return expiringPass(true, 5, view); }, "ms");
    figure(
        "pass, 100 jobs with notifications removed of 1000, store off", [&] { return notifyingPass(false, 9, view); },
        "ms");
    figure(
        "pass, 100 jobs with notifications removed of 1000, SQLite on", [&] { return notifyingPass(true, 9, view); },
        "ms");
}

}

int main(int argc, char **argv)
{
    bool console = false;
    int repetitions = 2000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--console")
            console = true;
        else if (arg == "--only" && i + 1 < argc)
            g_only = QString::fromLocal8Bit(argv[++i]);
        else if (arg.toInt() > 0)
            repetitions = arg.toInt();
    }
    g_console = console;
    if (console)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<QTableView> view;
    if (console) {
        app = std::make_unique<QApplication>(argc, argv);
        view = std::make_unique<QTableView>();
        view->resize(650, 110); // fgdPairing's size on the status page
        // As the window shows it: the heading row is the header, rows carry no numbers.
        view->verticalHeader()->hide();
        view->show();
        g_paint = [] { QCoreApplication::processEvents(); };
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    std::printf("Rule engine, %s, %d repetitions per figure\n",
        console ? "pairing grid attached (offscreen)" : "headless", repetitions);
    run(repetitions, view.get());
    return 0;
}
