// The status endpoint's bounds on a started hub: how many connections it
// holds, how long, how much it reads ahead and how much it keeps unsent, when
// it closes after a reply and which Host names it answers to; and that the
// links go on working while clients press on it.

#include "app/LoopbackHub.h"
#include "status/HttpConnection.h"
#include "status/HttpProbe.h"
#include "status/StatusServer.h"

#include <QRegularExpression>

#include <vector>

#include <sys/socket.h>

namespace {

const QString Alpha = QStringLiteral("ALPHA");
const QString Bravo = QStringLiteral("BRAVO");
const QString Out = QStringLiteral("OUT01");

// Sends no Connection field, so an HTTP/1.1 connection stays open after the reply. The Host field
// has to be there: hostField() expects 400 for an HTTP/1.1 request without one.
QByteArray request(const QByteArray &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Requests in one write that are never read back.
QByteArray pipelined(const QByteArray &path, int count)
{
    const QByteArray one = request(path);
    QByteArray all;
    // Reserving first spares regrowth on the large rows: a request for /healthz is 42 bytes, so
    // 60000 of them come to 2,520,000 bytes.
    all.reserve(one.size() * count);
    for (int k = 0; k < count; ++k)
        all += one;
    return all;
}

// The result has neither a line end after X-Long nor the blank line that ends a head, so a server
// goes on waiting for more. bytes counts just the letters; the text before them adds 41, so
// longHeader(40) is 81 bytes long.
QByteArray longHeader(qsizetype bytes)
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + QByteArray(bytes, 'a');
}

}

// Qt Test calls init() and cleanup() around each test function and each data row, so every case
// has a hub of its own. The tests reach into that hub directly and also talk to it through
// sockets, so they have to keep the event loop turning, with QTRY macros or qWait, for the hub to
// see what a client did.
class TestStatusLimits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectionsPastTheBoundAreClosed();
    void timeOuts_data();
    void timeOuts();
    void closesAfterTheReply_data();
    void closesAfterTheReply();
    void pipelinedRequestsAnsweredInOrder();
    void halfClosedClientGetsItsReply();
    void hostField_data();
    void hostField();
    void boundsEndTheConnection_data();
    void boundsEndTheConnection();
    void linksLiveThroughIt();
    void addressOffLoopbackIsReported();
    void reachedAddressIsAllowed();

private:
    // True when the hub runs and its status endpoint listens; false when the hub does not start or
    // three ports in a row could not be had.
    bool start();
    // Dereferences without a check, so it may be called only while the hub has an endpoint. init()
    // fails the case when start() could not provide one.
    StatusServer &server() { return *f->hub->parts().statusServer; }
    // A client connection the hub has taken; bufferBytes limits what the client reads ahead.
    std::unique_ptr<QTcpSocket> open(qint64 bufferBytes = 0);
    // Lets the hub read what a client wrote.
    static void settle() { QTest::qWait(100); }

    // Owns the hub and the peers around it. addressOffLoopbackIsReported() replaces it with a
    // second one.
    std::unique_ptr<LoopbackHub> f;
    // The port of the latest attempt in start(). Clients connect to it, so it goes stale when a
    // test builds another hub by itself.
    quint16 m_port = 0;
};

void TestStatusLimits::init()
{
    f = std::make_unique<LoopbackHub>();
    f->addServer(Alpha);
    f->addServer(Bravo);
    f->addOutput(Out, true);
    // A failure here makes Qt Test skip the test function, so the tests may rely on server() being
    // there.
    QVERIFY(start());
}

void TestStatusLimits::cleanup()
{
    f.reset();
}

// A taken port does not make f->start() fail: the hub then runs without a status server. The two
// outcomes are therefore told apart, and only the missing endpoint is worth another port.
bool TestStatusLimits::start()
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        m_port = FreePorts::freePort();
        // Has to be set before f->start(), and again on each attempt, since each one picks a new
        // port.
        f->setKey(QStringLiteral("StatusPort"), QString::number(m_port));
        if (!f->start())
            return false;
        if (f->hub->parts().statusServer)
            return true;
        // Another test's connection took the port between the pick and the listen.
        f->hub->closeIgnoringEmail(QStringLiteral("System: The test is over."));
        f->hub.reset();
    }
    return false;
}

