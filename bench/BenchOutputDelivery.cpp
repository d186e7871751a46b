// Forwarding to the hub outputs: 21 ports on 127.0.0.1, each with a loopback
// client that reads everything, fed packets at rising rates for 10 s in all.
// Each packet is forwarded as the rule engine does it: framed and converted
// once, then per port the send, the Outputs log line (screen list and log file)
// and the status text; the loop turn's end (one log file write, the lists and
// the status views brought up to date) counts in the forwarding time. Prints the CPU time of forwarding per packet and
// per port, the process CPU time per packet (clients' reads included), the bytes the clients got against those sent,
// and the peak memory. Usage: BenchOutputDelivery [seconds per rate] (default 2; five rates).

#include "base/Clock.h"
#include "base/ErrorSink.h"
#include "base/LoopTurn.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/LinkCounts.h"
#include "links/OutputLinkTable.h"
#include "links/OutputLinks.h"
#include "links/ServerLinkTable.h"
#include "links/Wire.h"
#include "log/LogChannels.h"
#include "operator/LinkStatusDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringBuilder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Measures the CPU cost of forwarding with the hub's output parts and their test clients together
// in one process. It writes a configuration file naming free local ports, builds the output parts
// over it, connects one client per port, then forwards from a timer in one event loop per rate.
// The forwarding lambda adds to the current Phase and to sentBytes, while the clients' read
// handlers add to received. After the rates, each step of a forward is timed alone, and the event
// loop runs on until received catches up with sentBytes, or for 5 s at most. Those two totals and
// the error count decide the exit code.
constexpr int Ports = OutputLinkTable::Size;

// Counts error events for the exit code and prints the first alone, so that a fault repeated for
// each packet does not flood stderr.
struct Counter final : ErrorSink
{
    void createError(const QString &, int number, const QString &detail) override
    {
        if (++errors == 1)
            std::fprintf(stderr, "  first error %d: %s\n", number, qPrintable(detail));
    }
    int errors = 0;
};

// CPU time of the calling thread alone: time asleep in the event loop and work on other threads do
// not count. Only differences between two readings mean anything.
qint64 threadNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// User and system time of all threads together, in microseconds, so the difference over a phase
// also holds the clients' reads and the event loop.
qint64 processMicroseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
}

long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Port 0 lets the system choose a free port. The probe stops listening when it goes out of scope
// on return, which frees the port for the hub to bind. Returns 0 when listening fails.
quint16 unusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return 0;
    return probe.serverPort();
}

