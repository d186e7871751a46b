// The cost of one record on its way in from a ZENT server: the framing alone,
// then the whole DataArrival handling of a server link (log line with its log
// file write, framing, hand-on, acknowledgement, with the socket's own reads
// and writes) on a loopback connection.
// Records go one per arrival, ten per arrival, and split across two arrivals.
// The rule engine's intake is left out: records go to a counter.
// Usage: BenchServerReception [records per run] (default 5000).

#include "base/Clock.h"
#include "base/ErrorSink.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/LinkCounts.h"
#include "links/OutputLinkTable.h"
#include "links/RecordIntake.h"
#include "links/ServerFraming.h"
#include "links/ServerLinkTable.h"
#include "links/ServerLinks.h"
#include "links/Wire.h"
#include "log/LogChannels.h"
#include "operator/LinkStatusDisplay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Prints the first error in full and only counts the rest, so a fault repeated for thousands of
// records does not flood stderr. benchLinks turns a count above zero into a failing exit status.
struct Errors final : ErrorSink
{
    void createError(const QString &, int number, const QString &detail) override
    {
        if (++count == 1)
            std::fprintf(stderr, "  first error %d: %s\n", number, qPrintable(detail));
    }
    int count = 0;
};

// Times what the event loop spends on the hub's side of the link: every
// outermost event (a socket notification, a queued call, a timer) whose
// receiver is not the peer's socket, and counts them, so a record's loop
// turns show as events per record.
class TimingApp final : public QCoreApplication
{
public:
    TimingApp(int &argc, char **argv)
        : QCoreApplication(argc, argv)
    {
    }
    // Qt hands each event to this virtual method, and a handler that sends further events
    // re-enters it. Only the outermost call is timed, as its span already contains the nested
    // ones; timing those too would count the same nanoseconds twice.
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Depth is raised on this path as well, so whatever is delivered from inside one of the
        // peer's events stays out of the hub's figures.
        if (!timing || depth > 0 || ofPeer(receiver)) {
            ++depth;
            const bool done = QCoreApplication::notify(receiver, event);
            --depth;
            return done;
        }
        ++depth;
        QElapsedTimer t;
        t.start();
        const bool done = QCoreApplication::notify(receiver, event);
        handlerNs += t.nsecsElapsed();
        ++events;
        --depth;
        return done;
    }
    // Walks up the parent chain, because an event may go to an object owned by the socket instead
    // of the socket itself. While peer is null nothing matches, since the loop ends before a null
    // pointer is compared.
    bool ofPeer(const QObject *receiver) const
    {
        for (const QObject *o = receiver; o; o = o->parent()) {
            if (o == peer)
                return true;
        }
        return false;
    }
    bool timing = false;
    // Nested notify calls in progress. benchLinks runs straight from main, outside any event, so
    // what its waits deliver starts at depth 0.
    int depth = 0;
    // Not owned. It is set before timing goes on, otherwise the peer's own reads would be booked
    // to the hub.
    const QObject *peer = nullptr;
    qint64 handlerNs = 0;
    qint64 events = 0;
};

// CPU time of the whole process (hub and peer), in nanoseconds.
qint64 processCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // The cast comes before the multiplication, so the product is formed in 64 bits whatever the
    // width of tv_sec.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The serial number and the job number both follow n, so no two records of a run are alike: n = 7
// gives "|7|x|J100007|". benchLinks counts the ETX bytes of an arrival to know how many
// acknowledgements to expect, so a field must never contain one.
QByteArray record(int n)
{
    return Wire::frame(QByteArray("C|2024-06-03 10:00:00|01234567890|CALLER NAME|12 HIGH STREET|CYN|")
        + QByteArray::number(n) + QByteArray("|x|J") + QByteArray::number(100000 + n) + QByteArray("|"));
}

enum class Mode { OnePerArrival, TenPerArrival, Split };
const char *nameOf(Mode mode)
{
    switch (mode) {
    case Mode::OnePerArrival:
        return "one per arrival";
    case Mode::TenPerArrival:
        return "ten per arrival";
    case Mode::Split:
        return "split in two";
    }
    return "";
}