// Gives null when the connection is not up within WaitMs. Connected is the client's view: the
// system may complete the handshake before the hub has accepted, so callers that depend on the
// hub's side wait for connectionCount() as well.
std::unique_ptr<QTcpSocket> TestStatusLimits::open(qint64 bufferBytes)
{
    auto socket = std::make_unique<QTcpSocket>();
    // With 0 the socket keeps Qt's default, a read buffer without a limit, and takes in replies as
    // fast as they come.
    if (bufferBytes > 0) {
        // Small buffers on the client's side too, so what it does not read stays with the hub.
        socket->setReadBufferSize(bufferBytes);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(bufferBytes));
    }
    socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }, WaitMs))
        return nullptr;
    return socket;
}

// Fills the endpoint to its bound, checks that one more is turned away without harm to the others,
// then frees one place and checks that it can be used again.
void TestStatusLimits::connectionsPastTheBoundAreClosed()
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int k = 0; k < StatusServer::MaxConnections; ++k) {
        held.push_back(open());
        QVERIFY(held.back());
    }
    // The extra client must not connect before the hub has counted the others, or it could take a
    // place itself.
    QTRY_COMPARE(server().connectionCount(), StatusServer::MaxConnections);

    std::unique_ptr<QTcpSocket> extra = open();
    // Null is a good outcome too: the hub may close the extra connection before the client is seen
    // as connected.
    if (extra)
        QTRY_COMPARE(extra->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(server().connectionCount(), StatusServer::MaxConnections);

    // The ones held are served as before.
    held.front()->write(request("/healthz"));
    QTRY_VERIFY(held.front()->peek(64).startsWith("HTTP/1.1 200 OK"));

    // One goes, and the next one is taken.
    held.back()->abort();
    // The hub learns of the abort only when its event loop runs. Waiting for the count to fall
    // keeps the next client from being refused for a place not yet free.
    QTRY_COMPARE(server().connectionCount(), StatusServer::MaxConnections - 1);
    std::unique_ptr<QTcpSocket> next = open();
    QVERIFY(next);
    next->write(request("/healthz"));
    QTRY_VERIFY(next->peek(64).startsWith("HTTP/1.1 200 OK"));
    QCOMPARE(server().connectionCount(), StatusServer::MaxConnections);
}

void TestStatusLimits::timeOuts_data()
{
    // What the client sends: in one write, or one byte per step when trickled is set. An empty
    // value stands for a client that connects and says nothing.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("trickled");
    QTest::newRow("silent after connecting") << QByteArray() << false;
    QTest::newRow("head not finished") << QByteArray("GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n") << false;
    QTest::newRow("idle after a reply") << request("/healthz") << false;
    // Bytes that keep coming do not make a head that never ends any younger.
    QTest::newRow("head a byte a second") << longHeader(40) << true;
}

// Time is the hub's test clock, moved by hand, and checkTimes() is called directly, so no case
// waits out the real timeout. The connection must survive one second less than the timeout and end
// on the next second.
void TestStatusLimits::timeOuts()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, trickled);
    std::unique_ptr<QTcpSocket> client = open();
    QVERIFY(client);
    // The hub has to have taken the connection before the clock moves, or its age would be counted
    // from a later moment.
    QTRY_COMPARE(server().connectionCount(), 1);
    const qint64 timeout = HttpConnection::TimeoutSeconds;
    qsizetype next = 0;
    // Sends the next byte, or all that is left, then gives the hub time to read it before the
    // clock moves on. Once everything is sent, n is 0 and nothing more goes out.
    const auto sendMore = [&] {
        const qsizetype n = trickled ? qMin<qsizetype>(1, sent.size() - next) : sent.size() - next;
        client->write(sent.mid(next, n));
        next += n;
        settle();
    };
    sendMore();
    // Only a finished request gets a reply. Waiting for it here puts the reply before the first
    // clock step, so the idle time is measured from there.
    if (sent.endsWith("\r\n\r\n"))
        QTRY_VERIFY(client->peek(64).startsWith("HTTP/1.1 200 OK"));

    // Runs one time fewer than the timeout has seconds: with a timeout of 10 it would advance 9
    // seconds, and the tenth comes after the checks below.
    for (int s = 1; s < timeout; ++s) {
        f->clock.advanceSeconds(1);
        if (trickled)
            sendMore();
        server().checkTimes();
    }
    LoopbackHub::settle();
    QCOMPARE(server().connectionCount(), 1);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);

    f->clock.advanceSeconds(1);
    server().checkTimes();
    // Compared without waiting: checkTimes() has to take the connection out of the count before it
    // returns. The client hears of it later, hence the QTRY on its state.
    QCOMPARE(server().connectionCount(), 0);
    QTRY_COMPARE(client->state(), QAbstractSocket::UnconnectedState);
}

