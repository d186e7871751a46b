/*
 * Checks the hub's output ports, on which the hub listens and a client connects, from the first
 * listen through heartbeats and sends to closing, failure and reconfiguration. A typical test
 * takes a free port, builds an OutputFixture from rows of name, active flag and port, runs a pass
 * to open the listener and connects a real TCP client. Results are read from the sockets, the link
 * row, the written lines, the status text and the numbers of the raised events. Connections and
 * data arrive through the event loop, so tests settle or poll for them, while heartbeat and idle
 * minutes pass on the manual clock. The expected seconds follow from stepping that clock one
 * second at a time.
 */
#include "OutputFixture.h"

#include "base/ErrorNumbers.h"
#include "links/SocketError.h"
#include "util/FreePorts.h"

#include <QFile>
#include <QtEndian>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using State = HubSocket::SocketState;

namespace {

// The hex escape stops before H because H is no hex digit. The length is given, so the bytes are
// not measured up to a NUL.
const QByteArray Heartbeat("\x02H\x03", 3);
const QByteArray Ack("\x02\x06\x03", 3);

// Latin-1 turns each byte into the character of the same value, so control bytes and 0xE9 can be
// compared with the hub's lines.
QString text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString portText(quint16 port)
{
    return QString::number(port);
}

// The addresses the system has a socket listening on for the port, read from
// the kernel's own tables, so the binding is seen without connecting to it.
QStringList listeningAddresses(quint16 port)
{
    QStringList found;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        // A table that cannot be opened, such as the IPv6 one on a host without IPv6, adds
        // nothing.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column titles.
        file.readLine();
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            // Field 3 is the connection state in hex, and 0A is the kernel's listening state.
            // Without this test, connected sockets on the same local port would be found too.
            if (fields.size() < 4 || fields[3] != "0A")
                continue;
            const QList<QByteArray> local = fields[1].split(':');
            if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port)
                continue;
            QByteArray bytes;
            // Eight digits are one 32-bit word printed as a number, so on a little-endian host its
            // lowest byte comes first in the address. 0100007F gives 7F 00 00 01, which is
            // 127.0.0.1. An IPv6 address is four such words, each turned on its own.
            for (int word = 0; word + 8 <= local[0].size(); word += 8) {
                const quint32 value = local[0].mid(word, 8).toUInt(nullptr, 16);
                for (int shift = 0; shift < 32; shift += 8)
                    bytes.append(static_cast<char>((value >> shift) & 0xff));
            }
            QHostAddress address;
            // Four bytes are IPv4, which QHostAddress takes as a number in host order; the sixteen
            // of IPv6 are taken as they lie.
            if (bytes.size() == 4)
                address = QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
            else
                address = QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
            found << address.toString();
        }
    }
    return found;
}

// A client that asks for a tiny receive window and never reads: the hub's
// unsent bytes can only grow.
class StalledClient
{
public:
    explicit StalledClient(quint16 port)
    {
        // A plain system socket is used because a QTcpSocket would read arriving data by itself
        // whenever the event loop runs.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Set before connecting, since the receive window is settled while the connection is made.
        const int size = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Blocks until the kernel has completed the connection with the listener's backlog. That
        // does not need the hub's event loop, so connected() can be true before the hub has taken
        // the client; tests still poll for the hub's side.
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~StalledClient() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    StalledClient(const StalledClient &) = delete;
    StalledClient &operator=(const StalledClient &) = delete;
    bool connected() const { return m_connected; }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// The rule engine's part of a forward: the send, and LastHeard when it went.
bool forward(OutputFixture &f, int index, const QByteArray &framed)
{
    // A refused send leaves LastHeard alone, so a client that takes nothing keeps running towards
    // its heartbeat failure.
    const bool sent = f.links->sendDataOutputs(index, framed);
    if (sent)
        f.link(index).LastHeard = f.clock.now();
    return sent;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. The class holds no members: each test builds its own fixture, so none depends on what
// another left behind.
class TestOutputLinks : public QObject
{
    Q_OBJECT

private slots:
    void activePortListensInactiveDoesNot();
    void connectedClientIsReportedAndGetsHeartbeats();
    void heartbeatAnswers_data();
    void heartbeatAnswers();
    void bareCarriageReturnPostponesHeartbeatOnly();
    void clientText_data();
    void clientText();
    void idleListenerRecyclesAboutOnceAMinute();
    void secondClientFindsNoListener();
    void twoRequestsQueuedTogetherTheNewerReplacesTheOlder();
    void clientLeavingMakesThePortListenAtOnce();
    void portTextThatIsNotANumberFailsEverySecond();
    void portThatCannotListenHoldsUpNoOther_data();
    void portThatCannotListenHoldsUpNoOther();
    void sendGoesOnlyToAConnectedClient();
    void busySocketIsNotClosedUntilItsSendCompletes();
    void socketClosedWhileBusyIsNotLeftBusy();
    void busyPortEndedByItsClientOrAnErrorIsIdle_data();
    void busyPortEndedByItsClientOrAnErrorIsIdle();
    void reconfigureConnectedPort_data();
    void reconfigureConnectedPort();
    void droppedRowsAreClosedAndReset();
    void stalledClientIsBoundedThenAborted();
    void stalledClientIsAbortedUnderLightTraffic();
    void bindAddress_data();
    void bindAddress();
    void addressTheHostDoesNotHaveKeepsThePortClosed();
    void repeatedListenFailureIsWrittenOnceAMinute();
    void portTakenWhileRecycledRaises109Once();
};

void TestOutputLinks::activePortListensInactiveDoesNot()
{
    const quint16 on = FreePorts::freePort();
    const quint16 off = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(on)},
                     {QStringLiteral("Bravo"), QStringLiteral("N"), portText(off)}});
    // Both texts are there before any pass has run; they come from loading the rows, not from
    // opening sockets.
    QCOMPARE(f.statusText(0), QStringLiteral("[Active] Port Enabled"));
    QCOMPARE(f.statusText(1), QStringLiteral("[IN_Active] Port disabled"));
    QVERIFY(f.link(0).Active);
    QVERIFY(!f.link(1).Active);

