// The hub's HTTP status endpoint on a started hub: a real configuration file,
// server links to the test's own listeners, an output client, and requests
// over loopback to an ephemeral port.

#include "app/LoopbackHub.h"
#include "status/HttpProbe.h"
#include "status/MetricsRegistry.h"
#include "status/StatusCounters.h"
#include "status/StatusFacts.h"
#include "status/StatusServer.h"
#include "util/SmtpRecorder.h"
#include "util/FreePorts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

namespace {

// Links appear in the order init adds them, so Alpha is index 0 and Bravo index 1 in the socket
// array and in the status document's lists. Tests address them by these positions, so a new server
// row must be added after these two.
const QString Alpha = QStringLiteral("ALPHA");
const QString Bravo = QStringLiteral("BRAVO");
const QString Out = QStringLiteral("OUT01");
// What the records carry: none of it may leave the hub through the endpoint.
const QByteArray CallerName = "CALLER-SECRET-7731";
const QByteArray JobRef = "JOB-SECRET-42";

// The flags fill the sixth field, with the record's letter first: "CYN" is a C, "TYN" a T. Every
// record made here carries the same JobRef, so a C and a T from it belong to one job. The frame
// bytes are not included; tests that write to a peer directly add 0x02 and 0x03 themselves.
QByteArray record(const char *flags)
{
    // Counted from zero, the caller's number is field 6 and its name field 7. The store test below
    // relies on that position when it changes the type of column Field07.
    return "1|SIM|c1|10:00:00|ALPHA|" + QByteArray(flags) + "|0412000111|" + CallerName + '|' + JobRef + "|END";
}

// A metric's value of one label set, as the text shows it; NaN when missing.
double metric(const QByteArray &text, const QString &sample)
{
    // The sample is matched from the start of the line with its labels and the blank after it. A
    // name that is only the beginning of a longer one therefore does not match, and neither do
    // comment lines, which start with a hash sign.
    for (const QByteArray &line : text.split('\n')) {
        const QString l = QString::fromUtf8(line);
        if (l.startsWith(sample + QLatin1Char(' ')))
            return l.mid(sample.size() + 1).toDouble();
    }
    // NaN is unequal to every number, so a missing series fails a comparison with 0.0 instead of
    // passing as an idle counter. QCOMPARE takes two NaN values as equal, which lets a test demand
    // that a series is absent.
    return qQNaN();
}

// An operator interface that asks the endpoint for its health while a
// start-up stage shows its text (the loop runs then).
class ProbingOperator final : public OperatorInterface
{
public:
    void message(const QString &) override { }
    bool confirm(const QString &) override { return true; }
    void setHourglass(bool) override { }
    void showLoadInfo(const QString &text, bool visible) override
    {
        // The request goes out from inside startUp, at the one stage whose text matches. The
        // exchange waits by running the event loop, which lets the hub answer meanwhile. A status
        // of 0 means that no reply has been read yet, so once one has been, later calls leave it
        // alone.
        if (visible && port != 0 && text == QStringLiteral("Looking for PacketID") && health.status == 0)
            health = httpExchange(port, "GET", "/healthz");
    }
    void processEvents() override { QCoreApplication::processEvents(); }

    // Must be set before startUp; at 0 the operator asks nothing.
    quint16 port = 0;
    HttpReply health;
};

}

// Each test, and each data row, gets a new fixture from init and drops it in cleanup. Init only
// writes the configuration; the test may still change keys and rows and then calls start, because
// the hub is built from those files. Requests run the event loop while they wait, so the hub,
// living in the same process, can answer them.
class TestStatusEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readinessFollowsTheLinks();
    void unhealthyWhileStarting();
    void answersEachRequest_data();
    void answersEachRequest();
    void metricsAreValidAndMove();
    void statusDocumentAndPageShowTheLinks();
    void headlineNamesWhatIsDegraded();
    void noRecordTextInAnyResponse();
    void emailAndShellAreCounted_data();
    void emailAndShellAreCounted();
    void portInUseLeavesTheHubRunning();
    void portZeroSwitchesTheEndpointOff();
    void systemLinesLoseTheirDetail_data();
    void systemLinesLoseTheirDetail();
    void sameNameTwiceGivesTwoSeries();
    void labelValuesAreEscaped_data();
    void labelValuesAreEscaped();
    void histogramP99_data();
    void histogramP99();
    void fullArrayOfEachSize_data();
    void fullArrayOfEachSize();
    void storeFailureServedWithItsCode();
    void clientBytesServedAsDataReceived_data();
    void clientBytesServedAsDataReceived();

private:
    // Starts the hub; links connect only when connect is true.
    bool start(bool connectLinks = true);
    void connectLinks();
    // Reads m_port at each call, so it follows the port when start had to pick another one.
    HttpReply get(const QByteArray &path) { return httpExchange(m_port, "GET", path); }
    // Seconds after the links connected.
    void at(int seconds) { f->clock.set(m_origin.addSecs(seconds)); }

    // Owns the configuration files, the test clock, the peers and the hub. Tests reach all of
    // these through it.
    std::unique_ptr<LoopbackHub> f;
    quint16 m_port = 0;
    // Set at the end of connectLinks, so at() has a meaning only after the links have been
    // connected. Times given to at() are offsets from here, however many ticks the connecting
    // took.
    QDateTime m_origin;
};

void TestStatusEndpoint::init()
{
    f = std::make_unique<LoopbackHub>();
    f->addServer(Alpha);
    f->addServer(Bravo);
    f->addOutput(Out, true);
    // The port is only picked here, not held. It can be taken before the hub listens, which start
    // allows for.
    m_port = FreePorts::freePort();
    f->setKey(QStringLiteral("StatusPort"), QString::number(m_port));
}

void TestStatusEndpoint::cleanup()
{
    f.reset();
}

// Builds and starts the hub, and returns true only when its status endpoint is listening. False
// means that start-up failed or that there is no endpoint; in the second case the last hub is left
// running, and the test for port 0 relies on that.
bool TestStatusEndpoint::start(bool links)
{
    for (int attempt = 1;; ++attempt) {
        f->hub = std::make_unique<Hub>(f->clock, f->operatorInterface, f->files.directory());
        if (!f->hub->startUp())
            return false;
        // A hub without an endpoint still starts up successfully, so the result of startUp alone
        // does not show that the port was obtained.
        if (f->hub->parts().statusServer)
            break;
        // The port was free when picked, but another test's connection may take
        // it before the hub listens: a refused port is picked again.
        if (attempt == 3 || f->systemLines().filter(QStringLiteral("cannot listen")).isEmpty())
            return false;
        // The refused hub is destroyed before the key changes and the next one is built on the
        // same directory. There are three tries in all; the third refusal returns false above.
        f->hub.reset();
        m_port = FreePorts::freePort();
        f->setKey(QStringLiteral("StatusPort"), QString::number(m_port));
    }
    if (links)
        connectLinks();
    return true;
}