// closed says whether the hub ends the connection after the reply. The rows expect that for
// HTTP/1.0, for a request to close, and for the refusals here with 400, 405 or 413.
void TestStatusLimits::closesAfterTheReply_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closed");
    const QByteArray host = "Host: 127.0.0.1\r\n";
    QTest::newRow("HTTP/1.1") << request("/healthz") << 200 << false;
    QTest::newRow("HTTP/1.0") << QByteArray("GET /healthz HTTP/1.0\r\n\r\n") << 200 << true;
    QTest::newRow("HTTP/1.0 asking to keep it")
        << QByteArray("GET /healthz HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << 200 << true;
    // The + operators bind tighter than <<, so the whole request is joined first and goes into the
    // row as one QByteArray.
    QTest::newRow("Connection: close") << "GET /healthz HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n" << 200
                                       << true;
    QTest::newRow("close among other tokens")
        << "GET /healthz HTTP/1.1\r\n" + host + "Connection: TE, Close\r\n\r\n" << 200 << true;
    // The connection cannot simply go on after a refused body: bytes left unread would be taken
    // for the start of the next request.
    QTest::newRow("a one-byte body") << "GET /status HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\nx" << 413
                                     << true;
    QTest::newRow("a chunked body") << "GET /status HTTP/1.1\r\n" + host
            + "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"
                                    << 413 << true;
    // A length of zero announces no body, so this counts as a plain request and the connection is
    // kept.
    QTest::newRow("a body of length zero") << "GET /healthz HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"
                                           << 200 << false;
    // 405 and not 413: the method decides the answer before the body does.
    QTest::newRow("POST with a body") << "POST /status HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\na=1" << 405
                                      << true;
    QTest::newRow("two lengths") << "GET /status HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n"
                                 << 400 << true;
    // Either field alone is answered with 413, as above. Together they leave the end of the body
    // in doubt, so the request counts as malformed.
    QTest::newRow("a length beside chunks") << "GET /status HTTP/1.1\r\n" + host
            + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                            << 400 << true;
    QTest::newRow("no version") << QByteArray("GET /status\r\n\r\n") << 400 << true;
    QTest::newRow("a folded field") << "GET /status HTTP/1.1\r\n" + host + "X-A: 1\r\n  2\r\n\r\n" << 400 << true;
    QTest::newRow("space before the colon") << "GET /status HTTP/1.1\r\n" + host + "X-A : 1\r\n\r\n" << 400 << true;
    QTest::newRow("HTTP/2.0") << "GET /status HTTP/2.0\r\n" + host + "\r\n" << 400 << true;
    // Answered as any request, and without a warning of its own.
    QTest::newRow("an upgrade") << "GET /status HTTP/1.1\r\n" + host
            + "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
                                << 200 << false;
}

void TestStatusLimits::closesAfterTheReply()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, status);
    QFETCH(bool, closed);
    // No request, however odd, writes a line of its own to standard error.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    const HttpReply reply = httpRawExchange(m_port, sent, false, true);
    QVERIFY2(reply.complete, reply.raw.constData());
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.closed, closed);
    // The reply names Connection only when it closes. A kept connection has no such field, and
    // value() then gives an empty array.
    QCOMPARE(reply.headers.value("connection"), closed ? QByteArray("close") : QByteArray());
    QCOMPARE(f->hub->state(), Hub::State::Running);
}