// The arrivals of `count` records in the mode.
QList<QByteArray> arrivals(Mode mode, int count)
{
    QList<QByteArray> out;
    // The loop has no step of its own: each branch advances n by the records it takes.
    for (int n = 0; n < count;) {
        if (mode == Mode::TenPerArrival) {
            QByteArray ten;
            // The last group may be short: 25 records give arrivals of 10, 10 and 5.
            for (int k = 0; k < 10 && n < count; ++k)
                ten += record(n++);
            out << ten;
        } else if (mode == Mode::Split) {
            const QByteArray r = record(n++);
            // The cut is at a third of the framed length, so a frame of 90 bytes goes as 30 and
            // 60. The first piece has no ETX and the second completes the record, which makes two
            // arrivals per record.
            out << r.left(r.size() / 3) << r.mid(r.size() / 3);
        } else {
            out << record(n++);
        }
    }
    return out;
}

void benchFraming(int count)
{
    std::printf("Framing alone (%d records per run, best of 5):\n", count);
    for (Mode mode : { Mode::OnePerArrival, Mode::TenPerArrival, Mode::Split }) {
        // Built before the clock starts, so composing the records is not part of the figure.
        const QList<QByteArray> input = arrivals(mode, count);
        // The fastest of the five runs is kept, as the one least disturbed by other load on the
        // machine; -1 marks that there is none yet.
        qint64 best = -1;
        int records = 0;
        for (int run = 0; run < 5; ++run) {
            // The framing keeps its state between calls in these two: in the split mode the first
            // piece has to survive in pending until the second arrives. Each run starts with both
            // fresh, so none inherits a half frame.
            QByteArray pending;
            bool discarding = false;
            QList<ServerFraming::Action> actions;
            records = 0;
            QElapsedTimer t;
            t.start();
            for (const QByteArray &arrival : input) {
                // The loop below counts over the whole list, so an action left from the previous
                // arrival would be counted again.
                actions.clear();
                ServerFraming::frame(pending, discarding, arrival, actions);
                for (const ServerFraming::Action &a : std::as_const(actions))
                    records += a.step == ServerFraming::Step::Record ? 1 : 0;
            }
            const qint64 ns = t.nsecsElapsed();
            if (best < 0 || ns < best)
                best = ns;
        }
        // With 5000 records in 2,000,000 ns this prints 0.400 us/record and 2,500,000 records/s.
        std::printf("  %-16s %8.3f us/record  %12.0f records/s  (%d records)\n", nameOf(mode),
            double(best) / 1000.0 / records, records * 1e9 / double(best), records);
    }
}