// Drives the hub's own connecting by moving the test clock and calling the system tick, then waits
// for the far ends and connects the output client. It can be called later than start, as the
// readiness test does to see the state before and after.
void TestStatusEndpoint::connectLinks()
{
    SocketArray &sockets = f->hub->parts().serverSockets.wskServers();
    const auto connected = [&] {
        for (int i = 0; i < f->hub->parts().serverLinks.servedCount(); ++i)
            if (f->hub->parts().serverLinks.at(i).LinkState != ServerLinkState::Connected)
                return false;
        return true;
    };
    // At least one tick is always made, then more until every link is connected, up to 20. Each
    // advances the hub's clock by one second, while the wait inside runs on real time and ends
    // early once the first link's socket is no longer connecting.
    for (int k = 0; k < 20 && (k == 0 || !connected()); ++k) {
        f->clock.advanceSeconds(1);
        f->hub->parts().timers.systemTick();
        static_cast<void>(QTest::qWaitFor(
            [&] { return connected() || sockets.at(0).state() != HubSocket::SocketState::Connecting; }, 2000));
    }
    QVERIFY(connected());
    // The hub can see a link as connected before the listener on the other side has accepted it.
    // Tests use the peer's last connection straight away, so both sides must be ready.
    for (int i = 0; i < f->hub->parts().serverLinks.servedCount(); ++i)
        QVERIFY(f->peer(f->hub->parts().serverLinks.at(i).Description).waitForClients(1));
    QVERIFY(f->connectOutput(Out));
    // Taken last, so that second 0 comes after all the ticks spent on connecting.
    m_origin = f->clock.now();
}

void TestStatusEndpoint::readinessFollowsTheLinks()
{
    // No system tick has run at this point, which is why the links are still unconnected.
    QVERIFY(start(false));
    // Start may have moved to another port, so this also proves that m_port names the endpoint in
    // use.
    QCOMPARE(f->hub->parts().statusServer->port(), m_port);
    // Started, but no link connected and the output port not yet open.
    HttpReply ready = get("/readyz");
    QCOMPARE(ready.status, 503);
    QVERIFY2(ready.body.contains("no server link is connected"), ready.body.constData());
    QVERIFY2(ready.body.contains("output OUT01 is not listening"), ready.body.constData());
    QCOMPARE(get("/healthz").status, 200);
    QCOMPARE(get("/healthz").body, QByteArray("ok\n"));

    connectLinks();
    ready = get("/readyz");
    QCOMPARE(ready.status, 200);
    QCOMPARE(ready.body, QByteArray("ok\n"));

    // A lost link leaves the other: still ready; both lost: not.
    f->peer(Alpha).last()->close();
    // The close reaches the hub through the event loop. Asking for readiness before the socket
    // shows Closed could still get the answer for the old state.
    QTRY_COMPARE(f->hub->parts().serverSockets.wskServers().at(0).state(), HubSocket::SocketState::Closed);
    QCOMPARE(get("/readyz").status, 200);
    f->peer(Bravo).last()->close();
    QTRY_COMPARE(f->hub->parts().serverSockets.wskServers().at(1).state(), HubSocket::SocketState::Closed);
    QCOMPARE(get("/readyz").status, 503);

    // The log file gone from under the hub: not healthy.
    QVERIFY(QFile::remove(f->hub->parts().logs.logFile().fileFullPath()));
    // Health is worked out when asked: the file was removed a moment ago, no tick has run since,
    // and the answer has already changed.
    const HttpReply health = get("/healthz");
    QCOMPARE(health.status, 503);
    QVERIFY2(health.body.contains("log file cannot be written"), health.body.constData());
}

void TestStatusEndpoint::unhealthyWhileStarting()
{
    // The hub is built by hand here because start always passes the fixture's operator interface.
    // The probing one is a local object and is gone before cleanup runs, so the test has to end
    // the hub itself.
    ProbingOperator probing;
    probing.port = m_port;
    f->hub = std::make_unique<Hub>(f->clock, probing, f->files.directory());
    QVERIFY(f->hub->startUp());
    // Read after startUp, but filled during it. A status of 0 here would mean that the stage text
    // never appeared or that no reply came.
    QCOMPARE(probing.health.status, 503);
    QCOMPARE(probing.health.body, QByteArray("starting\n"));
    QCOMPARE(get("/healthz").status, 200);
    // The hub goes before the operator interface it uses.
    f->hub->closeIgnoringEmail(QStringLiteral("System: The test is over."));
    f->hub.reset();
}

