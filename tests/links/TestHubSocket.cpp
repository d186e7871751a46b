/*
 * Checks the hub socket against real Qt sockets on loopback: connecting, accepting, sending,
 * receiving, closing and refusing misuse. Each test starts with a fresh socket and a server that
 * already listens; it either connects out through connectedPeer() or listens through
 * listenOnLoopback() and lets a client in. Spies and handlers are attached before the action they
 * observe, and the event loop is then run, because events are delivered from there and not inside
 * the calls that cause them. Tests with a _data partner run once for each of its rows.
 */
#include <memory>
#include <optional>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "links/HubSocket.h"
#include "links/SocketArray.h"
#include "links/SocketError.h"
#include "util/FreePorts.h"

using State = HubSocket::SocketState;

namespace {

// Reached only when something fails, as the waits end as soon as their condition holds.
constexpr int kTimeout = 5000;
// Not zero, so an event that carried a default index would be noticed.
constexpr int kIndex = 3;

// The loop counter is an int because an eight-bit one could never reach 256 and end the loop.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(static_cast<char>(b));
    return bytes;
}

} // namespace

class TestHubSocket : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectPassesTransitionToConnected_data();
    void connectPassesTransitionToConnected();
    void refusedConnectGivesError();
    void closeEventOnlyWhenPeerCloses_data();
    void closeEventOnlyWhenPeerCloses();
    void closeInsideHandlerDropsQueuedEvents();
    void eventQueuedBeforeCloseIsDropped();
    void handlerClosingItsSocketInsideTheRead_data();
    void handlerClosingItsSocketInsideTheRead();
    void handlerThatLetsEventsRunMissesNoBytes();

    void listenerAcceptsOnSameSocket_data();
    void listenerAcceptsOnSameSocket();
    void unacceptedRequestIsClosed_data();
    void unacceptedRequestIsClosed();

    void sendCompletes_data();
    void sendCompletes();
    void bytesSurviveHubToPeer_data();
    void bytesSurviveHubToPeer();
    void bytesSurvivePeerToHub_data();
    void bytesSurvivePeerToHub();

    void refusedOperationsThrow();
    void arrayKeepsIndexesAndRepeatsEvents();

private:
    // Connects the hub socket to m_server and returns the server's end.
    QTcpSocket *connectedPeer();
    // Listens on a system-chosen loopback port; returns the port.
    quint16 listenOnLoopback();

    std::unique_ptr<HubSocket> m_socket;
    std::unique_ptr<QTcpServer> m_server;
};

// Runs before each test and each data row. Port 0 has the system choose, so tests ask serverPort()
// for the number.
void TestHubSocket::init()
{
    m_socket = std::make_unique<HubSocket>(kIndex);
    m_server = std::make_unique<QTcpServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

// Handlers in the tests capture local variables but have this longer-lived object as context.
// Deleting their senders here is what disconnects them before the next test runs.
void TestHubSocket::cleanup()
{
    m_socket.reset();
    m_server.reset();
}

// Returns null on a timeout, which callers check. The returned socket belongs to m_server and goes
// with it in cleanup().
QTcpSocket *TestHubSocket::connectedPeer()
{
    QSignalSpy connectedSpy(m_socket.get(), &HubSocket::connected);
    m_socket->connectToHost(QStringLiteral("127.0.0.1"), m_server->serverPort());
    if (!connectedSpy.wait(kTimeout))
        return nullptr;
    // The server may have taken the connection while the spy was waiting. Waiting for a new one
    // then would run into the timeout, so the queue is looked at first.
    if (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(kTimeout))
        return nullptr;
    return m_server->nextPendingConnection();
}

// The port is read after listen() because bind() alone does not claim one:
// refusedOperationsThrow() binds to a taken port and is refused only at listen().
quint16 TestHubSocket::listenOnLoopback()
{
    m_socket->bind(0, QStringLiteral("127.0.0.1"));
    m_socket->listen();
    return static_cast<quint16>(m_socket->localPort());
}

// A numeric address needs no lookup and goes straight to Connecting, while a name first has to be
// resolved.
void TestHubSocket::connectPassesTransitionToConnected_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<State>("transition");
    QTest::newRow("address") << QStringLiteral("127.0.0.1") << State::Connecting;
    QTest::newRow("name") << QStringLiteral("localhost") << State::ResolvingHost;
}