    f.pass();
    QCOMPARE(f.socket(0).state(), State::Listening);
    QCOMPARE(f.socket(0).localPort(), int(on));
    QCOMPARE(f.socket(1).state(), State::Closed);
    QVERIFY(f.hasLine(QStringLiteral("System: Reset to Listen on port %1   Alpha").arg(on)));
    QCOMPARE(f.statusText(0), QStringLiteral("Reset to Listen"));
    // Index 0 is grid row 1, so this is the colour of Alpha's status cell.
    QCOMPARE(f.status->outputStatus().colour(1, 2), std::optional<unsigned>(0xFF));
    // The returned client is a temporary that is gone when the statement ends. What counts is that
    // one port takes a connection and the other refuses it.
    QVERIFY(f.connectClient(on));
    QVERIFY(!f.connectClient(off));

    // LinkState is checked after a further pass, because the first one opens the socket and a
    // later one records what it finds.
    f.pass();
    QCOMPARE(f.link(0).LinkState, OutputLinkState::Listening);
    QCOMPARE(f.link(1).LinkState, OutputLinkState::Loaded);
    QVERIFY(f.numbers().isEmpty());
}

void TestOutputLinks::connectedClientIsReportedAndGetsHeartbeats()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.connectClient(port);
    QVERIFY(client);
    // No pass runs between connecting and these checks: the socket event alone takes the client
    // and writes the request line and status. The link becomes Connected in the pass below.
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
    QVERIFY(f.hasLine(QStringLiteral("Event: Incoming request on port [")));
    QVERIFY(f.statusText(0).startsWith(QStringLiteral("Incoming request on port [")));
    QVERIFY(f.statusText(0).endsWith(QStringLiteral("] index 0")));

    f.pass();
    QVERIFY(f.hasLine(QStringLiteral("System: Port %1 connected to Alpha").arg(port)));
    QCOMPARE(f.statusText(0), QStringLiteral("Connected"));
    QCOMPARE(f.link(0).LinkState, OutputLinkState::Connected);

    // The first heartbeat is due within a second of the connection, not after the first half
    // minute.
    f.clock.advanceSeconds(1);
    f.links->checkWDog();
    QCOMPARE(f.statusText(0), QStringLiteral("Send heartbeat"));
    QTRY_COMPARE_WITH_TIMEOUT(client->bytesAvailable(), qint64(3), OutputFixture::Timeout);
    QCOMPARE(client->readAll(), Heartbeat);

    // Not due again within the half minute.
    f.clock.advanceSeconds(29);
    f.links->checkWDog();
    // Absence cannot be polled for, so a heartbeat sent by mistake gets time to arrive before the
    // count is checked.
    OutputFixture::settle();
    QCOMPARE(client->bytesAvailable(), qint64(0));
    QVERIFY(f.numbers().isEmpty());
}

void TestOutputLinks::heartbeatAnswers_data()
{
    // The bytes the client writes back after each heartbeat; empty means it stays silent.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("keepsAlive");
    QTest::newRow("acknowledgement") << Ack << true;
    QTest::newRow("data frame") << QByteArray("\x02still here\x03") << true;
    // A three-byte frame other than the acknowledgement is no sign of life, so a client that
    // echoes is dropped at the same second as a silent one.
    QTest::newRow("heartbeat echoed") << Heartbeat << false;
    QTest::newRow("silent") << QByteArray() << false;
}

// Ten minutes of clock, a second at a time, the client answering each heartbeat.
void TestOutputLinks::heartbeatAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, keepsAlive);
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);
    QCOMPARE(f.link(0).LinkState, OutputLinkState::Connected);

    QList<int> heartbeatAt;
    int droppedAt = -1;
    for (int t = 1; t <= 600 && droppedAt < 0; ++t) {
        f.second();
        // Looked at straight after the tick, so droppedAt is the second in which 107 was raised.
        if (f.numbers().contains(107))
            droppedAt = t;
        OutputFixture::settle();
        const QByteArray got = client->readAll();
        // One read may hold several heartbeats; stepping by three checks each and notes its
        // second.
        for (int k = 0; k + 3 <= got.size(); k += 3) {
            QCOMPARE(got.mid(k, 3), Heartbeat);
            heartbeatAt << t;
        }
        if (!got.isEmpty() && !answer.isEmpty()) {
            client->write(answer);
            QVERIFY(client->waitForBytesWritten(OutputFixture::Timeout));
            // Lets the hub read the answer while the clock still stands at second t.
            OutputFixture::settle();
        }
    }

    QVERIFY(heartbeatAt.size() >= 2);
    QCOMPARE(heartbeatAt.first(), 1);
    for (int k = 1; k < heartbeatAt.size(); ++k) {
        const int gap = heartbeatAt[k] - heartbeatAt[k - 1];
        // The next heartbeat is due 30 seconds after the last one or after the client's answer,
        // and goes out in the first tick that finds it due, so 31 is allowed as well.
        QVERIFY2(gap >= 30 && gap <= 31, qPrintable(QStringLiteral("gap %1").arg(gap)));
    }
    if (keepsAlive) {
        QCOMPARE(droppedAt, -1);
        QCOMPARE(f.socket(0).state(), State::Connected);
        // With gaps of 31 seconds the heartbeats fall at 1, 32, 63 and so on up to 590, which
        // makes 20; 19 leaves one to spare.
        QVERIFY(heartbeatAt.size() >= 19);
        QVERIFY(f.numbers().isEmpty());
        return;
    }
    // The client was last heard when it connected, at second 0. A silence of exactly 60 seconds is
    // still allowed, so the drop comes at 61, after the heartbeats at 1 and 32.
    QCOMPARE(droppedAt, 61);
    QVERIFY(f.hasLine(QStringLiteral("System: Socket heart beat has failed. Closing port %1   Alpha").arg(port)));
    QCOMPARE(f.statusText(0), QStringLiteral("Heartbeat failure"));
    QCOMPARE(f.errors.events.last().source, QStringLiteral("Alpha"));
    QCOMPARE(f.errors.events.last().detail, QString());
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, OutputFixture::Timeout);

    // Closed by the hub after a connection: reopened without a further event,
    // and the fresh listener gets its full minute.
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    for (int t = 0; t < 3; ++t)
        f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    QCOMPARE(f.numbers(), QList<int>{107});
    QVERIFY(f.connectClient(port));
}