// Each row gives a request and the answer it must get. The error answers are plain text whichever
// path was asked for, and a HEAD row expects the same content type as the GET of its path.
void TestStatusEndpoint::answersEachRequest_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    const QByteArray text = "text/plain; charset=utf-8";
    QTest::newRow("page") << QByteArray("GET") << QByteArray("/") << QByteArray() << 200
                          << QByteArray("text/html; charset=utf-8");
    QTest::newRow("metrics") << QByteArray("GET") << QByteArray("/metrics") << QByteArray() << 200
                             << QByteArray("text/plain; version=0.0.4; charset=utf-8");
    QTest::newRow("healthz") << QByteArray("GET") << QByteArray("/healthz") << QByteArray() << 200 << text;
    QTest::newRow("readyz") << QByteArray("GET") << QByteArray("/readyz") << QByteArray() << 200 << text;
    QTest::newRow("status") << QByteArray("GET") << QByteArray("/status") << QByteArray() << 200
                            << QByteArray("application/json");
    // The query must not take part in choosing the page: "/status?x=1" is answered as "/status",
    // while "/status/1" further down is a different path and gets 404.
    QTest::newRow("status with a query") << QByteArray("GET") << QByteArray("/status?x=1") << QByteArray() << 200
                                         << QByteArray("application/json");
    QTest::newRow("HEAD of metrics") << QByteArray("HEAD") << QByteArray("/metrics") << QByteArray() << 200
                                     << QByteArray("text/plain; version=0.0.4; charset=utf-8");
    QTest::newRow("HEAD of the page") << QByteArray("HEAD") << QByteArray("/") << QByteArray() << 200
                                      << QByteArray("text/html; charset=utf-8");
    // This request has a body too, yet the answer is 405 and not 413: the method is judged ahead
    // of the body. The PUT row shows the same on another path.
    QTest::newRow("POST") << QByteArray("POST") << QByteArray("/status") << QByteArray("a=1") << 405 << text;
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("/") << QByteArray("x") << 405 << text;
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/metrics") << QByteArray() << 405 << text;
    QTest::newRow("OPTIONS") << QByteArray("OPTIONS") << QByteArray("/") << QByteArray() << 405 << text;
    QTest::newRow("unknown path") << QByteArray("GET") << QByteArray("/admin") << QByteArray() << 404 << text;
    QTest::newRow("path below a known one")
        << QByteArray("GET") << QByteArray("/status/1") << QByteArray() << 404 << text;
    QTest::newRow("GET with a body") << QByteArray("GET") << QByteArray("/status") << QByteArray("hello") << 413
                                     << text;
    // The smallest body there is. With an empty one the helper sends no Content-Length at all, so
    // these two rows mark both sides of the limit between 200 and 413.
    QTest::newRow("GET with a one-byte body")
        << QByteArray("GET") << QByteArray("/status") << QByteArray("x") << 413 << text;
}

void TestStatusEndpoint::answersEachRequest()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QVERIFY(start());

    const HttpReply reply = httpExchange(m_port, method, path, body);
    // Complete means that the header ended and the body reached its announced length in time. On
    // failure the raw bytes are printed, since they show where the reply stopped.
    QVERIFY2(reply.complete, reply.raw.constData());
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.headers.value("content-type"), contentType);
    // Expected on error answers as well as on pages, so these checks stand outside the conditions
    // below.
    QCOMPARE(reply.headers.value("cache-control"), QByteArray("no-store"));
    QCOMPARE(reply.headers.value("x-content-type-options"), QByteArray("nosniff"));
    // HTTP requires a 405 answer to name the methods that are allowed.
    if (status == 405)
        QCOMPARE(reply.headers.value("allow"), QByteArray("GET, HEAD"));
    if (method == "HEAD") {
        QVERIFY(reply.body.isEmpty());
        // A HEAD answer announces the length the GET would have while sending no body. A length of
        // 0 would show that the page was never built.
        QVERIFY(reply.headers.value("content-length").toInt() > 0);
    } else {
        // The exchange already ends when the body is at least as long as announced, so only this
        // equality catches surplus bytes after it.
        QCOMPARE(reply.body.size(), reply.headers.value("content-length").toLongLong());
    }
    // True for both the GET and the HEAD of the page, as the policy is a header. The PUT on the
    // same path is kept out by its status.
    if (path == "/" && status == 200) {
        // The page runs only its own script and fetches nothing from elsewhere.
        const QByteArray policy = reply.headers.value("content-security-policy");
        QVERIFY2(policy.contains("default-src 'none'") && policy.contains("script-src 'sha256-"), policy.constData());
        // No other site's page may show it in a frame and lead the operator's clicks.
        QVERIFY2(policy.contains("frame-ancestors 'none'"), policy.constData());
        if (method == "GET") {
            QVERIFY(!reply.body.contains("http://")
                || reply.body.count("http://") == reply.body.count("http://www.w3.org/2000/svg"));
            QVERIFY(!reply.body.contains("https://"));
            QVERIFY(!reply.body.contains("<link"));
            QVERIFY(!reply.body.contains("src="));
        }
    }
    // The endpoint changes nothing: the hub runs on.
    QCOMPARE(f->hub->state(), Hub::State::Running);
}

