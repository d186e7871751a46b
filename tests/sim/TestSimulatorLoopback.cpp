/*
 * Runs the whole simulator over loopback against a small hub built here, to see that it passes a
 * correct hub and catches faulty ones. StandInHub listens on the output ports and connects to the
 * simulator's server ports; it acknowledges or rejects each frame and forwards records as its Mode
 * says. The test starts the simulator, then the hub, waits for the finished signal and checks the
 * exit code and the JSON summary. Both sides live in one thread and make progress only while the
 * event loop runs.
 */
#include "links/Wire.h"
#include "sim/FrameReader.h"
#include "sim/SimRecord.h"
#include "sim/SimSummary.h"
#include "sim/Simulator.h"
#include "util/FreePorts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// The least a hub must do for the simulator: connect to its servers, answer
// every frame, greet each client with a heartbeat, and forward C records of
// paired calls whose R has not come within NoPair1. Its ways of getting it
// wrong are what the simulator must notice.
class StandInHub final : public QObject
{
public:
    // Silent acknowledges records and forwards none; Rejects refuses each record but still
    // acknowledges heartbeats; RejectsEverySecond treats the records it accepts as Faithful does.
    enum class Mode { Faithful, Silent, ForwardsEverything, Rejects, RejectsEverySecond };

    StandInHub(Mode mode, const SimOptions &options)
        : m_mode(mode)
        , m_options(options)
    {
        for (int j = 0; j < options.clients; ++j) {
            auto *listener = new QTcpServer(this);
            // A failed QVERIFY returns from the constructor at once, so no links would be made
            // after a port that cannot be opened.
            QVERIFY(listener->listen(options.address, options.outputPortOf(j)));
            connect(listener, &QTcpServer::newConnection, this, [this, listener] {
                // One newConnection signal can stand for several waiting clients, so the queue is
                // emptied.
                while (QTcpSocket *client = listener->nextPendingConnection()) {
                    m_clients.append(client);
                    connect(client, &QTcpSocket::readyRead, this, [this, client] {
                        // The bytes are an ACK character between the start and end bytes of a
                        // frame, the client's answer to the greeting written below.
                        if (client->readAll().contains(QByteArrayLiteral("\x02\x06\x03")))
                            ++m_clientAcks;
                    });
                    client->write(Wire::heartbeatFrame());
                }
            });
        }
        for (int i = 0; i < options.servers; ++i) {
            auto *link = new QTcpSocket(this);
            // Each link has its own reader, because a frame may be split over two reads and the
            // halves of different links must not mix. FrameReader has no QObject parent here, so
            // m_readers owns it and the destructor deletes it.
            auto *reader = new FrameReader;
            m_readers.append(reader);
            connect(link, &QTcpSocket::readyRead, this, [this, link, reader] {
                for (const QByteArray &frame : reader->feed(link->readAll()))
                    take(link, frame);
            });
            const quint16 port = options.serverPortOf(i);
            // Qt reports a refused connection and a close by the other side both as errors, so
            // this one handler covers the wait for a listening simulator and the return after a
            // random drop. The 100 ms pause keeps it from spinning.
            connect(link, &QTcpSocket::errorOccurred, this, [this, link, port] {
                QTimer::singleShot(100, this, [this, link, port] { link->connectToHost(m_options.address, port); });
            });
            link->connectToHost(options.address, port);
        }
    }
    ~StandInHub() override { qDeleteAll(m_readers); }