// Text without STX moves the next heartbeat but does not count as hearing from the client; the two
// times checked at the end show the two effects apart.
void TestOutputLinks::bareCarriageReturnPostponesHeartbeatOnly()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);

    QList<int> heartbeatAt;
    int droppedAt = -1;
    for (int t = 1; t <= 70 && droppedAt < 0; ++t) {
        f.second();
        if (f.numbers().contains(107))
            droppedAt = t;
        OutputFixture::settle();
        // The whole read must equal one heartbeat, so anything else arriving would leave a gap in
        // the list.
        if (client->readAll() == Heartbeat)
            heartbeatAt << t;
        if (t == 10) {
            client->write("\r");
            QVERIFY(client->waitForBytesWritten(OutputFixture::Timeout));
            OutputFixture::settle();
            QVERIFY(f.hasLine(QStringLiteral("System: Not a STX packet on Port %1 --> \r").arg(port)));
            QCOMPARE(f.statusText(0), QStringLiteral("\r"));
        }
    }
    // Without the text the second heartbeat would have gone at 32.
    QCOMPARE(heartbeatAt, (QList<int>{1, 41}));
    // Still 60 seconds and one tick after the connection: the text at 10 did not extend the
    // minute.
    QCOMPARE(droppedAt, 61);
}

void TestOutputLinks::clientText_data()
{
    QTest::addColumn<QByteArray>("received");
    // %1 stands for the port; an empty text means the hub must write no line at all.
    QTest::addColumn<QString>("line");
    // Whether LastHeard moves to the time of arrival; the next column says the same of
    // NextHeartbeat. Together the rows show that the two are decided separately.
    QTest::addColumn<bool>("signOfLife");
    QTest::addColumn<bool>("rescheduled");
    QTest::newRow("acknowledgement") << Ack << QString() << true << true;
    // Ignored altogether: no line, no sign of life, and the heartbeat stays due when it was.
    QTest::newRow("other three characters") << QByteArray("\x02x\x03") << QString() << false << false;
    QTest::newRow("frame") << QByteArray("\x02ok\x03") << QStringLiteral("System: Data on Port %1 --> \x02ok\x03")
                           << true << true;
    // Two acknowledgements in one read are six bytes, so they are treated as data and written out,
    // unlike a single one.
    QTest::newRow("two frames at once") << (Ack + Ack)
                                        << QString(QStringLiteral("System: Data on Port %1 --> ") + text(Ack + Ack))
                                        << true << true;
    QTest::newRow("no STX") << QByteArray("hello") << QStringLiteral("System: Not a STX packet on Port %1 --> hello")
                            << false << true;
    // The byte must come out as the one character U+00E9 and not be decoded as UTF-8.
    QTest::newRow("Latin-1 byte") << QByteArray("\xe9")
                                  << QString(QStringLiteral("System: Not a STX packet on Port %1 --> ") + QChar(0xe9))
                                  << false << true;
}

void TestOutputLinks::clientText()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, line);
    QFETCH(bool, signOfLife);
    QFETCH(bool, rescheduled);
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);
    const QDateTime connectedAt = f.clock.now();
    // Set to 5 seconds so that both outcomes differ: after the 3 seconds below, a rescheduled
    // heartbeat is due at 33 seconds from the connection and an untouched one still at 5.
    f.link(0).NextHeartbeat = connectedAt.addSecs(5);
    const int linesBefore = int(f.lines.size());

    f.clock.advanceSeconds(3);
    client->write(received);
    QVERIFY(client->waitForBytesWritten(OutputFixture::Timeout));
    OutputFixture::settle();

    QCOMPARE(f.link(0).LastHeard, signOfLife ? f.clock.now() : connectedAt);
    QCOMPARE(f.link(0).NextHeartbeat, rescheduled ? f.clock.now().addSecs(30) : connectedAt.addSecs(5));
    // Nothing of the text is left over to be joined to the next read.
    QVERIFY(f.link(0).RxBuffer.isEmpty());
    if (line.isEmpty()) {
        QCOMPARE(int(f.lines.size()), linesBefore);
    } else {
        // The line ends with the raw text, so the check also shows that nothing was added or cut
        // off behind it.
        QVERIFY2(f.lines.last().endsWith(line.arg(port)), qPrintable(f.lines.last()));
        QCOMPARE(f.statusText(0), text(received));
    }
    // The hub never answers what a client sends.
    QCOMPARE(client->bytesAvailable(), qint64(0));
    QVERIFY(f.numbers().isEmpty());
}

// A listener without a client is closed after a minute and opened again a second later, with one
// event for the close and one for finding it closed.
void TestOutputLinks::idleListenerRecyclesAboutOnceAMinute()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    QList<QPair<int, int>> events; // (second, number)
    for (int t = 1; t <= 130; ++t) {
        // Events already seen are skipped by position, so each one is paired with the second that
        // raised it.
        const int before = int(f.errors.events.size());
        f.second();
        for (int k = before; k < f.errors.events.size(); ++k)
            events.append({t, f.errors.events[k].number});
    }
    // Listening from second 0, the port is idle for more than 60 seconds at 61 and is closed with
    // 108. The tick at 62 finds it closed, raises 109 and reopens it. The next 108 comes 61
    // seconds after the last one, at 122, not 61 seconds after the reopening.
    const QList<QPair<int, int>> expected{{61, 108}, {62, 109}, {122, 108}, {123, 109}};
    QCOMPARE(events, expected);
    QCOMPARE(f.socket(0).state(), State::Listening);
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
}