// Takes three snapshots of the metrics: before traffic, after one job has run its course, and
// after a link was lost. Each is checked for its values, then all three for their format if
// promtool is installed.
void TestStatusEndpoint::metricsAreValidAndMove()
{
    QVERIFY(start());
    const QByteArray before = get("/metrics").body;
    // The series must already be there with 0 before the first record. A missing one would read as
    // NaN and fail.
    QCOMPARE(metric(before, QStringLiteral("zenthub_server_link_records_received_total{link=\"ALPHA\"}")), 0.0);
    QCOMPARE(metric(before, QStringLiteral("zenthub_server_link_connects_total{link=\"ALPHA\"}")), 1.0);
    QCOMPARE(metric(before, QStringLiteral("zenthub_server_link_state{link=\"ALPHA\"}")), 7.0);
    QCOMPARE(metric(before, QStringLiteral("zenthub_output_clients_connected{output=\"OUT01\"}")), 1.0);
    QCOMPARE(metric(before, QStringLiteral("zenthub_array_capacity")), 1000.0);

    // A paired C whose R never comes is forwarded after NoPair1 (2 s); a heartbeat is answered too.
    at(0);
    QVERIFY(f->deliver(Alpha, record("CYN")));
    QVERIFY(f->deliver(Alpha, "H"));
    f->peer(Bravo).send("\x02"
                        "Q\x03"); // three characters, not a heartbeat: rejected
    // Waits for the hub's answer on Bravo, so that the reject has been handled before the clock
    // moves on and the counters are read.
    QVERIFY(f->peer(Bravo).waitForReceived(3));
    // One second past NoPair1, so the next rules tick finds the C due and forwards it without its
    // R.
    at(3);
    f->rulesTick();
    QTRY_VERIFY(!f->clients.at(Out)->records().isEmpty());
    // NoPair2 seconds after the forward, the next tick releases the job. That is why one release
    // is counted and nothing is left waiting below.
    at(3 + LoopbackHub::NoPair2);
    f->rulesTick();

    const QByteArray after = get("/metrics").body;
    QCOMPARE(metric(after, QStringLiteral("zenthub_server_link_records_received_total{link=\"ALPHA\"}")), 1.0);
    // One acknowledgement for the record and one for the heartbeat, while only the first counts as
    // a record received.
    QCOMPARE(metric(after, QStringLiteral("zenthub_server_link_acknowledgements_total{link=\"ALPHA\"}")), 2.0);
    QCOMPARE(metric(after, QStringLiteral("zenthub_server_link_heartbeats_total{link=\"ALPHA\"}")), 1.0);
    QCOMPARE(metric(after, QStringLiteral("zenthub_server_link_rejects_total{link=\"BRAVO\"}")), 1.0);
    QCOMPARE(metric(after, QStringLiteral("zenthub_output_packets_sent_total{output=\"OUT01\"}")), 1.0);
    QCOMPARE(metric(after, QStringLiteral("zenthub_releases_total")), 1.0);
    QCOMPARE(metric(after, QStringLiteral("zenthub_forwards_total")), 1.0);
    QCOMPARE(metric(after, QStringLiteral("zenthub_array_waiting")), 0.0);
    QCOMPARE(metric(after, QStringLiteral("zenthub_arrival_handling_seconds_count")), 2.0);
    // Buckets are cumulative in this format, so the one without an upper limit must equal the
    // count above it.
    QCOMPARE(metric(after, QStringLiteral("zenthub_arrival_handling_seconds_bucket{le=\"+Inf\"}")), 2.0);
    // The job had no T and no R: its notifications are counted by number.
    QVERIFY2(after.contains("zenthub_notifications_total{number="), after.constData());
    QVERIFY(metric(after, QStringLiteral("process_resident_memory_bytes")) > 0);
    QVERIFY(metric(after, QStringLiteral("process_start_time_seconds")) > 0);

    // Losing a link counts a loss and an error event.
    f->peer(Bravo).last()->close();
    QTRY_COMPARE(f->hub->parts().serverSockets.wskServers().at(1).state(), HubSocket::SocketState::Closed);
    const QByteArray lost = get("/metrics").body;
    QCOMPARE(metric(lost, QStringLiteral("zenthub_server_link_losses_total{link=\"BRAVO\"}")), 1.0);
    QCOMPARE(metric(lost, QStringLiteral("zenthub_server_link_connected{link=\"BRAVO\"}")), 0.0);

    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // The skip comes after the value checks, so those still count on a machine without the tool.
    if (promtool.isEmpty())
        QSKIP("promtool (Debian package prometheus) is not installed: scripts/install-deps.sh installs it");
    for (const QByteArray &text : { before, after, lost }) {
        QProcess check;
        // Remarks may arrive on either channel; merging them lets the empty-output check below see
        // both.
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(promtool, { QStringLiteral("check"), QStringLiteral("metrics") });
        QVERIFY(check.waitForStarted());
        check.write(text);
        // The tool reads its standard input to the end. Without closing the channel it would go on
        // waiting until the timeout.
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        const QByteArray said = check.readAll();
        QVERIFY2(check.exitCode() == 0, said.constData());
        QVERIFY2(said.trimmed().isEmpty(), said.constData()); // not even a lint remark
    }
}

void TestStatusEndpoint::statusDocumentAndPageShowTheLinks()
{
    QVERIFY(start());
    at(0);
    QVERIFY(f->deliver(Alpha, record("CYN")));
    const HttpReply reply = get("/status");
    QJsonParseError error;
    const QJsonObject doc = QJsonDocument::fromJson(reply.body, &error).object();
    // A reply that is not JSON gives an empty object, whose fields would all fail with misleading
    // messages. Checking the parse first names the real cause.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(!doc.value(QStringLiteral("version")).toString().isEmpty());
    QVERIFY(!doc.value(QStringLiteral("startTime")).toString().isEmpty());
    const QJsonArray links = doc.value(QStringLiteral("serverLinks")).toArray();
    QCOMPARE(links.size(), 2);
    QCOMPARE(links[0].toObject().value(QStringLiteral("name")).toString(), Alpha);
    QCOMPARE(links[0].toObject().value(QStringLiteral("socketStateName")).toString(), QStringLiteral("Connected"));
    QCOMPARE(links[0].toObject().value(QStringLiteral("records")).toInt(), 1);
    // The grid names the record's job; the document says only that one came, in the grid's green.
    QCOMPARE(links[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("Record received"));
    QCOMPARE(links[0].toObject().value(QStringLiteral("colour")).toString(), QStringLiteral("#008000"));
    QCOMPARE(links[1].toObject().value(QStringLiteral("name")).toString(), Bravo);
    const QJsonArray outputs = doc.value(QStringLiteral("outputs")).toArray();
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(outputs[0].toObject().value(QStringLiteral("name")).toString(), Out);
    QCOMPARE(outputs[0].toObject().value(QStringLiteral("connected")).toBool(), true);
    // The clock stands at second 0 and no rules tick has run, so the C just delivered is still
    // waiting.
    QCOMPARE(doc.value(QStringLiteral("array")).toObject().value(QStringLiteral("waiting")).toInt(), 1);
    QVERIFY(doc.value(QStringLiteral("store")).isObject());
    QVERIFY(doc.value(QStringLiteral("email")).isObject());
    QVERIFY(doc.value(QStringLiteral("shell")).isObject());
    const QJsonArray lines = doc.value(QStringLiteral("systemLines")).toArray();
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.size() <= StatusCounters::SystemLines);
    // The start-up line is one among others and its place in the list is not fixed, so the whole
    // list is searched. It holds the port actually used, which ties the line to this hub.
    bool endpointLine = false;
    for (const QJsonValue &line : lines)
        endpointLine = endpointLine
            || line.toObject().value(QStringLiteral("text")).toString()
                == QStringLiteral("System: Status endpoint on http://127.0.0.1:%1/").arg(m_port);
    QVERIFY(endpointLine);

    // History: one point per 10 s of system ticks.
    for (int s = 1; s <= 21; ++s) {
        at(s);
        f->hub->parts().timers.systemTick();
    }
    const QJsonObject later = QJsonDocument::fromJson(get("/status").body).object();
    // The 21 ticks, one second apart, cover two full periods of 10 s and not a third, so two
    // points are expected.
    QCOMPARE(later.value(QStringLiteral("history")).toArray().size(), 2);
}