void TestStatusLimits::pipelinedRequestsAnsweredInOrder()
{
    std::unique_ptr<QTcpSocket> client = open();
    QVERIFY(client);
    // More than one turn's worth, the last cut in two.
    QByteArray all = pipelined("/healthz", HttpConnection::RequestsPerTurn + 3) + request("/nothing-here")
        + request("/readyz");
    // Holds back the last five bytes, the final digit of the address and the two line ends, so the
    // last head is incomplete until the second write.
    client->write(all.left(all.size() - 5));
    settle();
    client->write(all.right(5));
    QByteArray received;
    // The condition is evaluated again and again; each time it appends what has arrived, so
    // replies split over several reads are still counted. The total is RequestsPerTurn + 3 for
    // /healthz, one 404 and one /readyz.
    QTRY_VERIFY((received += client->readAll()).count("HTTP/1.1 ") == HttpConnection::RequestsPerTurn + 5);
    // A status line is found only at the start of a line, so this relies on each reply's body
    // ending in a newline.
    const QList<QByteArray> parts = received.split('\n');
    QList<int> statuses;
    for (const QByteArray &line : parts)
        if (line.startsWith("HTTP/1.1 "))
            statuses.append(line.mid(9, 3).toInt());
    QList<int> expected(HttpConnection::RequestsPerTurn + 3, 200);
    expected << 404 << 200;
    QCOMPARE(statuses, expected);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

// A client that ends its side after the request, as a shell script's does.
void TestStatusLimits::halfClosedClientGetsItsReply()
{
    std::unique_ptr<QTcpSocket> client = open();
    QVERIFY(client);
    client->write(request("/status"));
    // The request has to leave Qt's write buffer before the shutdown, because nothing can be sent
    // after it.
    QVERIFY(client->waitForBytesWritten(WaitMs));
    // Done on the descriptor to end the sending side alone; the socket stays open for reading the
    // reply.
    QCOMPARE(::shutdown(int(client->socketDescriptor()), SHUT_WR), 0);
    QByteArray received;
    QTRY_VERIFY((received += client->readAll()).contains("\"serverLinks\""));
    QVERIFY(received.startsWith("HTTP/1.1 200 OK"));
}

// fields holds whole header lines without the last line end; empty means no Host at all. A name
// the hub does not answer to gives 421, while a missing Host in HTTP/1.1 or a repeated one gives
// 400.
void TestStatusLimits::hostField_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("status");
    const QByteArray v11 = "HTTP/1.1";
    QTest::newRow("127.0.0.1") << QByteArray("Host: 127.0.0.1") << v11 << 200;
    QTest::newRow("127.0.0.1 with the port") << QByteArray("Host: 127.0.0.1:8470") << v11 << 200;
    QTest::newRow("localhost") << QByteArray("Host: localhost") << v11 << 200;
    // The case of the name does not matter, and neither does the port's value, which need not be
    // the one listened on.
    QTest::newRow("LOCALHOST with a port") << QByteArray("Host: LOCALHOST:9000") << v11 << 200;
    QTest::newRow("[::1]") << QByteArray("Host: [::1]") << v11 << 200;
    QTest::newRow("[::1] with a port") << QByteArray("Host: [::1]:8470") << v11 << 200;
    QTest::newRow("a rebound name") << QByteArray("Host: attacker.example") << v11 << 421;
    QTest::newRow("a rebound name with the port") << QByteArray("Host: attacker.example:8470") << v11 << 421;
    QTest::newRow("localhost as a prefix") << QByteArray("Host: localhost.attacker.example") << v11 << 421;
    QTest::newRow("an address as a prefix") << QByteArray("Host: 127.0.0.1.attacker.example") << v11 << 421;
    QTest::newRow("another address") << QByteArray("Host: 198.51.100.7") << v11 << 421;
    QTest::newRow("IPv6 without brackets") << QByteArray("Host: ::1") << v11 << 421;
    QTest::newRow("IPv4 in brackets") << QByteArray("Host: [127.0.0.1]") << v11 << 421;
    QTest::newRow("a port that is not a number") << QByteArray("Host: localhost:x") << v11 << 421;
    // Present but empty is a name that does not match, so 421, unlike the missing field below.
    QTest::newRow("empty") << QByteArray("Host: ") << v11 << 421;
    QTest::newRow("none, HTTP/1.1") << QByteArray() << v11 << 400;
    QTest::newRow("none, HTTP/1.0") << QByteArray() << QByteArray("HTTP/1.0") << 200;
    // Refused although the first of the two would be accepted alone.
    QTest::newRow("two") << QByteArray("Host: 127.0.0.1\r\nHost: attacker.example") << v11 << 400;
}