void TestOutputLinks::secondClientFindsNoListener()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto first = f.connectClient(port);
    QVERIFY(first);
    // The hub must have taken the first client before the second tries; until then the listener is
    // still open and its backlog would accept the second too.
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
    QTcpSocket second;
    second.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!second.waitForConnected(OutputFixture::Timeout));
    // The refusal comes from the system: the port has no listener while its client is connected.
    QCOMPARE(second.error(), QAbstractSocket::ConnectionRefusedError);
    OutputFixture::settle();
    QCOMPARE(f.socket(0).state(), State::Connected);
    QCOMPARE(first->state(), QAbstractSocket::ConnectedState);
}

void TestOutputLinks::twoRequestsQueuedTogetherTheNewerReplacesTheOlder()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({ { QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port) } });
    f.pass();
    QCOMPARE(f.socket(0).state(), State::Listening);
    // Both are connected in the listener's backlog before the hub sees either.
    QTcpSocket older;
    QTcpSocket newer;
    older.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Blocks on this one socket without running the event loop, so the hub handles neither request
    // in between. A settle here would let it take the older client and stop listening.
    QVERIFY(older.waitForConnected(OutputFixture::Timeout));
    newer.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(newer.waitForConnected(OutputFixture::Timeout));
    // Leaves just the lines written while the queued requests are handled, which are counted
    // below.
    f.lines.clear();

    QTRY_COMPARE_WITH_TIMEOUT(older.state(), QAbstractSocket::UnconnectedState, OutputFixture::Timeout);
    OutputFixture::settle();
    int requests = 0;
    for (const QString &line : std::as_const(f.lines))
        requests += line.contains(QStringLiteral("Event: Incoming request on port [")) ? 1 : 0;
    QCOMPARE(requests, 2);
    QCOMPARE(f.socket(0).state(), State::Connected);
    // The client's own port tells which of the two now holds the socket.
    QCOMPARE(f.socket(0).remotePort(), int(newer.localPort()));
    QCOMPARE(newer.state(), QAbstractSocket::ConnectedState);
}

void TestOutputLinks::clientLeavingMakesThePortListenAtOnce()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);

    client->disconnectFromHost();
    // Destroys the client's socket, so nothing on this side can keep the connection open.
    client.reset();
    // No pass is run here: the close event itself makes the port listen again.
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Listening, OutputFixture::Timeout);
    // The index is followed directly by the description, without a blank: "0" and "Alpha".
    QVERIFY(f.hasLine(QStringLiteral("Event: Remote close request on socket 0Alpha")));
    QCOMPARE(f.statusText(0), QStringLiteral("Reset to Listen"));
    // The link's state lags behind its socket, which listens already; the next tick records
    // Listening.
    QCOMPARE(f.link(0).LinkState, OutputLinkState::RemoteClosed);
    QCOMPARE(f.socket(0).localPort(), int(port));

    f.second();
    QCOMPARE(f.link(0).LinkState, OutputLinkState::Listening);
    QVERIFY(f.numbers().isEmpty());
    auto again = f.connectClient(port);
    QVERIFY(again);
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
}

void TestOutputLinks::portTextThatIsNotANumberFailsEverySecond()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), QStringLiteral("50x1")},
                     {QStringLiteral("Bravo"), QStringLiteral("Y"), portText(port)}});
    int otherSteps = 0;
    // Counts another step of the same tick, to show that a failing port does not stop the rest of
    // the tick.
    f.ticks.system.fill(SystemStep::CheckLogBackup, [&] { ++otherSteps; });
    for (int t = 1; t <= 3; ++t)
        f.second();
    // One event for each of the three seconds: the bad text is tried again in every tick and not
    // given up.
    QCOMPARE(f.numbers(), (QList<int>{902, 902, 902}));
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
    QCOMPARE(f.errors.events.first().detail, QStringLiteral("HubOutput Alpha Port '50x1' is not a whole number"));
    QCOMPARE(f.socket(0).state(), State::Closed);
    QCOMPARE(f.socket(1).state(), State::Listening);
    QCOMPARE(otherSteps, 3);

    // With a port that is a number, it listens too.
    f.setColumn(QStringLiteral("Alpha"), QStringLiteral("Port"), portText(FreePorts::freePort()));
    // The changed row is read again on commit, and the tick after it opens the port.
    f.commit();
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    QCOMPARE(f.socket(1).state(), State::Listening);
}

void TestOutputLinks::portThatCannotListenHoldsUpNoOther_data()
{
    QTest::addColumn<int>("bad"); // its row in Description order
    QTest::addColumn<bool>("held"); // another program holds its port; otherwise it reads 273O1
    const QStringList where{QStringLiteral("first"), QStringLiteral("middle"), QStringLiteral("last")};
    // Three positions with two kinds of failure give six rows. The position matters because a
    // failure that ended the loop over the ports would hit those behind it and spare those before
    // it.
    for (int bad = 0; bad < 3; ++bad) {
        QTest::addRow("273O1 %s", qPrintable(where[bad])) << bad << false;
        QTest::addRow("held %s", qPrintable(where[bad])) << bad << true;
    }
}