void TestHubSocket::connectPassesTransitionToConnected()
{
    QFETCH(QString, host);
    QFETCH(State, transition);
    QSignalSpy connectedSpy(m_socket.get(), &HubSocket::connected);
    QSignalSpy errorSpy(m_socket.get(), &HubSocket::error);

    m_socket->connectToHost(host, m_server->serverPort());
    // No events have run since the call, so the passing state can still be seen here.
    QCOMPARE(m_socket->state(), transition);
    QCOMPARE(connectedSpy.count(), 0); // never inside the call

    QVERIFY(connectedSpy.wait(kTimeout));
    QCOMPARE(connectedSpy.at(0).at(0).toInt(), kIndex);
    QCOMPARE(m_socket->state(), State::Connected);
    QCOMPARE(m_socket->stateNumber(), 7);
    // The system gives an outgoing connection a local port of its own.
    QVERIFY(m_socket->localPort() != 0);
    QCOMPARE(errorSpy.count(), 0);
}

void TestHubSocket::refusedConnectGivesError()
{
    // Nothing listens on this port, so the connection is refused instead of left unanswered.
    const quint16 port = FreePorts::freePort();
    QVERIFY(port != 0);
    QSignalSpy errorSpy(m_socket.get(), &HubSocket::error);
    QSignalSpy connectedSpy(m_socket.get(), &HubSocket::connected);

    m_socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(errorSpy.wait(kTimeout));

    // The event carries the index, Qt's error number and the text, in that order.
    const QList<QVariant> event = errorSpy.at(0);
    QCOMPARE(event.at(0).toInt(), kIndex);
    QCOMPARE(event.at(1).toInt(), static_cast<int>(QAbstractSocket::ConnectionRefusedError));
    QCOMPARE(event.at(2).toString(), QStringLiteral("Connection refused"));
    QCOMPARE(m_socket->state(), State::Error);
    QCOMPARE(connectedSpy.count(), 0);

    // After an error the socket may connect again, here to a real listener.
    m_socket->connectToHost(QStringLiteral("127.0.0.1"), m_server->serverPort());
    // No close() was needed in between: the Error state itself allows a new connect. The count of
    // one below shows that the second attempt raised no error.
    QVERIFY(connectedSpy.wait(kTimeout));
    QCOMPARE(errorSpy.count(), 1);
}

// A close by the peer is reported and leaves the socket in Closing until the hub closes it too; a
// close by the hub goes straight to Closed without an event.
void TestHubSocket::closeEventOnlyWhenPeerCloses_data()
{
    QTest::addColumn<bool>("peerCloses");
    QTest::addColumn<int>("closeEvents");
    QTest::addColumn<State>("stateAfter");
    QTest::newRow("peer closes") << true << 1 << State::Closing;
    QTest::newRow("hub closes") << false << 0 << State::Closed;
}

void TestHubSocket::closeEventOnlyWhenPeerCloses()
{
    QFETCH(bool, peerCloses);
    QFETCH(int, closeEvents);
    QFETCH(State, stateAfter);
    QTcpSocket *peer = connectedPeer();
    QVERIFY(peer);
    QSignalSpy closedSpy(m_socket.get(), &HubSocket::closed);
    // When the hub closes there is no hub event to wait for, so the peer's end tells when the
    // close has gone through.
    QSignalSpy peerGone(peer, &QAbstractSocket::disconnected);

    if (peerCloses) {
        peer->close();
        QVERIFY(closedSpy.wait(kTimeout));
        QCOMPARE(closedSpy.at(0).at(0).toInt(), kIndex);
    } else {
        m_socket->close();
        QVERIFY(peerGone.wait(kTimeout));
        // Gives a wrongly queued close event its chance to arrive before the count is taken.
        QCoreApplication::processEvents();
    }
    QCOMPARE(closedSpy.count(), closeEvents);
    QCOMPARE(m_socket->state(), stateAfter);

    // In the second row this is a repeated close, which has to leave the state as it is.
    m_socket->close();
    QCOMPARE(m_socket->state(), State::Closed);
}