void TestStatusLimits::hostField()
{
    QFETCH(QByteArray, fields);
    QFETCH(QByteArray, version);
    QFETCH(int, status);
    const QByteArray sent = "GET /status " + version + "\r\n" + (fields.isEmpty() ? QByteArray() : fields + "\r\n")
        + "\r\n";
    const HttpReply reply = httpRawExchange(m_port, sent);
    QVERIFY2(reply.complete, reply.raw.constData());
    QCOMPARE(reply.status, status);
    // A refusal must not carry the status document along with its error code.
    if (status != 200)
        QVERIFY2(!reply.body.contains("\"serverLinks\""), reply.body.constData());
}

void TestStatusLimits::boundsEndTheConnection_data()
{
    // chunk is the size of each write; 0 sends everything in one.
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<qsizetype>("chunk");
    // A header that never ends: more than the unread input a connection may hold.
    QTest::newRow("a 256 KiB header") << longHeader(256 * 1024) << qsizetype(8 * 1024);
    // Requests faster than the endpoint answers them: the input piles up.
    QTest::newRow("60 000 pipelined requests") << pipelined("/healthz", 60000) << qsizetype(0);
    // Few bytes asked, and the replies never read: the output piles up.
    QTest::newRow("replies never read") << pipelined("/", 1600) << qsizetype(0);
}