// A port that cannot listen fails its own step each second; the ports before
// and after it listen and take their clients as they would without it.
void TestOutputLinks::portThatCannotListenHoldsUpNoOther()
{
    QFETCH(int, bad);
    QFETCH(bool, held);
    QTcpServer holder;
    // Stays open until the test ends, so the port remains taken through all passes.
    QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    // The first of three neighbouring free ports, used as first + k; 0 means none were found.
    const quint16 first = FreePorts::freePorts(3);
    QVERIFY(first != 0);
    const QStringList names{QStringLiteral("OUT-A"), QStringLiteral("OUT-B"), QStringLiteral("OUT-C")};
    QList<OutputRow> rows;
    for (int k = 0; k < 3; ++k) {
        // The last choice has the letter O among its digits, so it cannot be read as a number.
        const QString port = k != bad ? portText(quint16(first + k))
                             : held   ? portText(holder.serverPort())
                                      : QStringLiteral("273O1");
        rows.append({names[k], QStringLiteral("Y"), port});
    }
    OutputFixture f(rows);

    f.second();
    for (int k = 0; k < 3; ++k)
        QCOMPARE(f.socket(k).state(), k == bad ? State::Closed : State::Listening);
    // A second tick lets the good ports be recorded as Listening and shows the bad one failing
    // again.
    f.second();
    QCOMPARE(f.socket(bad).state(), State::Closed);
    for (int k = 0; k < 3; ++k) {
        if (k == bad)
            continue;
        QCOMPARE(f.link(k).LinkState, OutputLinkState::Listening);
        auto client = f.acceptedClient(k, quint16(first + k));
        QVERIFY(client);
        QVERIFY(f.hasLine(QStringLiteral("System: Port %1 connected to %2").arg(first + k).arg(names[k])));
    }

    // Each pass (two, then one for each client) names the bad port and what
    // is wrong with it; nothing else failed.
    QCOMPARE(f.numbers(), QList<int>(4, ErrorNumber::SystemTick));
    for (const ConfigRecorder::Event &event : std::as_const(f.errors.events)) {
        QCOMPARE(event.source, names[bad]);
        if (!held)
            QCOMPARE(event.detail, QStringLiteral("HubOutput %1 Port '273O1' is not a whole number").arg(names[bad]));
    }
    // The system's own reason follows "reports" and can differ between hosts, so the check ends
    // before it.
    if (held)
        QVERIFY(f.hasLine(QStringLiteral("System: Can not listen on port %1 at address 127.0.0.1   %2 reports ")
                              .arg(holder.serverPort())
                              .arg(names[bad])));
}

void TestOutputLinks::sendGoesOnlyToAConnectedClient()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    // STX stands apart because "\x02a" would be read as a single escape, a being a hex digit. The
    // bytes E9 and FF show that the packet goes out unchanged, without any text conversion.
    const QByteArray packet = QByteArray("\x02") + "a|b|\xe9\xff|J1" + "\x03";
    QVERIFY(!f.links->sendDataOutputs(0, packet)); // closed
    QVERIFY(!f.links->sendDataOutputs(5, packet)); // no such port
    f.pass();
    QVERIFY(!f.links->sendDataOutputs(0, packet)); // listening
    // A refused send must not mark the port busy, or closing it would be refused later.
    QVERIFY(f.link(0).SendIdle);

    auto client = f.connectClient(port);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
    QVERIFY(f.links->sendDataOutputs(0, packet));
    // No event has run since the send, so its completion cannot have been seen yet. SendIdle turns
    // true again once the loop has reported the bytes as written.
    QVERIFY(!f.link(0).SendIdle);
    QTRY_COMPARE_WITH_TIMEOUT(client->bytesAvailable(), qint64(packet.size()), OutputFixture::Timeout);
    QCOMPARE(client->readAll(), packet);
    QTRY_VERIFY_WITH_TIMEOUT(f.link(0).SendIdle, OutputFixture::Timeout);
    QVERIFY(f.numbers().isEmpty());
}

void TestOutputLinks::busySocketIsNotClosedUntilItsSendCompletes()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);

    QVERIFY(f.links->sendDataOutputs(0, QByteArray("\x02p\x03")));
    // The event loop has not run since the send, so the port still counts as busy. The close is
    // refused and changes neither the socket nor the link state.
    QVERIFY(!f.links->closeOutputSocket(0));
    QVERIFY(f.hasLine(QStringLiteral("System: Can not close. Socket busy. %1   Alpha").arg(port)));
    QCOMPARE(f.socket(0).state(), State::Connected);
    QCOMPARE(f.link(0).LinkState, OutputLinkState::Connected);

    QTRY_VERIFY_WITH_TIMEOUT(f.link(0).SendIdle, OutputFixture::Timeout);
    QVERIFY(f.links->closeOutputSocket(0));
    QVERIFY(f.hasLine(QStringLiteral("System: Close port %1   Alpha").arg(port)));
    QCOMPARE(f.statusText(0), QStringLiteral("Closed"));
    QCOMPARE(f.socket(0).state(), State::Closed);
    // A closed port goes back to the state it had after loading, from which a pass opens it again.
    QCOMPARE(f.link(0).LinkState, OutputLinkState::Loaded);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, OutputFixture::Timeout);
}

// A send still outstanding when the socket is closed never completes: the
// close itself leaves the port idle, so the next client can be closed again.
void TestOutputLinks::socketClosedWhileBusyIsNotLeftBusy()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);

    QVERIFY(f.links->sendDataOutputs(0, QByteArray("\x02p\x03")));
    // Closes without regard to the outstanding send, where closeOutputSocket would refuse.
    f.links->closeAllSocketsImmediate();
    QCOMPARE(f.socket(0).state(), State::Closed);
    QVERIFY(f.hasLine(QStringLiteral("System: Close port %1   Alpha").arg(port)));
    QCOMPARE(f.statusText(0), QStringLiteral("Closed"));
    QVERIFY(f.link(0).SendIdle);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, OutputFixture::Timeout);

    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    auto next = f.connectClient(port);
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
    QVERIFY(f.link(0).SendIdle);
    // This is what a busy flag left behind would break: with SendIdle still false, the close would
    // return false.
    QVERIFY(f.links->closeOutputSocket(0));
    QCOMPARE(f.socket(0).state(), State::Closed);
}

void TestOutputLinks::busyPortEndedByItsClientOrAnErrorIsIdle_data()
{
    QTest::addColumn<bool>("byClient");
    QTest::newRow("client closes") << true;
    QTest::newRow("socket error") << false;
}