// What the page's headline names, beside /readyz, which keeps its meaning.
void TestStatusEndpoint::headlineNamesWhatIsDegraded()
{
    // A second output whose port another program holds, a store whose file
    // is missing, and a mail server that refuses connections.
    QTcpServer holder;
    // Port 0 lets the system choose a free port. The holder has to live until the end of the test,
    // or the output could get its port after all.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    f->addOutput(QStringLiteral("OUT02"), true);
    QVERIFY(f->files.exec(QStringLiteral("UPDATE HubOutput SET Port = ? WHERE Description = 'OUT02'"),
        { QString::number(holder.serverPort()) }));
    // The output must ask for the same address the holder listens on, so that the two really
    // collide.
    f->setKey(QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1"));
    f->useSqliteStore(false);
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const int closedPort = probe.serverPort();
    // Closing the listener leaves a port number on which nobody answers, so the hub's connection
    // to it is refused at once instead of timing out.
    probe.close();
    f->useMailServer(closedPort);
    QVERIFY(start());
    const auto status = [this] { return QJsonDocument::fromJson(get("/status").body).object(); };
    // Asks the endpoint anew at each call, as linkState below does, so every check sees the state
    // of that moment.
    const auto degraded = [&] {
        QStringList parts;
        for (const QJsonValue &part : status().value(QStringLiteral("degraded")).toArray())
            parts << part.toString();
        return parts;
    };
    const auto linkState = [&](const char *list, int i) {
        const QJsonObject row = status().value(QLatin1String(list)).toArray().at(i).toObject();
        return row.value(QStringLiteral("linkState")).toString();
    };
    // Compared as a whole list, so order counts and nothing else may appear. The mail server is
    // already unreachable, but no message has been tried, so e-mail is not named yet.
    QCOMPARE(degraded(),
        (QStringList { QStringLiteral("output OUT02 not listening"), QStringLiteral("store not connected") }));
    QCOMPARE(linkState("serverLinks", 0), QStringLiteral("connected"));
    QCOMPARE(linkState("outputs", 1), QStringLiteral("failed"));
    QCOMPARE(linkState("outputs", 0), QStringLiteral("connected"));

    // Taken before the message is queued. The test does not move the clock until the failure is
    // seen, so the headline must name this same minute.
    const QString since = f->clock.now().toString(QStringLiteral("HH:mm"));
    f->hub->parts().email.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    QTRY_VERIFY_WITH_TIMEOUT(f->hub->parts().email.failingSince().isValid(), 15000);
    QVERIFY2(degraded().contains(QStringLiteral("e-mail failing since ") + since), qPrintable(degraded().join(u'|')));
    const QJsonObject email = status().value(QStringLiteral("email")).toObject();
    QVERIFY(!email.value(QStringLiteral("failingSince")).toString().isEmpty());

    f->peer(Alpha).last()->close();
    QTRY_COMPARE(f->hub->parts().serverSockets.wskServers().at(0).state(), HubSocket::SocketState::Closed);
    // Checked with contains, unlike the first list, because the output, the store and the e-mail
    // are still named beside it.
    QVERIFY2(degraded().contains(QStringLiteral("1 of 2 server links down")), qPrintable(degraded().join(u'|')));
    QCOMPARE(linkState("serverLinks", 0), QStringLiteral("failed"));
    QCOMPARE(linkState("serverLinks", 1), QStringLiteral("connected"));

    QVERIFY(QFile::remove(f->hub->parts().logs.logFile().fileFullPath()));
    QVERIFY(degraded().contains(QStringLiteral("log file not written")));

    // Readiness still counts only the outputs, a server link and health.
    const HttpReply ready = get("/readyz");
    // The refused output alone is enough for this. The store and the mail server are down as well,
    // but must not be given as reasons, and one live link keeps "server link" out of the text.
    QCOMPARE(ready.status, 503);
    QVERIFY2(ready.body.contains("output OUT02 is not listening"), ready.body.constData());
    QVERIFY(!ready.body.contains("mail"));
    QVERIFY(!ready.body.contains("store"));
    QVERIFY(!ready.body.contains("server link"));
}

void TestStatusEndpoint::noRecordTextInAnyResponse()
{
    // A store whose packet insert fails: the System list then shows the
    // statement with its bound values, the record's fields among them.
    QVERIFY(f->makeSqliteStore());
    QVERIFY(f->files.exec(QStringLiteral("DROP TABLE ZENT000Data"), {}, QStringLiteral("store.db")));
    // The replacement has the columns an insert needs, so the statement is accepted and fails only
    // on its values: a PacketID that is not negative breaks the CHECK. A missing table would fail
    // earlier, without the record's fields in question.
    QVERIFY(
        f->files.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER CHECK (PacketID < 0), StoreTime "
                                     "TEXT, SentTime TEXT, ProcessCode INTEGER, Field00 TEXT, Field01 TEXT, Field02 "
                                     "TEXT, Field03 TEXT, Field04 TEXT, Field05 TEXT, Field06 TEXT, Field07 TEXT, "
                                     "Field08 TEXT, Field09 TEXT)"),
            {}, QStringLiteral("store.db")));
    f->useSqliteStore(false);
    QVERIFY(start());
    at(0);
    QVERIFY(f->deliver(Alpha, record("CYN")));
    // A T of the same job on the other link, so that both links have handled a record when the
    // pages are read.
    QVERIFY(f->deliver(Bravo, record("TYN")));
    at(3);
    f->rulesTick();
    QTRY_VERIFY(!f->clients.at(Out)->records().isEmpty());
    at(3 + LoopbackHub::NoPair2);
    f->rulesTick();
    // This proves that the caller's name really is in the hub's own lines. Without it, the search
    // of the replies below could pass because there was nothing to hide.
    QVERIFY2(f->systemLines().join(QLatin1Char('\n')).contains(QString::fromLatin1(CallerName)),
        qPrintable(f->systemLines().join(QLatin1Char('\n'))));
    // The grids show the record too: the output the packet it sent.
    QVERIFY(f->hub->parts().linkStatus.outputStatus().text(1, 2).contains(QString::fromLatin1(CallerName)));
    for (const char *path : { "/", "/metrics", "/healthz", "/readyz", "/status" }) {
        const HttpReply reply = get(QByteArray(path));
        QCOMPARE(reply.status, 200);
        // The raw reply is searched, headers included. The number is a literal here and must stay
        // the same as in record().
        for (const QByteArray &secret : { CallerName, JobRef, QByteArray("0412000111") })
            QVERIFY2(
                !reply.raw.contains(secret), qPrintable(QString::fromLatin1(QByteArray(path) + " shows " + secret)));
    }
    // The store's failure line is served with the store and the error's code.
    const QString served = QStringLiteral(" IMD: SQL Database Error ") + f->hub->parts().sqlStore.storeName()
        + QStringLiteral(": error code ");
    bool servedLine = false;
    for (const QJsonValue &line :
        QJsonDocument::fromJson(get("/status").body).object().value(QStringLiteral("systemLines")).toArray()) {
        const QString text = line.toObject().value(QStringLiteral("text")).toString();
        // The line must go on after the prefix, so an error with an empty code would fail. The
        // code itself is not fixed here; the PostgreSQL test checks an exact one.
        servedLine = servedLine || (text.startsWith(served) && text.size() > served.size());
    }
    QVERIFY(servedLine);
    const QByteArray metrics = get("/metrics").body;
    QCOMPARE(
        metric(metrics, QStringLiteral("zenthub_store_inserts_total{table=\"ZENT000Data\",result=\"failed\"}")), 1.0);
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_store_inserts_held")), 1.0);
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_error_events_total{number=\"602\"}")), 1.0);
}