    int clientAcks() const { return m_clientAcks; }
    int recordRejects() const { return m_recordRejects; }

private:
    // Handles one frame from a server link: replies first, then decides whether the record goes
    // out to the clients.
    void take(QTcpSocket *link, const QByteArray &frame)
    {
        const bool record = frame != QByteArrayLiteral("H");
        // The counter stands behind the mode test and the heartbeat test, so it moves for records
        // in RejectsEverySecond alone. The 2nd, 4th and 6th record are refused, over all links
        // together.
        const bool reject = record
            && (m_mode == Mode::Rejects || (m_mode == Mode::RejectsEverySecond && ++m_recordsTaken % 2 == 0));
        m_recordRejects += reject ? 1 : 0;
        link->write(reject ? Wire::rejectFrame() : Wire::ackFrame());
        SimRecord parsed;
        // Heartbeats leave here as well: they have been acknowledged, and "H" does not parse as a
        // record. A refused R is not noted, so its call still counts as lacking one.
        if (reject || !SimRecord::parse(QString::fromLatin1(frame), &parsed))
            return;
        const QString job = SimRecord::jobRef(parsed.runId, parsed.call);
        // Stands before the pairing rules, so T and R records go out too, which the simulator must
        // report as unexpected.
        if (m_mode == Mode::ForwardsEverything) {
            forward(frame);
            return;
        }
        if (parsed.source == QLatin1Char('R'))
            m_rArrived.insert(job);
        // A hub that refuses some records forwards the rest as it should.
        const bool faithful = m_mode == Mode::Faithful || m_mode == Mode::RejectsEverySecond;
        if (!faithful || parsed.source != QLatin1Char('C') || !parsed.paired)
            return;
        // Whether the R came is looked up when the timer fires, not now, since it may arrive at
        // any time in the window. With NoPair1 at 1 second the wait is 1100 ms. A repeated C
        // starts a timer of its own and is forwarded again.
        QTimer::singleShot(m_options.noPair1.constFirst() * 1000 + 100, this, [this, job, frame] {
            if (!m_rArrived.contains(job))
                forward(frame);
        });
    }

    void forward(const QByteArray &frame)
    {
        // The simulator may drop a client during the run, so sockets that are gone or no longer
        // connected are passed over. QPointer reads as null once its socket is deleted.
        for (const QPointer<QTcpSocket> &client : std::as_const(m_clients))
            if (client && client->state() == QAbstractSocket::ConnectedState)
                client->write(Wire::frame(frame));
    }

    Mode m_mode;
    SimOptions m_options;
    QList<FrameReader *> m_readers;
    QList<QPointer<QTcpSocket>> m_clients;
    QSet<QString> m_rArrived;
    int m_clientAcks = 0;
    int m_recordsTaken = 0;
    int m_recordRejects = 0;
};

// Reads summary[group][key] as a number. A missing group or key reads as 0, so a check against 0
// does not prove that the key exists.
int count(const QJsonObject &summary, const char *group, const char *key)
{
    return summary.value(QLatin1String(group)).toObject().value(QLatin1String(key)).toInt();
}

}

// Lets QTest keep the mode in a data column and fetch it again. The macro has to stand at global
// scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(StandInHub::Mode)

class TestSimulatorLoopback : public QObject
{
    Q_OBJECT
private slots:
    void againstStandIn_data();
    void againstStandIn();
};

void TestSimulatorLoopback::againstStandIn_data()
{
    QTest::addColumn<StandInHub::Mode>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("findingKind"); // the kind every finding has; empty: none
    QTest::addColumn<QString>("failedCheck");
    QTest::addColumn<double>("dropEvery"); // seconds between random drops; 0: none
    QTest::newRow("faithful hub passes") << StandInHub::Mode::Faithful << 0 << QString() << QString() << 0.0;
    // Records written into a dropped link and forwards to a dropped client are not judged.
    QTest::newRow("faithful hub is not blamed for drops")
        << StandInHub::Mode::Faithful << 0 << QString() << QString() << 0.25;
    // The run must end with exit code 1, each finding must be of kind "missing", and the first
    // failed check must be the one about forwarding.
    QTest::newRow("hub that forwards nothing") << StandInHub::Mode::Silent << 1 << QStringLiteral("missing")
                                               << QStringLiteral("forwarding findings") << 0.0;
    QTest::newRow("hub that forwards every record") << StandInHub::Mode::ForwardsEverything << 1
                                                    << QStringLiteral("unexpected")
                                                    << QStringLiteral("forwarding findings") << 0.0;
    // Rejected records fail the run through a check of their own. The empty kind says that no
    // forwarding finding may come on top.
    QTest::newRow("hub that rejects records") << StandInHub::Mode::Rejects << 1 << QString()
                                              << QStringLiteral("rejected") << 0.0;
    QTest::newRow("hub that rejects every second record")
        << StandInHub::Mode::RejectsEverySecond << 1 << QString() << QStringLiteral("rejected") << 0.0;
}