// A send outstanding when the connection ends went with it: the port must not
// stay busy, or the next client could never be closed by the hub.
void TestOutputLinks::busyPortEndedByItsClientOrAnErrorIsIdle()
{
    QFETCH(bool, byClient);
    const quint16 port = FreePorts::freePort();
    OutputFixture f({ { QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port) } });
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);
    // Set by hand, because a small send over loopback completes too soon to be caught outstanding.
    f.link(0).SendIdle = false;
    if (byClient) {
        client->disconnectFromHost();
        QTRY_VERIFY_WITH_TIMEOUT(
            f.hasLine(QStringLiteral("Event: Remote close request on socket 0Alpha")), OutputFixture::Timeout);
    } else {
        // The signal is emitted directly, as a network error is hard to provoke on loopback. Its
        // handler has run when emit returns, so the state is checked without waiting.
        emit f.links->sockets().error(0, QAbstractSocket::NetworkError, QStringLiteral("Network unreachable"));
        QCOMPARE(f.link(0).LinkState, OutputLinkState::Loaded);
    }
    QVERIFY(f.link(0).SendIdle);
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    // A further client shows that the port recovered fully: it connects, and the hub can close it
    // again.
    auto next = f.connectClient(port);
    QVERIFY(next);
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
    QVERIFY(f.links->closeOutputSocket(0));
    QCOMPARE(f.socket(0).state(), State::Closed);
}

void TestOutputLinks::reconfigureConnectedPort_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value"); // "new port" for a free port
    QTest::addColumn<bool>("clientKept");
    QTest::addColumn<QString>("line");
    // A new port number needs a new listener, so the client on the old one is dropped.
    QTest::newRow("port") << QStringLiteral("Port") << QStringLiteral("new port") << false
                          << QStringLiteral("System: Update closing output socket on [0]  Alpha");
    // The description is no part of the socket, so the connection survives and the row is loaded
    // again around it.
    QTest::newRow("description") << QStringLiteral("Description") << QStringLiteral("Alpha 2") << true
                                 << QStringLiteral("System: Load port ");
    QTest::newRow("deactivated") << QStringLiteral("Active") << QStringLiteral("N") << false
                                 << QStringLiteral("System: UPDATE: Closing port ");
    // Text other than N leaves the port active, so X changes nothing for the client.
    QTest::newRow("only N deactivates") << QStringLiteral("Active") << QStringLiteral("X") << true
                                        << QStringLiteral("System: Load port ");
}

void TestOutputLinks::reconfigureConnectedPort()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, clientKept);
    QFETCH(QString, line);
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.pass();
    auto client = f.acceptedClient(0, port);
    QVERIFY(client);
    OutputFixture::settle();

    const quint16 newPort = FreePorts::freePort();
    // The data row cannot hold the number, since a free port is known only while the test runs.
    if (value == QLatin1String("new port"))
        value = portText(newPort);
    f.setColumn(QStringLiteral("Alpha"), column, value);
    // The line looked for must come from this commit and not from the first load.
    f.lines.clear();
    f.commit();
    QVERIFY2(f.hasLine(line), qPrintable(f.lines.join(QLatin1Char('\n'))));
    OutputFixture::settle();

    if (clientKept) {
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(f.socket(0).state(), State::Connected);
        // Loading the row again does not touch the socket, and the next tick reports the kept
        // client as connected once more, under the description now in force.
        f.second();
        QVERIFY(f.hasLine(QStringLiteral(" connected to ") + f.link(0).Description));
        QCOMPARE(f.link(0).LinkState, OutputLinkState::Connected);
        if (column == QLatin1String("Description"))
            QCOMPARE(f.link(0).Description, value);
        QVERIFY(f.link(0).Active);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, OutputFixture::Timeout);
    // More ticks than the reopening needs, so a repeated event would show up in the counts below.
    for (int t = 0; t < 3; ++t)
        f.second();
    if (column == QLatin1String("Port")) {
        QVERIFY(f.hasLine(QStringLiteral("System: Updated socket [0]  Alpha Field  [Port]  To %1").arg(newPort)));
        QCOMPARE(f.socket(0).state(), State::Listening);
        QCOMPARE(f.socket(0).localPort(), int(newPort));
        // The old port must be given up, not just joined by the new one.
        QVERIFY(!f.connectClient(port));
        QVERIFY(f.connectClient(newPort));
        // Found closed after it was connected.
        QCOMPARE(f.numbers(), QList<int>{109});
        return;
    }
    {
        QCOMPARE(f.statusText(0), QStringLiteral("[IN_Active] Port disabled"));
        QVERIFY(!f.link(0).Active);
        QCOMPARE(f.socket(0).state(), State::Closed);
        QVERIFY(!f.connectClient(port));
    }
    // Switching a port off is no failure: unlike the change of port, it raises no event.
    QVERIFY(f.numbers().isEmpty());
}

void TestOutputLinks::droppedRowsAreClosedAndReset()
{
    const quint16 first = FreePorts::freePort();
    const quint16 second = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(first)},
                     {QStringLiteral("Bravo"), QStringLiteral("Y"), portText(second)}});
    f.pass();
    auto client = f.connectClient(second);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(1).state(), State::Connected, OutputFixture::Timeout);
    // Records Bravo as connected before its row goes, so the commit has a live link to take down.
    f.pass();

    f.removeRow(QStringLiteral("Bravo"));
    f.commit();
    QCOMPARE(f.outputLinks.outputCount(), 1);
    // The socket object outlives its row, so index 1 can still be asked for although one output is
    // left.
    QCOMPARE(f.socket(1).state(), State::Closed);
    QCOMPARE(f.link(1).LinkState, OutputLinkState::Prepared);
    QVERIFY(!f.link(1).Active);
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, OutputFixture::Timeout);
    // The tick must leave the socket beyond the row count closed.
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    QCOMPARE(f.socket(1).state(), State::Closed);

    // Added again, the kept socket serves it.
    f.addRow({QStringLiteral("Bravo"), QStringLiteral("Y"), portText(second)});
    f.commit();
    f.second();
    QCOMPARE(f.socket(1).state(), State::Listening);
}