// Creates the configuration file, then adds one active output row per port and sets the bind
// address to loopback. The first failure makes ok false, which skips the remaining statements; the
// caller then ends the run.
bool prepareFile(const QString &path, const std::vector<quint16> &ports)
{
    QString error;
    if (!ConfigFileCreator::create(path, &error)) {
        std::fprintf(stderr, "  %s\n", qPrintable(error));
        return false;
    }
    // The inner block destroys the query and the database handle before removeDatabase, since Qt
    // requires that no handle still uses a connection being removed.
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (int i = 0; ok && i < Ports; ++i) {
            query.prepare(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES (?, 'Y', ?)"));
            // Two digits padded with zero: i = 7 gives "Dispatch 07".
            query.addBindValue(QStringLiteral("Dispatch %1").arg(i, 2, 10, QLatin1Char('0')));
            query.addBindValue(QString::number(ports[size_t(i)]));
            ok = query.exec();
        }
        query.prepare(QStringLiteral("UPDATE StartUp SET Key_Data = '127.0.0.1' WHERE Key_Description = ?"));
        query.addBindValue(OutputLinks::bindAddressKey());
        ok = ok && query.exec();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

// Totals of one rate, from which one row of the table is printed.
struct Phase
{
    int rate = 0;
    // Counted once per packet, however many ports it went to.
    qint64 packets = 0;
    // Includes turnEndNs, so the two must not be added together.
    qint64 forwardNs = 0;
    qint64 turnEndNs = 0;

    qint64 processUs = 0;
    // Counts sends, not packets: one packet refused by three ports adds 3.
    qint64 failed = 0;
    double seconds = 0;
};

}

int main(int argc, char **argv)
{
    // As zenthub itself runs: the zone file read once, not looked at for every local time.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    // And on Qt's own event loop, as zenthub runs.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Both variables must be set before this line, because Qt picks its event dispatcher while the
    // application object is constructed.
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and so runs 1 s per rate; 60 is cut to 10.
    const int secondsPerRate = argc > 1 ? qBound(1, QString::fromLocal8Bit(argv[1]).toInt(), 10) : 2;
    const std::vector<int> rates { 100, 250, 500, 1000, 2000 };

    // Declared before the parts that work on its files, so it is destroyed, and the directory
    // removed, after them.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    std::vector<quint16> ports;
    for (int i = 0; i < Ports; ++i)
        ports.push_back(unusedPort());
    if (!prepareFile(dir.filePath(ConfigDatabase::fileName()), ports))
        return 1;

    SystemClock clock;
    Counter errors;
    HeadlessOperator operatorInterface;
    operatorInterface.setQuiet(true);
    ConfigDatabase config(dir.path());
    if (config.openConfigDatabase() != ConfigState::Open)
        return 1;
    LogChannels logs(clock, config);
    logs.initLogs();
    GridLayouts layouts(config);
    ServerLinkTable serverLinks;
    OutputLinkTable outputLinks;
    ConfigRecordsets recordsets(config, errors, layouts);
    countLinksFrom(recordsets, serverLinks, outputLinks);
    LinkStatusDisplay status(clock, recordsets, serverLinks, outputLinks, layouts, operatorInterface);
    OutputLinks outputs(clock, config, recordsets, outputLinks, logs, status, errors);
    recordsets.loadConfigRecordsets();
    status.layoutOutputStatusGrid();
    outputs.loadOutputClients();
    outputs.checkOuputsPostUpdate();
    outputs.updateOutputClients();

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    qint64 received = 0;
    for (int i = 0; i < Ports; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        // The handler captures the plain pointer because the unique_ptr is moved into the vector
        // below; the socket itself stays where it is.
        QTcpSocket *raw = client.get();
        QObject::connect(raw, &QIODevice::readyRead, raw, [raw, &received] { received += raw->readAll().size(); });
        client->connectToHost(QStringLiteral("127.0.0.1"), ports[size_t(i)]);
        if (!client->waitForConnected(5000)) {
            std::fprintf(stderr, "client %d did not connect\n", i);
            return 1;
        }
        clients.push_back(std::move(client));
    }
    QElapsedTimer waiting;
    waiting.start();
    // A client's connect can complete as soon as the port listens, before the hub has accepted it,
    // so the hub's side is checked separately.
    auto allConnected = [&] {
        for (int i = 0; i < Ports; ++i) {
            if (outputs.sockets().at(i).state() != HubSocket::SocketState::Connected)
                return false;
        }
        return true;
    };
    while (!allConnected() && waiting.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!allConnected()) {
        std::fprintf(stderr, "the hub did not accept every client\n");
        return 1;
    }
    outputs.updateOutputClients();

    const QString record = QStringLiteral("C|01234567890|2024-06-03 08:00:00|Main Street 1|Town|CYY|0|000|J123456|"
                                          "caller name|extra field with some text");
    qint64 sentBytes = 0;
    // Forwards one packet to every active port and adds its cost to the phase. Inactive ports are
    // skipped and count neither as sent nor as failed. Only successful sends add to sentBytes,
    // which is later compared with what the clients read.
    auto forward = [&](Phase &phase) {
        const qint64 start = threadNanoseconds();
        // Converted once; the same bytes go to every port.
        const QByteArray framed = Wire::frame(record.toLatin1());
        const QString sending = QStringLiteral("Sending ") + record;
        for (int i = 0; i < outputLinks.servedCount(); ++i) {
            OutputLink &link = outputLinks.at(i);
            if (!link.Active)
                continue;
            const bool sent = outputs.sendDataOutputs(i, framed);
            if (sent) {
                sentBytes += framed.size();
                // With QStringBuilder, % joins the pieces in one allocation instead of one per
                // step.
                logs.logOutputs(
                    QStringLiteral("System: Send data to ") % link.Description % QStringLiteral("  ") % record);
                status.showLinkStatus(LinkStatusDisplay::Outputs, qint16(i), sending, ColourCode::Green);
                link.LastHeard = clock.now();
            } else {
                ++phase.failed;
                logs.logOutputs(QStringLiteral("System: Failed to send packet to") + link.Description);
                status.showLinkStatus(
                    LinkStatusDisplay::Outputs, qint16(i), QStringLiteral("Failed "), ColourCode::Red);
            }
        }
        phase.forwardNs += threadNanoseconds() - start;
        ++phase.packets;
    };

    std::vector<Phase> phases;
    for (int rate : rates) {
        Phase phase;
        phase.rate = rate;
        const qint64 processStart = processMicroseconds();
        QElapsedTimer elapsed;
        elapsed.start();
        qint64 lastSecond = 0;
        // Packets due so far at this rate, sent from a 5 ms timer.
        QTimer feed;
        feed.setInterval(5);
        QObject::connect(&feed, &QTimer::timeout, &feed, [&] {
            // A rate the hub cannot keep is sent as fast as it goes, never more.
            const qint64 due = qMin<qint64>(elapsed.elapsed() * rate / 1000, qint64(rate) * secondsPerRate);
            // due is worked out once per tick from the whole elapsed time, so fractions are not
            // lost: at 250 per second, 5 ms gives 1 packet and 20 ms gives 5 in all. Because due
            // stays fixed during the loop, a late hub still gets back to the event loop between
            // batches.
            while (phase.packets < due)
                forward(phase);
            // Runs on every tick, even with no packet due. At 100 per second there are up to 200
            // ticks for 100 packets, so the idle turn ends are spread over the packets too.
            const qint64 turnEnd = threadNanoseconds();
            LoopTurn::finish();
            phase.turnEndNs += threadNanoseconds() - turnEnd;
            phase.forwardNs += threadNanoseconds() - turnEnd;
            // Runs the watchdog check at most once per tick: if a tick ends at 3200 ms with
            // lastSecond at 1, it runs once and lastSecond becomes 3. It comes after the thread
            // timings, so its cost shows only in the process time.
            if (elapsed.elapsed() / 1000 > lastSecond) {
                lastSecond = elapsed.elapsed() / 1000;
                outputs.checkWDog();
                outputs.updateOutputClients();
            }
        });
        feed.start();
        QEventLoop loop;
        QTimer::singleShot(secondsPerRate * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        feed.stop();
        // The real duration, which exceeds the planned one when the last batch overruns: 4000
        // packets in 2.5 s print as 1600 per second.
        phase.seconds = double(elapsed.elapsed()) / 1000.0;
        phase.processUs = processMicroseconds() - processStart;
        phases.push_back(phase);
    }
    // Where a forward's time goes: each part alone, 500 packets to every port.
    auto partNs = [&](auto part) {
        const qint64 start = threadNanoseconds();
        for (int k = 0; k < 500; ++k) {
            for (int i = 0; i < Ports; ++i)
                part(i);
            LoopTurn::finish();
            if (k % 50 == 0)
                QCoreApplication::processEvents();
        }
        return double(threadNanoseconds() - start) / 500.0 / Ports / 1000.0;
    };
    const QByteArray framed = Wire::frame(record.toLatin1());
    const double sendUs = partNs([&](int i) {
        // These bytes reach the clients too, so they must be counted or the drain below would stop
        // too early.
        if (outputs.sendDataOutputs(i, framed))
            sentBytes += framed.size();
    });
    const double logUs = partNs([&](int i) {
        logs.logOutputs(
            QStringLiteral("System: Send data to ") % outputLinks.at(i).Description % QStringLiteral("  ") % record);
    });
    const QString sending = QStringLiteral("Sending ") + record;
    const double statusUs = partNs(
        [&](int i) { status.showLinkStatus(LinkStatusDisplay::Outputs, qint16(i), sending, ColourCode::Green); });
    const double clockUs = partNs([&](int i) { outputLinks.at(i).LastHeard = clock.now(); });

    QElapsedTimer drain;
    drain.start();
    // Compares with less-than because heartbeats also add to received, which can therefore pass
    // sentBytes.
    while (received < sentBytes && drain.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    std::printf("Forwarding to %d loopback clients, %d s per rate, record of %lld characters\n", Ports, secondsPerRate,
        static_cast<long long>(record.size()));
    std::printf("%8s %9s %9s %14s %9s %13s %16s %7s\n", "rate/s", "packets", "sent/s", "forward us/pkt", "us/port",
        "turn end us", "process us/pkt", "failed");
    for (const Phase &phase : phases) {
        // At least 1, so a phase without packets does not divide by zero.
        const double packets = double(qMax<qint64>(phase.packets, 1));
        // Nanoseconds become microseconds here: 420000000 ns over 1000 packets is 420 us per
        // packet and, over 21 ports, 20 us per port. processUs is already in microseconds.
        std::printf("%8d %9lld %9.0f %14.1f %9.2f %13.1f %16.1f %7lld\n", phase.rate,
            static_cast<long long>(phase.packets), double(phase.packets) / phase.seconds,
            double(phase.forwardNs) / packets / 1000.0, double(phase.forwardNs) / packets / Ports / 1000.0,
            double(phase.turnEndNs) / packets / 1000.0, double(phase.processUs) / packets,
            static_cast<long long>(phase.failed));
    }
    std::printf("(us of CPU; forward includes its share of the turn's end, shown apart as turn end; the clients'\n"
                " reads and heartbeats count in the process time)\n");
    std::printf("per port: send %.2f us, log line %.2f us, status %.2f us, clock read %.2f us\n", sendUs, logUs,
        statusUs, clockUs);
    std::printf("packet bytes sent %lld, bytes received by the clients %lld (heartbeats included)\n",
        static_cast<long long>(sentBytes), static_cast<long long>(received));
    std::printf("error events %d\n", errors.errors);
    std::printf("peak memory %ld KiB\n", peakKilobytes());
    outputs.closeAllSocketsImmediate();
    return received >= sentBytes && errors.errors == 0 ? 0 : 1;
}