// Hub and peer share this one thread, so neither side moves unless events are processed here; a
// blocking wait would stall both. The condition is tested before the deadline, so one that already
// holds succeeds without running the loop.
bool waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Without WaitForMoreEvents this returns as soon as nothing is pending, so the wait spins
        // instead of sleeping. The spinning is part of the process CPU time printed later, but not
        // of the time in the hub's events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int benchLinks(TimingApp &app, int count)
{
    // Declared first and so destroyed last: the configuration file and the log directory are
    // inside it and must outlast the objects that use them.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(ConfigDatabase::fileName());
    QString why;
    if (!ConfigFileCreator::create(path, &why)) {
        std::fprintf(stderr, "cannot create the configuration file: %s\n", qPrintable(why));
        return 1;
    }
    QTcpServer peer;
    // Port 0 lets the system pick a free one, which then goes into the server's row below.
    if (!peer.listen(QHostAddress::LocalHost, 0))
        return 1;
    {
        // The inner block destroys the connection handle and the query before removeDatabase,
        // which must not be called while either still exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1) "
                                 "VALUES ('Bench', 'Y', '127.0.0.1', ?, 'N', 30)"));
        q.addBindValue(QString::number(peer.serverPort()));
        q.exec();
        for (const auto &[key, value] : { std::pair { QStringLiteral("LogsDIR"), dir.path() },
                 std::pair { QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1") } }) {
            // Deleting first leaves exactly one row per key, whether or not the new file already
            // came with one.
            q.prepare(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = ?"));
            q.addBindValue(key);
            q.exec();
            q.prepare(QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES (?, ?)"));
            q.addBindValue(key);
            q.addBindValue(value);
            q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));

    SystemClock clock;
    HeadlessOperator operatorInterface;
    operatorInterface.setQuiet(true);
    Errors errors;
    ConfigDatabase config(dir.path());
    if (config.openConfigDatabase() != ConfigState::Open)
        return 1;
    LogChannels logs(clock, config);
    logs.initLogs();
    ServerLinkTable table;
    OutputLinkTable outputs;
    GridLayouts layouts(config);
    ConfigRecordsets recordsets(config, errors, layouts);
    countLinksFrom(recordsets, table, outputs);
    LinkStatusDisplay status(clock, recordsets, table, outputs, layouts, operatorInterface);
    struct CountingIntake final : RecordIntake
    {
        bool acceptRecord(int, const QString &) override
        {
            ++records;
            return true;
        }
        bool takesQuietly() const override { return true; }
        void rulePass() override { }
        int records = 0;
    } intake;
    ServerLinks links(clock, recordsets, table, logs, status, errors, layouts, intake);

    recordsets.openServersRecordset(LockMode::ReadOnly);
    status.layoutServerStatusGrid();
    links.loadServerClients();
    links.checkServerPostUpdate();
    links.updateServerClients();
    // Owned by the listening server, which deletes it; it is not to be deleted here.
    QTcpSocket *server = nullptr;
    // Pieces of a record go out at once, as a server's writes would.
    if (!waitUntil([&] {
            if (!server)
                server = peer.nextPendingConnection();
            return server != nullptr;
        }))
        return 1;
    QByteArray acks;
    server->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(server, &QIODevice::readyRead, server, [&] { acks += server->readAll(); });
    // The peer can accept the connection before the hub's socket has reported it, so the hub's
    // side is awaited separately.
    if (!waitUntil([&] { return links.wskServers().at(0).state() == HubSocket::SocketState::Connected; }))
        return 1;
    links.updateServerClients();

    std::printf("DataArrival handling on a loopback link (%d records per run; log file in %s):\n", count,
        qPrintable(logs.logFile().fileFullPath()));
    for (Mode mode : { Mode::OnePerArrival, Mode::TenPerArrival, Mode::Split }) {
        const QList<QByteArray> input = arrivals(mode, count);
        // The acknowledgement count has to restart with each mode, because expected starts again
        // from 0 and is compared with the bytes collected here.
        intake.records = 0;
        acks.clear();
        app.handlerNs = 0;
        app.events = 0;
        app.peer = server;
        app.timing = true;
        const qint64 cpuStart = processCpuNs();
        QElapsedTimer wall;
        wall.start();
        int expected = 0;
        for (const QByteArray &arrival : input) {
            // Complete frames this arrival ends: 1, up to 10, or 0 for the first piece of a split
            // record. That piece brings no acknowledgement, so the wait looks for it in the link's
            // RxBuffer instead. Otherwise it looks for three bytes per record so far: after the
            // second group of ten, expected is 20 and 60 bytes must be in.
            const int framesIn = int(arrival.count(Wire::Etx));
            expected += framesIn;
            server->write(arrival);
            // Pushes the bytes out at once, from outside any event, so the peer's write does not
            // fall into the hub's time.
            server->flush();
            // The next arrival only once this one is handled, so the arrivals keep their boundaries.
            const bool handled = framesIn == 0 ? waitUntil([&] { return !table.at(0).RxBuffer.isEmpty(); })
                                               : waitUntil([&] { return acks.size() >= 3 * qsizetype(expected); });
            if (!handled) {
                std::fprintf(stderr, "  the hub stopped answering\n");
                return 1;
            }
        }
        app.timing = false;
        const qint64 wallNs = wall.nsecsElapsed();
        const qint64 cpuNs = processCpuNs() - cpuStart;
        // Time inside the hub's events only. The rate printed from it is what that time alone
        // would allow, 20,000 records/s at 50 us, and not the pace of the run, which the wall time
        // gives.
        const double perRecord = double(app.handlerNs) / 1000.0 / intake.records;
        std::printf("  %-16s %8.2f us/record in the hub's events  %10.0f records/s  %5.2f events/record  "
                    "(%d records, %d acks; %.2f us/record CPU and %.2f us/record wall, peer included)\n",
            nameOf(mode), perRecord, 1e6 / perRecord, double(app.events) / intake.records, intake.records,
            int(acks.size() / 3), double(cpuNs) / 1000.0 / intake.records, double(wallNs) / 1000.0 / intake.records);
    }
    std::printf("  errors raised: %d\n", errors.count);
    links.closeAllServerSocketsImmediate();
    // Read after the sockets are closed, so an error raised while closing fails the run too,
    // although the line above was already printed.
    return errors.count == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    TimingApp app(argc, argv);
    // Text that is not a number reads as 0 and so becomes 10, not the default. The minimum of 10
    // fills at least one whole group of ten.
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 5000;
    benchFraming(count);
    return benchLinks(app, count);
}