// The two rows differ only in whether the program exists, so exactly one of the two shell counters
// moves in each.
void TestStatusEndpoint::emailAndShellAreCounted_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<double>("started");
    QTest::addColumn<double>("failed");
    QTest::newRow("program runs") << QStringLiteral("/bin/true") << 1.0 << 0.0;
    QTest::newRow("program missing") << QStringLiteral("/nonexistent/notify") << 0.0 << 1.0;
}

void TestStatusEndpoint::emailAndShellAreCounted()
{
    QFETCH(QString, command);
    QFETCH(double, started);
    QFETCH(double, failed);
    SmtpRecorder mail;
    QVERIFY2(mail.failure().isEmpty(), qPrintable(mail.failure()));
    // The link from init has no e-mail or shell options, so the fixture is replaced. The new one
    // starts from its own configuration, hence the output and the status port are set again; Bravo
    // is left out, and only one link has to connect.
    f = std::make_unique<LoopbackHub>();
    f->addServer(Alpha,
        { .store = QStringLiteral("N"), .emailEnabled = QStringLiteral("Y"), .shellEnabled = QStringLiteral("Y") });
    f->addOutput(Out, true);
    f->setKey(QStringLiteral("StatusPort"), QString::number(m_port));
    f->useMailServer(mail.port());
    f->setKey(QStringLiteral("NotifyShellCmd"), command);
    // The link's second notification within the window passes the shell's rate gate.
    f->setKey(QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("1"));
    QVERIFY(start());
    at(0);
    // J1 and J2 are separate jobs, so each gives its own notification and two messages are
    // expected.
    QVERIFY(f->deliver(Alpha, zentRecord("CYY", "J1")));
    QVERIFY(f->deliver(Alpha, zentRecord("CYY", "J2")));
    // The rules run once for every second up to one past NoPair2, as they would in use, instead of
    // one jump to the end.
    for (int s = 1; s <= LoopbackHub::NoPair2 + 1; ++s) {
        at(s);
        f->rulesTick();
    }
    QTRY_COMPARE_WITH_TIMEOUT(mail.messages().size(), 2, 20000);
    // The recorder can hold a message before the hub has seen the server's final reply, so the
    // counter may follow a little later than the messages.
    QTRY_COMPARE(metric(get("/metrics").body, QStringLiteral("zenthub_email_messages_sent_total")), 2.0);
    const QByteArray metrics = get("/metrics").body;
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_email_messages_lost_total")), 0.0);
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_email_queue_length")), 0.0);
    // Two notifications give only one command: with a threshold of 1 the first is held back by the
    // rate gate. Started and failed therefore add up to 1 in both rows.
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_shell_commands_started_total")), started);
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_shell_commands_failed_total")), failed);
    // An error number that has not occurred has no series at all, so the successful row expects
    // NaN and not 0.
    QCOMPARE(metric(metrics, QStringLiteral("zenthub_error_events_total{number=\"400\"}")), failed > 0 ? 1.0 : qQNaN());
}

void TestStatusEndpoint::portInUseLeavesTheHubRunning()
{
    QTcpServer squatter;
    // Taken before the hub starts. Start is not used in this test, because it would answer the
    // refusal by moving to another port.
    QVERIFY(squatter.listen(QHostAddress(QHostAddress::LocalHost), m_port));
    f->hub = std::make_unique<Hub>(f->clock, f->operatorInterface, f->files.directory());
    QVERIFY(f->hub->startUp());
    QVERIFY(!f->hub->parts().statusServer);
    QCOMPARE(f->hub->state(), Hub::State::Running);
    const QStringList lines = f->systemLines();
    const QString expected
        = QStringLiteral("System: The status endpoint cannot listen on address 127.0.0.1 port %1: ").arg(m_port);
    // Exactly one line: the refusal is reported, and reported once. The text after the port is the
    // system's own and is left out of the comparison.
    QCOMPARE(lines.filter(expected).size(), 1);
}

void TestStatusEndpoint::portZeroSwitchesTheEndpointOff()
{
    f->setKey(QStringLiteral("StatusPort"), QStringLiteral("0"));
    // Start returns false at its first attempt: there is no endpoint, and no line says that
    // listening failed, so it does not try another port.
    QVERIFY(!start(false));
    // Tells this false apart from a failed start-up, after which the hub would not be running.
    QVERIFY(f->hub && f->hub->state() == Hub::State::Running);
    QVERIFY(f->systemLines().filter(QStringLiteral("status endpoint"), Qt::CaseInsensitive).isEmpty());
}

// Each row pairs a line as the hub shows it with the same line as the endpoint may serve it. Text
// that can hold record data is cut off, and the part that names the event stays.
void TestStatusEndpoint::systemLinesLoseTheirDetail_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("served");
    QTest::newRow("plain") << QStringLiteral("System: Application has a request to be terminated.")
                           << QStringLiteral("System: Application has a request to be terminated.");
    // The first two lines, the place and the message, are kept; the third, with the packet and the
    // job, goes together with the line end before it.
    QTest::newRow("event with detail") << QStringLiteral("ProcessRules\r\n:  A rule pass failed.\r\n   packet 7 JOB-1")
                                       << QStringLiteral("ProcessRules\r\n:  A rule pass failed.");
    // The bound values in brackets are removed with the two blanks before them. The statement may
    // stay because it holds only question marks in their place.
    QTest::newRow("SQL values") << QStringLiteral(
        " IMD: SQL Error in string INSERT INTO t (a) VALUES (?)  [77, 'caller']")
                                << QStringLiteral(" IMD: SQL Error in string INSERT INTO t (a) VALUES (?)");
    // Without the copy the store gives, nothing of the database's text.
    QTest::newRow("store failure") << QStringLiteral(
        " IMD: SQL Database Error SQLite store a.db: invalid input syntax for type bigint: \"caller\"")
                                   << QStringLiteral(" IMD: SQL Database Error (the database's text is not shown)");
    // The same cut for another prefix and an error that quotes no value: the rule goes by the kind
    // of line, not by what the text happens to contain.
    QTest::newRow("columns not read") << QStringLiteral(" CSD: SQL Database Error no such table: ZENT000Data")
                                      << QStringLiteral(" CSD: SQL Database Error (the database's text is not shown)");
}