void TestHubSocket::closeInsideHandlerDropsQueuedEvents()
{
    QTcpSocket *peer = connectedPeer();
    QVERIFY(peer);
    QSignalSpy closedSpy(m_socket.get(), &HubSocket::closed);
    QSignalSpy arrivalSpy(m_socket.get(), &HubSocket::dataArrival);
    // Closes without reading, so the unread bytes go with the connection and the final receive()
    // gives an empty string instead of throwing.
    connect(m_socket.get(), &HubSocket::dataArrival, this, [this] { m_socket->close(); });

    // Data and the end of the connection are sent back to back, so a close event would follow
    // right behind the data event.
    peer->write("last words");
    peer->flush();
    peer->close();

    QVERIFY(arrivalSpy.wait(kTimeout));
    // Whatever was still queued for that connection is gone with it.
    QCoreApplication::processEvents();
    QCOMPARE(arrivalSpy.count(), 1);
    QCOMPARE(closedSpy.count(), 0);
    QCOMPARE(m_socket->state(), State::Closed);
    QCOMPARE(m_socket->receive(), QString());
}

void TestHubSocket::eventQueuedBeforeCloseIsDropped()
{
    QTcpSocket *peer = connectedPeer();
    QVERIFY(peer);
    QSignalSpy completeSpy(m_socket.get(), &HubSocket::sendComplete);
    QSignalSpy connectedSpy(m_socket.get(), &HubSocket::connected);

    // An empty send is completed like any other, as sendCompletes() checks, so an event is pending
    // without any bytes having to move.
    m_socket->send(QString()); // its SendComplete is queued now
    m_socket->close();
    // Without arguments the previous host and port are used again. The same object now has a new
    // connection, and the old one's event must not be taken for its own.
    m_socket->connectToHost();
    QVERIFY(connectedSpy.wait(kTimeout));
    QCoreApplication::processEvents();
    QCOMPARE(completeSpy.count(), 0);
}

// DataArrival runs inside the connection's own read notification, so a handler
// that closes (and perhaps reopens) its socket ends that connection under the
// notification's feet: nothing of it may reach the handler afterwards.
void TestHubSocket::handlerClosingItsSocketInsideTheRead_data()
{
    QTest::addColumn<bool>("answerFirst");
    QTest::addColumn<bool>("reopen");
    QTest::newRow("close") << false << false;
    QTest::newRow("answer, then close") << true << false;
    QTest::newRow("close and connect anew") << false << true;
    QTest::newRow("answer, close and connect anew") << true << true;
}

void TestHubSocket::handlerClosingItsSocketInsideTheRead()
{
    QFETCH(bool, answerFirst);
    QFETCH(bool, reopen);
    QTcpSocket *peer = connectedPeer();
    QVERIFY(peer);
    QSignalSpy closedSpy(m_socket.get(), &HubSocket::closed);
    QSignalSpy errorSpy(m_socket.get(), &HubSocket::error);
    QSignalSpy completeSpy(m_socket.get(), &HubSocket::sendComplete);
    QSignalSpy connectedSpy(m_socket.get(), &HubSocket::connected);
    QStringList arrivals;
    connect(m_socket.get(), &HubSocket::dataArrival, this, [&] {
        arrivals << m_socket->receive();
        // A second arrival can come only over the new connection, which must stay open, so it is
        // just recorded.
        if (arrivals.size() > 1)
            return;
        // The bytes are handed over before the close and still have to reach the peer, although
        // their completion event is dropped.
        if (answerFirst)
            m_socket->send(QStringLiteral("answer"));
        m_socket->close();
        if (reopen)
            m_socket->connectToHost();
    });
    QByteArray peerGot;
    connect(peer, &QIODevice::readyRead, this, [&] { peerGot += peer->readAll(); });
    QSignalSpy peerGone(peer, &QAbstractSocket::disconnected);

    peer->write("first");
    peer->flush();
    // The wait runs the event loop, and with it the hub's handler and the peer's reading.
    QVERIFY(peerGone.wait(kTimeout));
    // The old connection's later bytes have nowhere to go.
    peer->write("late");
    QCoreApplication::processEvents();
    QCOMPARE(arrivals, QStringList { QStringLiteral("first") });
    QCOMPARE(peerGot, answerFirst ? QByteArray("answer") : QByteArray());
    if (!reopen) {
        QCoreApplication::processEvents();
        QCOMPARE(m_socket->state(), State::Closed);
    } else {
        // The new connection is a connection like any other.
        QVERIFY(connectedSpy.count() > 0 || connectedSpy.wait(kTimeout));
        // The server may have queued the new connection during an earlier wait, so the queue is
        // checked before waiting.
        QVERIFY(m_server->hasPendingConnections() || m_server->waitForNewConnection(kTimeout));
        QTcpSocket *second = m_server->nextPendingConnection();
        QVERIFY(second);
        second->write("second");
        QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), 2, kTimeout);
        QCOMPARE(arrivals.at(1), QStringLiteral("second"));
        QCOMPARE(m_socket->state(), State::Connected);
    }
    // The spies were attached after the first connection was up, so these counts cover only what
    // the handler set off: at most the one new connection, and no completion even where an answer
    // was sent.
    QCOMPARE(closedSpy.count(), 0);
    QCOMPARE(errorSpy.count(), 0);
    QCOMPARE(completeSpy.count(), 0);
    QCOMPARE(connectedSpy.count(), reopen ? 1 : 0);
}