void TestOutputLinks::stalledClientIsBoundedThenAborted()
{
    const quint16 stalledPort = FreePorts::freePort();
    const quint16 readingPort = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(stalledPort)},
                     {QStringLiteral("Bravo"), QStringLiteral("Y"), portText(readingPort)}});
    f.pass();
    StalledClient stalled(stalledPort);
    QVERIFY(stalled.connected());
    auto reading = f.connectClient(readingPort);
    QVERIFY(reading);
    QByteArray received;
    // Reads as data arrives, so this client's port keeps draining whenever events run.
    QObject::connect(reading.get(), &QIODevice::readyRead, reading.get(), [&] { received += reading->readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(1).state(), State::Connected, OutputFixture::Timeout);
    f.pass();

    // 1 + 1022 + 1 bytes, exactly 1024.
    const QByteArray packet = QByteArray("\x02") + QByteArray(1022, 'x') + "\x03";
    int sentToReading = 0;
    int refused = 0;
    // The limit of 60000 packets, about 61 MB, ends the loop even if no send is ever refused.
    for (int k = 0; k < 60000 && refused < 3; ++k) {
        if (!forward(f, 0, packet))
            ++refused;
        if (forward(f, 1, packet))
            ++sentToReading;
        // After each 32 packets, or 32 KiB, the reading port gets to drain; without this its own
        // unsent bytes would pile up to the bound too.
        if (k % 32 == 0)
            QCoreApplication::processEvents();
    }
    QCOMPARE(refused, 3);
    QVERIFY(f.socket(0).bytesToWrite() <= OutputLinks::MaxUnsentBytes);
    // A packet that would pass the bound is refused whole, so the unsent bytes stop less than one
    // packet below it.
    QVERIFY(f.socket(0).bytesToWrite() > OutputLinks::MaxUnsentBytes - packet.size());
    // One event for each refused packet. There are three in all, so the reading port refused
    // nothing.
    QCOMPARE(f.numbers(), (QList<int>{100, 100, 100}));
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
    // Waits longer than the other checks, as everything sent during the loop may still have to
    // arrive.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), qsizetype(sentToReading) * packet.size(), 20000);
    QVERIFY(received.startsWith(packet) && received.endsWith(packet));

    // A minute on, the reading port is still fed; the stalled client's
    // heartbeat fails and, its send outstanding all that time, it is dropped.
    f.clock.advanceSeconds(61);
    // Whether this send still finds the port full depends on how much the
    // system's buffers took from it while the reading client drained (more on
    // a slow run); the stalled client is dropped either way.
    forward(f, 0, packet);
    // A successful forward also sets LastHeard to now. Without it the reading port would be 61
    // seconds old as well and fail its heartbeat in the pass below.
    QVERIFY(forward(f, 1, packet));
    // Removes the events of the refused sends, so that 107 must be the one event of the pass.
    f.errors.clear();
    f.pass();
    // The ordinary close is tried first and refused because of the outstanding send; the drop
    // follows in the same pass.
    QVERIFY(f.hasLine(QStringLiteral("System: Can not close. Socket busy. %1   Alpha").arg(stalledPort)));
    QVERIFY(f.hasLine(QStringLiteral("System: Client does not read. Dropping ")));
    QCOMPARE(f.numbers(), QList<int>{107});
    QCOMPARE(f.socket(0).state(), State::Closed);
    // Dropping discards what was still waiting, so nothing is carried over to the next client.
    QCOMPARE(f.socket(0).bytesToWrite(), qint64(0));
    QVERIFY(f.link(0).SendIdle);
    QCOMPARE(f.socket(1).state(), State::Connected);

    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    for (int t = 0; t < 3; ++t)
        f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    QCOMPARE(f.numbers(), QList<int>{107});
}

// One packet the client never reads, then only heartbeats: the unsent bytes
// stay far under the bound, and the send has been outstanding since the packet.
void TestOutputLinks::stalledClientIsAbortedUnderLightTraffic()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({ { QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port) } });
    f.pass();
    StalledClient stalled(port);
    QVERIFY(stalled.connected());
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
    f.pass();

    // Packets at the start until the system's buffers are full and some wait in the hub.
    const QByteArray packet = QByteArray("\x02") + QByteArray(64 * 1024, 'x') + "\x03";
    // Stops at the first packet of which something stays in the hub. How many that takes depends
    // on the system's buffers; 64 packets, about 4 MB, are the limit.
    for (int k = 0; k < 64 && f.socket(0).bytesToWrite() == 0; ++k) {
        QVERIFY(forward(f, 0, packet));
        OutputFixture::settle();
    }
    QVERIFY(f.socket(0).bytesToWrite() > 0);
    // Far below the bound, so the drop that follows cannot come from a refused packet.
    QVERIFY(f.socket(0).bytesToWrite() < OutputLinks::MaxUnsentBytes / 2);
    QVERIFY(!f.link(0).SendIdle);

    int droppedAt = -1;
    for (int t = 1; t <= 90 && droppedAt < 0; ++t) {
        f.second();
        OutputFixture::settle();
        if (f.numbers().contains(107))
            droppedAt = t;
    }
    // The clock stood still while the buffers filled, so the last forward counts as second 0. The
    // heartbeats queued since then do not renew it, and the drop comes at the first tick past 60.
    QCOMPARE(droppedAt, 61);
    QVERIFY(f.hasLine(QStringLiteral("System: Client does not read. Dropping ")));
    QCOMPARE(f.socket(0).state(), State::Closed);
    QVERIFY(f.link(0).SendIdle);
}

void TestOutputLinks::bindAddress_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QString>("connectTo"); // empty: the test does not connect
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QStringLiteral("127.0.0.1")
                              << QStringLiteral("127.0.0.1");
    QTest::newRow("every interface") << QStringLiteral("0.0.0.0") << QStringLiteral("0.0.0.0")
                                     << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << QStringLiteral("::1") << QStringLiteral("::1");
    // With no address configured the hub binds the host's own address. That differs between
    // machines, so the expected value is asked of a HubSocket.
    QTest::newRow("empty") << QString() << HubSocket(0).localIP() << QString();
}

