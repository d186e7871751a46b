// What the array's size and a burst of expiring jobs cost on a started hub
// over a real configuration file (store off): one intake with one packet
// waiting and with the array one short of full, at 1000 and 100000 slots; and
// a pass in which a burst of jobs expires (every job a lone T packet, so each
// raises its notification), run once without a break and once by the timers'
// ticks in slices, with the number of slices and the longest one.
//
// Usage: BenchRuleSlices [repetitions]

#include "RuleBenchHub.h"
#include "app/Hub.h"
#include "app/HubRuleSinks.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "rules/RuleEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool exec(const QString &file, const QStringList &statements)
{
    const QString name = QStringLiteral("bench-slices");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ok = db.open();
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            if (ok && !query.exec(statement)) {
                std::fprintf(stderr, "  %s: %s\n", qPrintable(statement), qPrintable(query.lastError().text()));
                ok = false;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A started hub with two server links (one never due, one due at once) and
// three active outputs, and a rule engine over its parts with that many slots.
class Bench
{
public:
    explicit Bench(int size)
        : clock(QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        const QString config = dir.filePath(ConfigDatabase::fileName());
        QString error;
        ConfigFileCreator::create(config, &error);
        exec(config,
            { QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1) VALUES "
                             "('A Slow', 'N', '127.0.0.1', '1', 'Y', 5), ('B Quick', 'N', '127.0.0.1', '1', 'Y', 0)"),
                QStringLiteral("UPDATE StartUp SET Key_Data = '127.0.0.1' WHERE Key_Description = 'OutputBindAddress'"),
                QStringLiteral("UPDATE StartUp SET Key_Data = '%1' WHERE Key_Description = 'NoPairSlots'").arg(size) });
        hub = std::make_unique<Hub>(clock, operatorInterface, dir.path());
        hub->startUp();
        hub->parts().timers.stop();
        prepareBenchLinks(hub->parts());
        rules = std::make_unique<BenchRuleEngine>(hub->parts(), clock);
        engine = &rules->engine;
    }

    // Packets that never fall due.
    void fill(int n)
    {
        engine->setNoPair2Seconds(Forever);
        for (int i = 0; i < n; ++i)
            engine->acceptRecord(0, benchRecord(QStringLiteral("TYN"), m_job++));
    }

    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::unique_ptr<Hub> hub;
    std::unique_ptr<BenchRuleEngine> rules;
    RuleEngine *engine = nullptr;
    int m_job = 0;
};

double median(std::vector<qint64> ns)
{
    if (ns.empty())
        return 0;
    std::sort(ns.begin(), ns.end());
    return double(ns[ns.size() / 2]) / 1000.0;
}

// One intake into an array holding n packets; the packet is freed again
// (unmeasured) by a pass a second later, since it alone has a NoPair2 time of 0.
void intake(int size, int n, int repetitions)
{
    Bench b(size);
    b.fill(n);
    std::vector<qint64> ns;
    QElapsedTimer timer;
    for (int r = 0; r < repetitions; ++r) {
        b.engine->setNoPair2Seconds(0);
        const QString text = benchRecord(QStringLiteral("TYN"), b.m_job++);
        timer.start();
        b.engine->acceptRecord(1, text);
        ns.push_back(timer.nsecsElapsed());
        b.clock.advanceSeconds(1);
        b.engine->processRules();
    }
    std::printf("  intake, %6d slots, %6d waiting                        median %9.2f us\n", size, n, median(ns));
}

// jobs lone T packets expire in one pass beside waiting packets that do not.
void burst(int size, int waiting, int jobs, bool sliced)
{
    Bench b(size);
    b.fill(waiting);
    b.engine->setNoPair2Seconds(1);
    for (int job = 0; job < jobs; ++job)
        b.engine->acceptRecord(1, benchRecord(QStringLiteral("TYY"), 1000000 + job));
    b.clock.advanceSeconds(2);
    QElapsedTimer timer;
    timer.start();
    if (!sliced) {
        b.engine->processRules();
        std::printf("  %6d jobs of %6d slots expire, one pass without a break   %9.2f ms\n", jobs, size,
            double(timer.nsecsElapsed()) / 1e6);
        return;
    }
    std::vector<qint64> ns;
    QElapsedTimer slice;
    do {
        slice.start();
        b.engine->rulesTick();
        ns.push_back(slice.nsecsElapsed());
    } while (b.engine->passUnfinished());
    const double total = double(timer.nsecsElapsed()) / 1e6;
    std::printf("  %6d jobs of %6d slots expire, in %4zu slices: longest %6.3f ms, median %6.3f ms, all %9.2f ms\n",
        jobs, size, ns.size(), double(*std::max_element(ns.begin(), ns.end())) / 1e6, median(ns) / 1000.0, total);
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int repetitions = 2000;
    if (argc > 1 && QByteArray(argv[1]).toInt() > 0)
        repetitions = QByteArray(argv[1]).toInt();
    std::printf(
        "Rule engine, array size and sliced passes, headless, store off, %d repetitions per intake\n", repetitions);
    for (int size : { 1000, 100000 }) {
        intake(size, 1, repetitions);
        intake(size, size - 1, repetitions);
    }
    for (bool sliced : { false, true }) {
        burst(1000, 700, 170, sliced);
        burst(20000, 2000, 6000, sliced);
    }
    return 0;
}