// A handler that lets events run while more bytes come in: the socket reads
// them but does not signal again inside its own signal, so they would wait in
// its buffer until the peer sent something else.
void TestHubSocket::handlerThatLetsEventsRunMissesNoBytes()
{
    QTcpSocket *peer = connectedPeer();
    QVERIFY(peer);
    QString received;
    // The depth rises on entry and falls on exit, so a signal raised inside the running handler
    // would show as 2.
    int depth = 0;
    int deepest = 0;
    bool countsMatch = true;
    connect(m_socket.get(), &HubSocket::dataArrival, this, [&](int, qint64 byteCount) {
        ++depth;
        deepest = qMax(deepest, depth);
        const QString chunk = m_socket->receive();
        // Once false it stays false, so one wrong count is not hidden by later right ones.
        countsMatch = countsMatch && chunk.size() == byteCount;
        received += chunk;
        // The second text is sent while this handler is still running, and the wait lets it reach
        // the socket. It has to be announced after the handler returns: first 5 bytes, then 6,
        // together the 11 of "firstsecond".
        if (chunk == QLatin1String("first")) {
            peer->write("second");
            peer->flush();
            QTest::qWait(200);
        }
        --depth;
    });

    peer->write("first");
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(received, QStringLiteral("firstsecond"), kTimeout);
    QCOMPARE(deepest, 1);
    QVERIFY(countsMatch);
    QCOMPARE(m_socket->bytesReceived(), qint64(0));
}

void TestHubSocket::listenerAcceptsOnSameSocket_data()
{
    QTest::addColumn<bool>("closeFirst");
    QTest::newRow("accept while listening") << false;
    QTest::newRow("close, then accept") << true;
}

void TestHubSocket::listenerAcceptsOnSameSocket()
{
    QFETCH(bool, closeFirst);
    const quint16 port = listenOnLoopback();
    QVERIFY(port != 0);
    QCOMPARE(m_socket->state(), State::Listening);

    QSignalSpy requestSpy(m_socket.get(), &HubSocket::connectionRequest);
    QSignalSpy arrivalSpy(m_socket.get(), &HubSocket::dataArrival);
    // The output ports' handler: stop listening, then take the request.
    connect(m_socket.get(), &HubSocket::connectionRequest, this, [this, closeFirst](int, qintptr requestId) {
        // A request outlives a close() made inside this handler. If the listener is closed later,
        // as in unacceptedRequestIsClosed(), the request is lost.
        if (closeFirst)
            m_socket->close();
        m_socket->accept(requestId);
    });

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // The system completes the connection before the hub takes it, so the client can already write
    // while the request is still unannounced.
    QVERIFY(client.waitForConnected(kTimeout));
    client.write("early");
    QVERIFY(requestSpy.wait(kTimeout));
    QCOMPARE(requestSpy.at(0).at(0).toInt(), kIndex);
    QCOMPARE(m_socket->state(), State::Connected);
    // The client's local port is the remote port seen from the hub, which shows that this very
    // client was accepted.
    QCOMPARE(m_socket->remotePort(), static_cast<int>(client.localPort()));

    // Bytes sent before the accept are not lost.
    QTRY_COMPARE_WITH_TIMEOUT(m_socket->bytesReceived(), qint64(5), kTimeout);
    QCOMPARE(m_socket->receive(), QStringLiteral("early"));

    // The port no longer listens.
    QTcpSocket second;
    // The refusal is expected in both rows: accepting ends the listening even when the handler did
    // not close first.
    QSignalSpy refused(&second, &QAbstractSocket::errorOccurred);
    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(refused.wait(kTimeout));
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);
    QCOMPARE(requestSpy.count(), 1);
}