void TestOutputLinks::bindAddress()
{
    QFETCH(QString, configured);
    QFETCH(QString, bound);
    QFETCH(QString, connectTo);
    // The free port is looked for on a loopback address of the same family as the one configured.
    const QHostAddress probeAddress(configured == QLatin1String("::1") ? QStringLiteral("::1")
                                                                       : QStringLiteral("127.0.0.1"));
    const quint16 port = FreePorts::freePort(probeAddress);
    // On a host without IPv6 no port can be found on ::1, and the row is skipped instead of
    // failing.
    if (port == 0)
        QSKIP("no such loopback address on this host");
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}}, configured);
    QCOMPARE(f.links->bindAddress(), bound);
    f.pass();
    QCOMPARE(f.socket(0).state(), State::Listening);
    // The list must hold exactly one entry, so a second listener on another address would fail the
    // check too.
    QCOMPARE(listeningAddresses(port), QStringList{bound});
    if (connectTo.isEmpty())
        return;
    auto client = f.connectClient(port, connectTo);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(f.socket(0).state(), State::Connected, OutputFixture::Timeout);
}

void TestOutputLinks::addressTheHostDoesNotHaveKeepsThePortClosed()
{
    const QString foreign = QStringLiteral("192.0.2.1"); // documentation range
    // On a host that does have the address, the listen would succeed and the test would prove
    // nothing.
    if (QNetworkInterface::allAddresses().contains(QHostAddress(foreign)))
        QSKIP("this host has the documentation address");
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)},
                     {QStringLiteral("Bravo"), QStringLiteral("Y"), portText(FreePorts::freePort())}},
                    foreign);
    f.second();
    f.second();
    // Each port fails on its own, every second.
    QCOMPARE(f.numbers(), (QList<int>{902, 902, 902, 902}));
    QVERIFY(f.hasLine(QStringLiteral("System: Can not listen on port %1 at address %2   Alpha reports ")
                          .arg(port)
                          .arg(foreign)));
    QCOMPARE(f.socket(0).state(), State::Closed);
    QCOMPARE(f.socket(1).state(), State::Closed);

    // The next load reads the key again and the next pass listens.
    f.setBindAddress(QStringLiteral("127.0.0.1"));
    f.commit();
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    // The kernel's table confirms that the new address is the one in use, not just that the port
    // is open.
    QCOMPARE(listeningAddresses(port), QStringList{QStringLiteral("127.0.0.1")});
}

void TestOutputLinks::repeatedListenFailureIsWrittenOnceAMinute()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const quint16 port = holder.serverPort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    const QString failing = QStringLiteral("System: Can not listen on port %1 at address 127.0.0.1   Alpha reports ")
                                .arg(port);
    // Collects what follows the fixed part of each failure line: the system's reason and, on the
    // later lines, the count of repeats.
    const auto failureLines = [&] {
        QStringList found;
        for (const QString &line : f.lines)
            if (line.contains(failing))
                found << line.mid(line.indexOf(failing) + failing.size());
        return found;
    };
    // The count is taken before the loop, so events raised earlier do not enter the sum.
    const qsizetype eventsBefore = f.numbers().count(902);
    const int seconds = 150;
    for (int i = 0; i < seconds; ++i)
        f.second();

    // The first failure, then one line a minute with the count of those held back.
    const QStringList lines = failureLines();
    // Written at seconds 1, 61 and 121. Between two lines lie 59 further attempts, 2 to 60 and 62
    // to 120. The next would be due at 181, after the 150 seconds.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(!lines[0].contains(QStringLiteral("repeated")), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(QStringLiteral(" (repeated 59 times)")), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(QStringLiteral(" (repeated 59 times)")), qPrintable(lines[2]));
    // Every failed attempt still raises its error event.
    QCOMPARE(f.numbers().count(902) - eventsBefore, seconds);
    QCOMPARE(f.socket(0).state(), State::Closed);

    holder.close();
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    // The first success after failures is announced with a line of its own.
    QVERIFY(f.hasLine(QStringLiteral("System: Listening again on port %1 at address 127.0.0.1   Alpha").arg(port)));
    f.second();
    // Still three: the 29 failures held back from 122 to 150 are not written afterwards.
    QCOMPARE(failureLines().size(), 3);
}

// The idle listener is closed (108); another program takes its port before
// the next pass reopens it: the close is reported once, then each failed
// reopen on its own.
void TestOutputLinks::portTakenWhileRecycledRaises109Once()
{
    const quint16 port = FreePorts::freePort();
    OutputFixture f({{QStringLiteral("Alpha"), QStringLiteral("Y"), portText(port)}});
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
    // The idle close is due after about 61 seconds; 70 is the limit if it does not come.
    for (int s = 0; s < 70 && !f.numbers().contains(ErrorNumber::OutputListenerIdle); ++s)
        f.second();
    QCOMPARE(f.numbers(), QList<int>{ErrorNumber::OutputListenerIdle});
    QTcpServer holder;
    // Taken in the same second in which the hub closed it, before a tick can open it again.
    QVERIFY(holder.listen(QHostAddress(QHostAddress::LocalHost), port));

    for (int s = 0; s < 3; ++s)
        f.second();
    // The first of the three ticks raises two events, 109 for finding the port closed and one for
    // the failed reopening. The other two raise just the failure, since the close has already been
    // reported.
    QCOMPARE(f.numbers(), (QList<int>{ErrorNumber::OutputListenerIdle, ErrorNumber::OutputUnexpectedlyClosed,
                                      ErrorNumber::SystemTick, ErrorNumber::SystemTick,
                                      ErrorNumber::SystemTick}));
    holder.close();
    f.second();
    QCOMPARE(f.socket(0).state(), State::Listening);
}

// Runs on QCoreApplication, so the tests get an event loop for their sockets without needing a
// display. The include after it is required because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestOutputLinks)
#include "TestOutputLinks.moc"