void TestStatusLimits::boundsEndTheConnection()
{
    QFETCH(QByteArray, sent);
    QFETCH(qsizetype, chunk);
    // The client reads hardly anything back, as one that never reads.
    std::unique_ptr<QTcpSocket> client = open(1024);
    QVERIFY(client);
    // Without this, the wait for a count of 0 further down could succeed before the hub had even
    // taken the connection.
    QTRY_COMPARE(server().connectionCount(), 1);
    if (chunk == 0) {
        client->write(sent);
    } else {
        // Stops writing as soon as the hub has dropped the connection. The short wait in each
        // round lets the chunk go out and the hub read it.
        for (qsizetype from = 0; from < sent.size() && server().connectionCount() == 1; from += chunk) {
            client->write(sent.mid(from, chunk));
            QTest::qWait(5);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(server().connectionCount(), 0, 20000);
    QCOMPARE(f->hub->state(), Hub::State::Running);
    // A new client is still served after the hub has shed the one that overran its bound.
    QCOMPARE(httpExchange(m_port, "GET", "/healthz").status, 200);
}

// 32 held, more refused, two pipelining without reading, two streaming a
// header: a server link that drops reconnects, records are acknowledged,
// and the output port takes its client.
void TestStatusLimits::linksLiveThroughIt()
{
    std::vector<std::unique_ptr<QTcpSocket>> held;
    // Leaves four places for the clients that press on the hub.
    for (int k = 0; k < StatusServer::MaxConnections - 4; ++k) {
        held.push_back(open());
        QVERIFY(held.back());
    }
    std::vector<std::unique_ptr<QTcpSocket>> pressing;
    for (int k = 0; k < 4; ++k) {
        pressing.push_back(open(1024));
        QVERIFY(pressing.back());
    }
    // All places must be taken before the next hundred clients come, so that those are the ones
    // refused.
    QTRY_COMPARE(server().connectionCount(), StatusServer::MaxConnections);
    std::vector<std::unique_ptr<QTcpSocket>> refused;
    for (int k = 0; k < 100; ++k)
        if (std::unique_ptr<QTcpSocket> socket = open())
            refused.push_back(std::move(socket));
    pressing[0]->write(pipelined("/", 1600));
    pressing[1]->write(pipelined("/metrics", 60000));
    const QByteArray header = longHeader(256 * 1024);
    qsizetype streamed = 0;
    // Sends the next 4096 bytes of the header to the third and fourth pressing client, and does
    // nothing once it is used up. It is called between the steps below, so the pressure goes on
    // while the links are at work.
    const auto stream = [&] {
        if (streamed < header.size()) {
            for (int k = 2; k < 4; ++k)
                pressing[std::size_t(k)]->write(header.mid(streamed, 4096));
            streamed += 4096;
        }
    };
    stream();

    // The server link drops and comes back at the next ticks.
    f->peer(Alpha).last()->close();
    ServerLinkTable &links = f->hub->parts().serverLinks;
    // The drop must be noticed first; otherwise the loop below would find the old Connected state
    // and end at once.
    QTRY_VERIFY(links.at(0).LinkState != ServerLinkState::Connected);
    for (int k = 0; k < 5 && links.at(0).LinkState != ServerLinkState::Connected; ++k) {
        f->clock.advanceSeconds(1);
        f->hub->parts().timers.systemTick();
        stream();
        // The result is dropped on purpose: a tick that brings no connection is followed by
        // another, up to five, and the comparison after the loop decides.
        static_cast<void>(
            QTest::qWaitFor([&] { return links.at(0).LinkState == ServerLinkState::Connected; }, WaitMs));
    }
    QCOMPARE(links.at(0).LinkState, ServerLinkState::Connected);
    QVERIFY(f->peer(Alpha).waitForClients(2));
    stream();

    // Acknowledged within the wait every other case gives an acknowledgement.
    QVERIFY(f->deliver(Alpha, zentRecord("CNN", "J1")));
    stream();
    QVERIFY(f->deliver(Bravo, zentRecord("CNN", "J2")));
    QVERIFY(f->connectOutput(Out));
    for (const auto &socket : refused)
        QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    // Sends what is left of the header, so that both streaming clients press on to its end.
    while (streamed < header.size()) {
        stream();
        QTest::qWait(2);
    }
    // Those that pressed are gone; those that wait politely are still there.
    QTRY_COMPARE_WITH_TIMEOUT(server().connectionCount(), StatusServer::MaxConnections - 4, 20000);
    QCOMPARE(f->hub->state(), Hub::State::Running);
}

void TestStatusLimits::addressOffLoopbackIsReported()
{
    // The hub from init() has no StatusAddress set and must not give the warning, so a line found
    // later comes from the changed address.
    QVERIFY(f->systemLines().filter(QStringLiteral("no authentication")).isEmpty());
    // An address of no interface here: the line comes although the endpoint cannot listen.
    f.reset();
    f = std::make_unique<LoopbackHub>();
    f->addServer(Alpha);
    f->setKey(QStringLiteral("StatusAddress"), QStringLiteral("198.51.100.7"));
    f->setKey(QStringLiteral("StatusPort"), QString::number(FreePorts::freePort()));
    // Calls the hub's own start and not the helper of this class, which would count the missing
    // endpoint as a failure and try other ports.
    QVERIFY(f->start());
    QCOMPARE(f->systemLines()
                 .filter(QStringLiteral("System: StatusAddress 198.51.100.7 is not a loopback address: the status "
                                        "endpoint has no authentication, so every machine that reaches it can read "
                                        "the hub's status"))
                 .size(),
        1);
    QVERIFY(!f->hub->parts().statusServer);
}

// Asks hostAllowed() directly, with the Host value and the local address the client reached, so no
// such interface is needed on the machine.
void TestStatusLimits::reachedAddressIsAllowed()
{
    // Listening on every address, a client that came by one of them may name it.
    QVERIFY(server().hostAllowed("198.51.100.7:8470", QHostAddress(QStringLiteral("198.51.100.7"))));
    QVERIFY(server().hostAllowed("[2001:db8::7]", QHostAddress(QStringLiteral("2001:db8::7"))));
    // An IPv4 client of a dual-stack listener shows up with an IPv4-mapped IPv6 address; the plain
    // IPv4 name has to match it.
    QVERIFY(server().hostAllowed("198.51.100.7", QHostAddress(QStringLiteral("::ffff:198.51.100.7"))));
    // Only the address that was reached is allowed, not just any literal address.
    QVERIFY(!server().hostAllowed("198.51.100.8", QHostAddress(QStringLiteral("198.51.100.7"))));
}

// Runs the tests under a QCoreApplication, which gives the sockets an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestStatusLimits)
#include "TestStatusLimits.moc"