void TestHubSocket::unacceptedRequestIsClosed_data()
{
    QTest::addColumn<bool>("listenAgain");
    QTest::newRow("listener closes") << false;
    QTest::newRow("listener listens again") << true;
}

void TestHubSocket::unacceptedRequestIsClosed()
{
    QFETCH(bool, listenAgain);
    const quint16 port = listenOnLoopback();
    QSignalSpy requestSpy(m_socket.get(), &HubSocket::connectionRequest);

    QTcpSocket client;
    QSignalSpy clientGone(&client, &QAbstractSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, port);
    // No handler accepts the request, so it is still open when the listener closes.
    QVERIFY(requestSpy.wait(kTimeout));
    const auto requestId = requestSpy.at(0).at(1).value<qintptr>();

    m_socket->close();
    if (listenAgain) {
        // The same port is taken again at once. The new listener must not inherit the old request:
        // the client is closed in this row too.
        m_socket->setLocalPort(port);
        m_socket->listen();
        QCOMPARE(m_socket->localPort(), static_cast<int>(port));
    }
    QVERIFY(clientGone.wait(kTimeout));
    // The number stays refused even while the socket is listening again.
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->accept(requestId));
}

// The 4 MiB row is 4,194,304 bytes, far more than one write normally passes on, and still has to
// give a single completion event.
void TestHubSocket::sendCompletes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("frame") << QByteArray("\x02\x06\x03");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("4 MiB") << QByteArray(4 * 1024 * 1024, 'x');
}

void TestHubSocket::sendCompletes()
{
    QFETCH(QByteArray, payload);
    QTcpSocket *peer = connectedPeer();
    QVERIFY(peer);
    QSignalSpy completeSpy(m_socket.get(), &HubSocket::sendComplete);

    m_socket->send(QString::fromLatin1(payload));
    QCOMPARE(completeSpy.count(), 0); // never inside the call

    QByteArray got;
    // Each poll adds what has arrived. For the empty payload the sizes match at once, so the
    // completion event is what is really waited for.
    QTRY_VERIFY_WITH_TIMEOUT((got += peer->readAll()).size() == payload.size() && completeSpy.count() > 0,
                             kTimeout);
    QCOMPARE(got, payload);
    // Lets a surplus completion event show up before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(completeSpy.at(0).at(0).toInt(), kIndex);
}

// Characters up to 0xFF go out as one byte each. The euro sign lies beyond that and becomes '?',
// so three characters stay three bytes.
void TestHubSocket::bytesSurviveHubToPeer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("every byte") << QString::fromLatin1(everyByte()) << everyByte();
    QTest::newRow("beyond one byte") << QStringLiteral("a\u20ACb") << QByteArray("a?b");
}

void TestHubSocket::bytesSurviveHubToPeer()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QTcpSocket *peer = connectedPeer();
    QVERIFY(peer);

    m_socket->send(text);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += peer->readAll()).size() >= wire.size(), kTimeout);
    QCOMPARE(got, wire);
}

// Receiving is checked for both ways a connection can begin, since each takes its own path into
// the socket.
void TestHubSocket::bytesSurvivePeerToHub_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("connected socket") << false;
    QTest::newRow("accepted socket") << true;
}