void TestStatusEndpoint::systemLinesLoseTheirDetail()
{
    QFETCH(QString, line);
    QFETCH(QString, served);
    // Calls the function directly; no hub is started for these rows.
    QCOMPARE(StatusFacts::servedSystemLine(line), served);
}

void TestStatusEndpoint::sameNameTwiceGivesTwoSeries()
{
    // Two series with the same name and labels are not allowed in one scrape, so one ALPHA keeps
    // the bare name and the other gets a suffix. BRAVO between them must stay untouched.
    f->addServer(Alpha); // a second row named ALPHA, after BRAVO
    QVERIFY(start(false));
    const QByteArray text = get("/metrics").body;
    QVERIFY2(text.contains("zenthub_server_link_state{link=\"ALPHA\"}"), text.constData());
    QVERIFY2(text.contains("zenthub_server_link_state{link=\"ALPHA [1]\"}"), text.constData());
    QVERIFY2(text.contains("zenthub_server_link_state{link=\"BRAVO\"}"), text.constData());
}

// The text format needs a backslash, a double quote and a line feed escaped inside a label value.
// The literals here are escaped once more for C++: the backslash row turns one backslash into two,
// and the last row turns a line feed into a backslash and the letter n.
void TestStatusEndpoint::labelValuesAreEscaped_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << QStringLiteral("Depot A") << QStringLiteral("Depot A");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << QStringLiteral("say \\\"hi\\\"");
    QTest::newRow("backslash") << QStringLiteral("C:\\ops") << QStringLiteral("C:\\\\ops");
    QTest::newRow("line end") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
}

void TestStatusEndpoint::labelValuesAreEscaped()
{
    QFETCH(QString, value);
    QFETCH(QString, escaped);
    QCOMPARE(MetricsRegistry::escapedLabelValue(value), escaped);
}

// The result is the upper bound, in seconds, of the bucket that holds the 99th percentile, not a
// measured time. One arrival of 10000 ns is 10 microseconds and gives 25e-6.
void TestStatusEndpoint::histogramP99_data()
{
    QTest::addColumn<QList<qint64>>("nanoseconds");
    QTest::addColumn<double>("p99");
    QTest::newRow("none") << QList<qint64> {} << 0.0;
    QTest::newRow("one fast") << QList<qint64> { 10000 } << 25e-6;
    // 100000 ns is exactly 100 microseconds and is reported as that, so a value equal to a bound
    // belongs to the bucket below it.
    QTest::newRow("on a bound") << QList<qint64> { 100000 } << 100e-6;
    QList<qint64> mostlyFast(99, 30000);
    mostlyFast.append(40000000);
    // 99 of the 100 values lie at 30 microseconds, which already covers 99 percent, so the one of
    // 40 ms does not show and the result is 50 microseconds.
    QTest::newRow("99 fast, 1 slow") << mostlyFast << 50e-6;
    QList<qint64> slowTail(98, 30000);
    slowTail << 40000000 << 40000000;
    // Now only 98 are fast. The 99th value in order is one of the two of 40 ms, so the result
    // jumps to the bound of 50 ms.
    QTest::newRow("98 fast, 2 slow") << slowTail << 50e-3;
    // 500 ms lies above every bound, so the last one, 100 ms, is returned. The figure then says
    // "at least this much".
    QTest::newRow("beyond the last bound") << QList<qint64> { 500000000 } << 100e-3;
}

void TestStatusEndpoint::histogramP99()
{
    QFETCH(QList<qint64>, nanoseconds);
    QFETCH(double, p99);
    ArrivalHistogram histogram;
    for (qint64 ns : nanoseconds)
        histogram.observe(ns);
    QCOMPARE(ArrivalHistogram::p99(histogram.buckets()), p99);
    // The index one past the last bound takes in the values beyond it as well, so the total must
    // equal the number of observations, also for the 500 ms row.
    QCOMPARE(histogram.cumulative(ArrivalHistogram::Bounds.size()), quint64(nanoseconds.size()));
}

void TestStatusEndpoint::fullArrayOfEachSize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("100") << 100;
    QTest::newRow("1000") << 1000;
    QTest::newRow("2000") << 2000;
}

void TestStatusEndpoint::fullArrayOfEachSize()
{
    QFETCH(int, size);
    // Set before start, since the hub takes the size of its array from the configuration; the slot
    // count below confirms that it did.
    f->setKey(QStringLiteral("NoPairSlots"), QString::number(size));
    QVERIFY(start());
    QCOMPARE(f->hub->parts().rules.noPairArray().slotCount(), size);
    at(0);
    // Records of jobs of their own, sent a hundred at a time, each acknowledged.
    Peer &alpha = f->peer(Alpha);
    // The inner loop advances the counter, so each pass sends the next batch: a size of 1000 makes
    // ten. Each job name is used once, so every record needs a slot of its own. The clock stays at
    // second 0 and no rules tick runs, so no slot becomes free meanwhile.
    for (int sent = 0; sent < size;) {
        QByteArray frames;
        const int batch = qMin(100, size - sent);
        for (int k = 0; k < batch; ++k, ++sent)
            frames += '\x02' + zentRecord("CNN", qPrintable(QStringLiteral("J%1").arg(sent))) + '\x03';
        alpha.send(frames);
        // The peer's received bytes add up over the batches, so the wait is for the
        // acknowledgements of everything sent so far: 200 of them after the second batch.
        QVERIFY(alpha.waitForReceived(qsizetype(sent) * AckBytes.size()));
    }
    QCOMPARE(alpha.received().count(AckBytes), size);
    // One more finds the array full: refused with a reject frame.
    alpha.send('\x02' + zentRecord("CNN", "ONE-TOO-MANY") + '\x03');
    // The reject is counted here with the length of an acknowledgement, on top of those already
    // received.
    QVERIFY(alpha.waitForReceived(qsizetype(size + 1) * AckBytes.size()));
    QCOMPARE(alpha.received().count(RejectBytes), 1);

    const HttpReply metrics = get("/metrics");
    QCOMPARE(metrics.status, 200);
    QCOMPARE(metric(metrics.body, QStringLiteral("zenthub_array_capacity")), double(size));
    QCOMPARE(metric(metrics.body, QStringLiteral("zenthub_array_waiting")), double(size));
    QCOMPARE(metric(metrics.body, QStringLiteral("zenthub_array_refused_records_total")), 1.0);
    QCOMPARE(metric(metrics.body, QStringLiteral("zenthub_server_link_rejects_total{link=\"ALPHA\"}")), 1.0);
    // The refused record is counted as received too, so this shows one more than the array holds,
    // while the reject counter shows the difference.
    QCOMPARE(metric(metrics.body, QStringLiteral("zenthub_server_link_records_received_total{link=\"ALPHA\"}")),
        double(size + 1));
    const QJsonObject array
        = QJsonDocument::fromJson(get("/status").body).object().value(QStringLiteral("array")).toObject();
    QCOMPARE(array.value(QStringLiteral("capacity")).toInt(), size);
    QCOMPARE(array.value(QStringLiteral("waiting")).toInt(), size);
    QCOMPARE(get("/").status, 200);
    QCOMPARE(f->hub->state(), Hub::State::Running);
}