void TestSimulatorLoopback::againstStandIn()
{
    QFETCH(StandInHub::Mode, mode);
    QFETCH(int, exitCode);
    QFETCH(QString, findingKind);
    QFETCH(QString, failedCheck);
    QFETCH(double, dropEvery);

    SimOptions options;
    options.servers = 3;
    options.clients = 2;
    options.serverPort = FreePorts::freePorts(options.servers);
    options.outputPort = FreePorts::freePorts(options.clients);
    // A first port of 0 means that no free range was found, and the run could not start.
    QVERIFY(options.serverPort != 0 && options.outputPort != 0);
    // A rate of 8 calls a second for 1 second gives the 8 calls checked below.
    options.rate = 8;
    options.duration = 1;
    options.jitter = 20;
    // Half of the R records are dropped, so that some C records have to be forwarded and others
    // must not be. The fixed seed keeps these choices the same from run to run.
    options.dropR = 0.5;
    options.unpaired = 0.2;
    options.duplicates = 0.1;
    options.noPair1 = {1};
    options.seed = 4242;
    options.startWait = 20;
    options.disconnectEvery = dropEvery;
    // The two ranges are asked for one after the other before either is in use, so they could
    // overlap. This makes sure that one ends before the other starts.
    QVERIFY(options.serverPort + options.servers <= options.outputPort
            || options.outputPort + options.clients <= options.serverPort);

    Simulator simulator(options);
    QString error;
    // The simulator starts first, so its server ports can be open when the hub's links connect; a
    // link that comes too early tries again.
    QVERIFY2(simulator.start(&error), qPrintable(error));
    StandInHub hub(mode, options);
    QSignalSpy finished(&simulator, &Simulator::finished);
    // wait() runs the event loop in which the simulator and the hub talk, for at most a minute.
    QVERIFY(finished.wait(60000));
    const QJsonObject summary = simulator.summary();

    QCOMPARE(finished.first().first().toInt(), exitCode);
    const int calls = summary.value(QStringLiteral("calls")).toInt();
    QCOMPARE(calls, 8);
    // Each call plans a T, a C and an R, so 8 calls plan 24 records, counting those that are later
    // dropped on purpose.
    QCOMPARE(count(summary, "records", "planned"), 3 * calls);
    const int written = count(summary, "records", "written");
    const int acknowledged = count(summary, "records", "acknowledged");
    // Each acknowledgement gives one round-trip time; a reject must not be timed as one.
    QCOMPARE(count(summary, "ackRoundTripMs", "count"), acknowledged);
    // Random drops lose records and replies at moments that differ between runs, so here it is
    // only checked that drops happened and that some records still got through.
    if (dropEvery > 0) {
        QVERIFY(summary.value(QStringLiteral("randomDrops")).toInt() > 0);
        QVERIFY(acknowledged > 0);
    } else if (mode == StandInHub::Mode::Rejects) {
        // At worst the R of each call is dropped, which leaves T and C: at least 16 records for 8
        // calls.
        QVERIFY(written >= 2 * calls);
        QCOMPARE(count(summary, "records", "rejected"), written);
    } else if (mode == StandInHub::Mode::RejectsEverySecond) {
        // Rejects are counted apart from acknowledgements, each reply where it belongs.
        const int rejected = count(summary, "records", "rejected");
        QVERIFY(rejected > 0);
        // Compares the simulator's count with the hub's own, so a reject booked as an
        // acknowledgement shows up even where the totals agree.
        QCOMPARE(rejected, hub.recordRejects());
        QCOMPARE(acknowledged + rejected, written);
        QCOMPARE(count(summary, "records", "unanswered"), 0);
        QCOMPARE(summary.value(QStringLiteral("rejects")).toInt(), rejected);
        // The rejects of the single servers must add up to the total, which catches a reply booked
        // to no server or to two.
        int byServer = 0;
        for (const QJsonValue &server : summary.value(QStringLiteral("servers")).toArray())
            byServer += server.toObject().value(QStringLiteral("rejects")).toInt();
        QCOMPARE(byServer, rejected);
        const QString text = SimSummary::text(summary);
        QVERIFY2(text.contains(QStringLiteral("Acknowledgements: %1 acknowledged, %2 rejected, 0 unanswered\n")
                                   .arg(acknowledged)
                                   .arg(rejected)),
            qPrintable(text));
        // One arg() call fills both places marked %1, since QString::arg replaces each occurrence
        // of the lowest marker.
        QVERIFY2(text.contains(QStringLiteral("Rejects: %1 (%1 records, 0 heartbeats)\n").arg(rejected)), qPrintable(text));
    } else {
        QVERIFY(written >= 2 * calls);
        QCOMPARE(acknowledged, written);
        // Without a forward that had to arrive, a passing run would say nothing about forwarding.
        QVERIFY(count(summary, "forwarding", "mustArrive") > 0);
    }
    // Each client answered the greeting heartbeat of its connection (a dropped
    // connection may lose its greeting or the answer).
    int answered = 0;
    for (const QJsonValue &value : summary.value(QStringLiteral("clients")).toArray()) {
        const QJsonObject client = value.toObject();
        const int heartbeats = client.value(QStringLiteral("heartbeatsAnswered")).toInt();
        const int connections = client.value(QStringLiteral("connections")).toInt();
        QVERIFY(heartbeats >= 1);
        // A drop can cut a connection before its greeting is answered, so there may be fewer
        // answers than connections, but not more.
        if (dropEvery > 0)
            QVERIFY(heartbeats <= connections);
        else
            QCOMPARE(heartbeats, connections);
        answered += heartbeats;
    }
    // An answer the client wrote can be lost with its connection, so after drops the hub may have
    // seen fewer than the clients sent.
    if (dropEvery > 0)
        QVERIFY(hub.clientAcks() <= answered);
    else
        QCOMPARE(hub.clientAcks(), answered);

    const QJsonArray findings = summary.value(QStringLiteral("findings")).toArray();
    // True on both sides or on neither: findings must exist exactly where the row names a kind.
    QCOMPARE(findings.isEmpty(), findingKind.isEmpty());
    for (const QJsonValue &finding : findings)
        QCOMPARE(finding.toObject().value(QStringLiteral("kind")).toString(), findingKind);
    if (mode == StandInHub::Mode::Silent) {
        // Every delivery that was due is reported, a duplicate's two as one finding of two.
        int due = 0;
        // A missing duplicate is one finding with atLeast 2, so the sum is compared and not the
        // number of findings.
        for (const QJsonValue &finding : findings)
            due += finding.toObject().value(QStringLiteral("atLeast")).toInt();
        QCOMPARE(due, count(summary, "forwarding", "mustArrive"));
    }
    const QJsonArray failed = summary.value(QStringLiteral("failedChecks")).toArray();
    QCOMPARE(failed.isEmpty(), failedCheck.isEmpty());
    if (!failedCheck.isEmpty())
        QVERIFY(failed.first().toString().contains(failedCheck));
}

QTEST_GUILESS_MAIN(TestSimulatorLoopback)
#include "TestSimulatorLoopback.moc"