void TestHubSocket::bytesSurvivePeerToHub()
{
    QFETCH(bool, accepted);
    // Declared outside the branch because peer points to it in the accepted row and it has to live
    // until the end of the test.
    QTcpSocket client;
    QTcpSocket *peer = nullptr;
    if (accepted) {
        const quint16 port = listenOnLoopback();
        QSignalSpy requestSpy(m_socket.get(), &HubSocket::connectionRequest);
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(requestSpy.wait(kTimeout));
        // The request is accepted after its signal has returned, which works as long as the
        // listener has not been closed.
        m_socket->accept(requestSpy.at(0).at(1).value<qintptr>());
        peer = &client;
    } else {
        peer = connectedPeer();
    }
    QVERIFY(peer);

    // What each DataArrival handler reads is exactly the count it was given.
    QString received;
    bool countsMatch = true;
    // Attached before the peer writes, so no arrival is missed. The 256 bytes may come in several
    // pieces, and each piece has to match its own count.
    connect(m_socket.get(), &HubSocket::dataArrival, this, [&](int index, qint64 byteCount) {
        const QString chunk = m_socket->receive();
        countsMatch = countsMatch && index == kIndex && chunk.size() == byteCount;
        received += chunk;
    });

    const QByteArray bytes = everyByte();
    peer->write(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), qsizetype(bytes.size()), kTimeout);
    QVERIFY(countsMatch);
    QCOMPARE(received, QString::fromLatin1(bytes));
    // The first and last values are the risky ones: a zero could end the text early, and 0xFF
    // could turn negative as a signed char.
    QCOMPARE(received.at(0), QChar(0));
    QCOMPARE(received.at(255), QChar(0xFF));

    // Reading emptied the buffer.
    QCOMPARE(m_socket->bytesReceived(), qint64(0));
    QCOMPARE(m_socket->receive(), QString());
}

void TestHubSocket::refusedOperationsThrow()
{
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->send(QStringLiteral("x")));
    // The value form of the same refusal, with the same text.
    const std::optional<QString> refused = m_socket->trySendBytes(QByteArrayLiteral("x"));
    // This form returns the error text as a value; an empty optional would mean that the bytes
    // were taken.
    QVERIFY(refused.has_value());
    // The throw macro checks only the type, so the exception is caught by hand to compare its
    // text.
    try {
        m_socket->sendBytes(QByteArrayLiteral("x"));
        QFAIL("a send on a closed socket succeeded");
    } catch (const SocketError &e) {
        QCOMPARE(*refused, e.description());
    }
    // Ports end at 65535, so 65536 and -1 are the nearest values outside the range.
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->setRemotePort(65536));
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->setLocalPort(-1));
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->bind(0, QStringLiteral("not an address")));
    QCOMPARE(m_socket->state(), State::Closed);
    // No request was ever announced, so no number can be accepted.
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->accept(12345));

    // A port that is taken is refused at once, with the system's text.
    m_socket->bind(m_server->serverPort(), QStringLiteral("127.0.0.1"));
    try {
        m_socket->listen();
        QFAIL("listen on a taken port succeeded");
    } catch (const SocketError &e) {
        QVERIFY(!e.description().isEmpty());
    }
    // A failed listen() leaves Closed, not Error as a failed connect does, and the socket can
    // listen again right away.
    QCOMPARE(m_socket->state(), State::Closed);

    // Busy sockets refuse a second connect or listen.
    listenOnLoopback();
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->listen());
    QVERIFY_THROWS_EXCEPTION(SocketError, m_socket->connectToHost());
    // Neither refused call disturbed the listener.
    QCOMPARE(m_socket->state(), State::Listening);
}

void TestHubSocket::arrayKeepsIndexesAndRepeatsEvents()
{
    // Index 0 exists from the start; other sockets come into being through load(), and index 21 is
    // already out of range.
    SocketArray sockets(21);
    QCOMPARE(sockets.count(), 1);
    QCOMPARE(sockets.at(0).index(), 0);
    QVERIFY(!sockets.exists(2));
    // at() does not create a missing socket but throws.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, sockets.at(2));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, sockets.load(21));

    HubSocket &second = sockets.load(2);
    // Loading an index again gives the same socket. Index 1 was skipped and is not counted, so the
    // total is 2.
    QCOMPARE(&sockets.load(2), &second);
    QCOMPARE(second.index(), 2);
    QCOMPARE(sockets.count(), 2);

    // The array repeats the events of its sockets, so one connection serves them all and the index
    // tells them apart.
    QSignalSpy connectedSpy(&sockets, &SocketArray::connected);
    second.connectToHost(QStringLiteral("127.0.0.1"), m_server->serverPort());
    QVERIFY(connectedSpy.wait(kTimeout));
    QCOMPARE(connectedSpy.at(0).at(0).toInt(), 2);
}

// Runs the tests with an event loop but without a display. The include below is needed because the
// test class is declared in a source file.
QTEST_GUILESS_MAIN(TestHubSocket)
#include "TestHubSocket.moc"