// A column given a type, as the shipped schema allows: the database's error
// quotes the caller's name that would not go in.
void TestStatusEndpoint::storeFailureServedWithItsCode()
{
    // Declared before the hub starts and destroyed when the test returns, which is before cleanup.
    // That is the reason for the explicit reset at the end.
    ScratchPgDatabase pg(QStringLiteral("zenthub_status"));
    if (pg.host().isEmpty())
        QSKIP("No PostgreSQL server (ZENTHUB_PG_HOST, or the shared cluster ctest starts)");
    f->usePostgreSqlStore(pg.host(), pg.database());
    {
        // The block ends the probe before the hub starts, so the hub is the only one of the two
        // using the database during the test.
        StoreProbe probe(SqlEngine::PostgreSql, pg.host(), pg.database());
        // Field07 receives the caller's name, which is not a number, so the insert fails inside
        // the database. USING NULL gives any existing rows an empty value instead of converting
        // their text.
        QVERIFY(probe.exec(QStringLiteral("ALTER TABLE ZENT000Data ALTER COLUMN Field07 TYPE bigint USING NULL")));
    }
    QVERIFY(start());
    at(0);
    QVERIFY(f->deliver(Alpha, record("CYN")));
    at(3);
    f->rulesTick();
    QTRY_VERIFY(!f->clients.at(Out)->records().isEmpty());
    at(3 + LoopbackHub::NoPair2);
    f->rulesTick();
    const QString shown = f->systemLines().join(QLatin1Char('\n'));
    // Shows that the hub's own list does quote the caller's name, so its absence from the reply is
    // the endpoint's doing.
    QVERIFY2(shown.contains(QStringLiteral("invalid input syntax for type bigint: \"") + QString::fromLatin1(CallerName)),
        qPrintable(shown));

    const HttpReply status = get("/status");
    for (const QByteArray &secret : { CallerName, JobRef, QByteArray("0412000111") })
        QVERIFY2(!status.raw.contains(secret), secret.constData());
    QStringList served;
    for (const QJsonValue &line :
        QJsonDocument::fromJson(status.body).object().value(QStringLiteral("systemLines")).toArray())
        served.append(line.toObject().value(QStringLiteral("text")).toString());
    // 22P02 is PostgreSQL's code for text that is not valid for the column's type. The whole line
    // is compared, so nothing may follow the code.
    const QString expected = QStringLiteral(" IMD: SQL Database Error ") + f->hub->parts().sqlStore.storeName()
        + QStringLiteral(": error code 22P02");
    QVERIFY2(served.contains(expected), qPrintable(served.join(QLatin1Char('\n'))));
    // The statement is served without its values.
    QVERIFY2(!served.filter(QStringLiteral(" IMD: SQL Error in string INSERT INTO ZENT000Data")).isEmpty(),
        qPrintable(served.join(QLatin1Char('\n'))));
    // The hub goes before its database.
    f.reset();
}

// The third row begins with the word the grid uses for the hub's own sends. A status worked out
// from the grid's text could take the client's bytes for a send.
void TestStatusEndpoint::clientBytesServedAsDataReceived_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("a frame") << QByteArray("\x02" + CallerName + "\x03");
    QTest::newRow("no frame") << CallerName;
    QTest::newRow("a frame that reads as a send") << QByteArray("\x02Sending " + CallerName + "\x03");
}

void TestStatusEndpoint::clientBytesServedAsDataReceived()
{
    QFETCH(QByteArray, sent);
    QVERIFY(start());
    CellGridModel &grid = f->hub->parts().linkStatus.outputStatus();
    f->clients.at(Out)->send(sent);
    // The document is read only after the grid shows the bytes; before that the output still has
    // its earlier status.
    QTRY_VERIFY(grid.text(1, 2).contains(QString::fromLatin1(CallerName)));
    const QJsonArray outputs
        = QJsonDocument::fromJson(get("/status").body).object().value(QStringLiteral("outputs")).toArray();
    QCOMPARE(outputs.size(), 1);
    // Only the kind of event is served, and it is the same in all three rows, framed or not.
    QCOMPARE(outputs[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("Data received"));
    // The window shows what came, as before.
    QVERIFY(grid.text(1, 2).contains(QString::fromLatin1(CallerName)));

    // A send afterwards is served as a send.
    at(0);
    QVERIFY(f->deliver(Alpha, record("CYN")));
    at(3);
    f->rulesTick();
    QTRY_VERIFY(grid.text(1, 2).startsWith(QStringLiteral("Sending ")));
    const QJsonArray later
        = QJsonDocument::fromJson(get("/status").body).object().value(QStringLiteral("outputs")).toArray();
    // The grid shows the packet's text after "Sending", while the document names only the event.
    // This also proves that the status moves on and does not stay at the data received earlier.
    QCOMPARE(later[0].toObject().value(QStringLiteral("status")).toString(), QStringLiteral("Sending packet"));
}

// Runs the tests with an event loop but without a display. The include after it is needed because
// the test class, with its Q_OBJECT, is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestStatusEndpoint)
#include "TestStatusEndpoint.moc"
