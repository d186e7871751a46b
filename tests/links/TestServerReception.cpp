#include "ServerLinksFixture.h"
#include "base/ErrorNumbers.h"
#include "base/LoopTurn.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <stdexcept>

namespace {

// Link `i` of the fixture connected to its peer.
bool connectTo(LinksFixture &f, Peer &peer, int i, int clients)
{
    // The count covers the connections the peer has accepted so far, closed ones included, so a
    // reconnect asks for 2.
    return f.connectLink(i) && peer.waitForClients(clients);
}

// Sums the byte counts of the link's arrivals, so a test sends its next piece
// only once the hub has handled the previous one (TCP keeps no boundaries).
class Arrivals
{
public:
    // The spy records from here on, so the object must exist before the first send it is to count.
    Arrivals(LinksFixture &f, int link)
        : m_spy(&f.links.wskServers(), &SocketArray::dataArrival)
        , m_link(link)
    {
    }
    qint64 bytes()
    {
        qint64 sum = 0;
        for (const QList<QVariant> &arrival : std::as_const(m_spy)) {
            if (arrival.at(0).toInt() == m_link)
                sum += arrival.at(1).toLongLong();
        }
        return sum;
    }
    bool waitForBytes(qint64 total)
    {
        // The sum is never reset, so callers pass running totals: pieces of 3 and 2 bytes wait for
        // 3, then for 5.
        return QTest::qWaitFor([&] { return bytes() >= total; }, WaitMs);
    }

private:
    QSignalSpy m_spy;
    int m_link;
};

QStringList recordsOf(const LinksFixture &f, int link)
{
    QStringList out;
    for (const auto &record : f.records) {
        if (record.first == link)
            out << record.second;
    }
    return out;
}

} // namespace

class TestServerReception : public QObject
{
    Q_OBJECT

private slots:
    void framesOnARealConnection_data();
    void framesOnARealConnection();
    void waitingFrameOver64KiBGives106AndTheLinkGoesOn();
    void reconnectAfterADroppedFrameStartsAfresh_data();
    void reconnectAfterADroppedFrameStartsAfresh();
    void badInputOnOneLinkLosesNothingElse();
    void failingRecordHandlerRaises201AndTheNextArrivalIsHandled();
    void recordTheRulesCannotTakeIsRejectedWith207();
    void failureMidArrivalKeepsTheEarlierAcknowledgements();
    void repliesOfATurnGoBeforeItsLines();
    void acknowledgementsAreNotHeldForTheServersAck();
};

void TestServerReception::framesOnARealConnection_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("pendingAfterFirst"); // RxBuffer once the first piece is handled
    QTest::addColumn<QByteArray>("replies");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("dataLines");
    QTest::addColumn<bool>("heard");
    QTest::addColumn<bool>("heartbeatStatus");

    const QByteArray none;
    QTest::newRow("lone heartbeat") << QByteArrayList { framed("<H>") } << none << AckBytes << QStringList() << 0
                                    << true << true;
    // A lone h or X is not a heartbeat: it is rejected and leaves LastHeard alone, yet it still
    // sets the heartbeat status text and produces no data line.
    QTest::newRow("lower-case heartbeat")
        << QByteArrayList { framed("<h>") } << none << RejectBytes << QStringList() << 0 << false << true;
    QTest::newRow("one-letter record") << QByteArrayList { framed("<X>") } << none << RejectBytes << QStringList() << 0
                                       << false << true;
    QTest::newRow("one record") << QByteArrayList { framed("<T|a|b>") } << none << AckBytes
                                << QStringList { QStringLiteral("T|a|b") } << 1 << true << false;
    QTest::newRow("two records in one arrival")
        << QByteArrayList { framed("<ab><cd>") } << none << AckBytes + AckBytes
        << QStringList { QStringLiteral("ab"), QStringLiteral("cd") } << 2 << true << false;
    // Two heartbeats in one arrival give one data line although a lone heartbeat gives none, and
    // both are acknowledged.
    QTest::newRow("heartbeat twice in one arrival")
        << QByteArrayList { framed("<H><H>") } << none << AckBytes + AckBytes << QStringList() << 1 << true << true;
    // The first piece stays in RxBuffer with its STX until the ETX comes; the record is then abc
    // and gets a single reply.
    QTest::newRow("STX a b, then c ETX") << QByteArrayList { framed("<ab"), framed("c>") } << framed("<ab") << AckBytes
                                         << QStringList { QStringLiteral("abc") } << 1 << true << false;
    QTest::newRow("split heartbeat") << QByteArrayList { framed("<H"), framed(">") } << framed("<H") << AckBytes
                                     << QStringList() << 0 << true << true;
    // Bytes ahead of the STX cost the whole arrival: the complete record ab is neither passed on
    // nor answered, and nothing stays behind to disturb cd.
    QTest::newRow("CR before STX drops the arrival")
        << QByteArrayList { framed("\r<ab>"), framed("<cd>") } << none << AckBytes
        << QStringList { QStringLiteral("cd") } << 1 << true << false;
    // A later STX is ordinary data. The expected literal is split because \x02b would be read as
    // the single hex escape 0x2b.
    QTest::newRow("second STX inside a record") << QByteArrayList { framed("<a<b>") } << none << AckBytes
                                                << QStringList { QStringLiteral("a\x02"
                                                                                "b") }
                                                << 1 << true << false;
    // Each byte becomes one character: 0xE9 and 0xFF give a record two characters long, which
    // decoding as UTF-8 would not.
    QTest::newRow("bytes above 127 are Latin-1")
        << QByteArrayList { QByteArray("\x02\xe9\xff\x03") } << none << AckBytes
        << QStringList { QString::fromLatin1("\xe9\xff") } << 1 << true << false;
}

void TestServerReception::framesOnARealConnection()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, pendingAfterFirst);
    QFETCH(QByteArray, replies);
    QFETCH(QStringList, records);
    QFETCH(int, dataLines);
    QFETCH(bool, heard);
    QFETCH(bool, heartbeatStatus);

    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(connectTo(f, peer, 0, 1));
    // Moves the clock away from the connection time, so that a refreshed LastHeard differs from
    // the value saved next.
    f.clock.advanceSeconds(30);
    const QDateTime before = f.table.at(0).LastHeard;
    const qsizetype linesBefore = f.lines.size();

    Arrivals arrivals(f, 0);
    qint64 sent = 0;
    for (qsizetype k = 0; k < pieces.size(); ++k) {
        peer.send(pieces.at(k));
        sent += pieces.at(k).size();
        QVERIFY(arrivals.waitForBytes(sent));
        if (k == 0 && pieces.size() > 1) {
            QCOMPARE(f.table.at(0).RxBuffer, pendingAfterFirst);
            if (!pendingAfterFirst.isEmpty())
                QVERIFY(f.table.at(0).SendIdle); // nothing acknowledged yet
        }
    }
    QVERIFY(peer.waitForReceived(replies.size()));
    QTest::qWait(20);
    QCOMPARE(peer.received(), replies);
    QCOMPARE(recordsOf(f, 0), records);
    QCOMPARE(f.table.at(0).RxBuffer, QByteArray());
    QCOMPARE(f.table.at(0).LastHeard, heard ? f.clock.now() : before);

    int shown = 0;
    // Starting at linesBefore leaves out the lines logged while connecting, and the STX in the
    // prefix limits the count to data that begins with a frame.
    for (qsizetype k = linesBefore; k < f.lines.size(); ++k)
        shown += f.lines.at(k).startsWith(QStringLiteral("System: Data from Alpha --> \x02")) ? 1 : 0;
    QCOMPARE(shown, dataLines);
    QCOMPARE(f.statusText(0) == QStringLiteral("Heartbeat Rxd"), heartbeatStatus);
    // The send completes: the link is idle again.
    QVERIFY(f.waitFor([&] { return f.table.at(0).SendIdle; }));
    QVERIFY(f.errors.events.isEmpty());
}

void TestServerReception::waitingFrameOver64KiBGives106AndTheLinkGoesOn()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(connectTo(f, peer, 0, 1));

    Arrivals arrivals(f, 0);
    const QByteArray longFrame = framed("<") + QByteArray(70000, 'a');
    peer.send(longFrame);
    QVERIFY(arrivals.waitForBytes(longFrame.size()));
    LoopTurn::finish(); // the event follows the arrival's replies in its turn
    QCOMPARE(f.errors.numbers(), QList<int> { ErrorNumber::FrameTooLong });
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
    QVERIFY(f.table.at(0).RxBuffer.isEmpty());

    peer.send(QByteArray("more of it") + framed("><ok>"));
    QVERIFY(peer.waitForReceived(3));
    QCOMPARE(peer.received(), AckBytes);
    QCOMPARE(recordsOf(f, 0), QStringList { QStringLiteral("ok") });
    QCOMPARE(f.links.wskServers().at(0).state(), HubSocket::SocketState::Connected);
}

void TestServerReception::reconnectAfterADroppedFrameStartsAfresh_data()
{
    QTest::addColumn<QByteArray>("arrival");
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<QByteArray>("answer");
    // If the skipping survived the reconnect, this frame and the heartbeat below would be
    // swallowed up to their ETX and get no answer.
    QTest::newRow("a record") << framed("<ok>") << QStringList { QStringLiteral("ok") } << AckBytes;
    QTest::newRow("a heartbeat") << framed("<H>") << QStringList() << AckBytes;
    // As on any fresh connection: text without STX drops the arrival.
    QTest::newRow("text before a record") << framed("x<ok>") << QStringList() << QByteArray();
}

// The frame dropped for its length must not reach into the next connection.
void TestServerReception::reconnectAfterADroppedFrameStartsAfresh()
{
    QFETCH(QByteArray, arrival);
    QFETCH(QStringList, records);
    QFETCH(QByteArray, answer);
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(connectTo(f, peer, 0, 1));
    Arrivals arrivals(f, 0);
    const QByteArray longFrame = framed("<") + QByteArray(70000, 'a');
    peer.send(longFrame);
    QVERIFY(arrivals.waitForBytes(longFrame.size()));
    LoopTurn::finish(); // the event follows the arrival's replies in its turn
    QCOMPARE(f.errors.numbers(), QList<int> { ErrorNumber::FrameTooLong });

    peer.client()->disconnectFromHost();
    QVERIFY(f.waitFor([&] { return f.table.at(0).LinkState == ServerLinkState::Closed; }));
    f.clock.advanceSeconds(1);
    f.pass();
    QVERIFY(peer.waitForClients(2));
    QVERIFY(f.connectLink(0));
    peer.send(arrival);
    QVERIFY(arrivals.waitForBytes(longFrame.size() + arrival.size()));
    QTest::qWait(20);
    QCOMPARE(recordsOf(f, 0), records);
    QCOMPARE(peer.received(), answer);
}

// Random bytes, a megabyte without ETX and a reset in the middle of a frame on
// one link, while the other link's records all arrive and are acknowledged.
void TestServerReception::badInputOnOneLinkLosesNothingElse()
{
    Peer noisy;
    Peer steady;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Noisy"), QStringLiteral("Y"), noisy.portText()));
    QVERIFY(f.addServer(QStringLiteral("Steady"), QStringLiteral("Y"), steady.portText()));
    f.start();
    QVERIFY(connectTo(f, noisy, 0, 1));
    QVERIFY(connectTo(f, steady, 1, 1));

    QRandomGenerator random(20240603);
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    const QList<QByteArray> bad { noise, framed("<") + QByteArray(1 << 20, 'm'), framed("<half a fr") };

    Arrivals noisyArrivals(f, 0);
    qint64 noisySent = 0;
    QStringList expected;
    int next = 0;
    for (const QByteArray &piece : bad) {
        noisy.send(piece);
        noisySent += piece.size();
        for (int k = 0; k < 20; ++k, ++next) {
            const QString record = QStringLiteral("C|%1|steady").arg(next);
            expected << record;
            steady.send(framed("<") + record.toLatin1() + framed(">"));
        }
        QVERIFY(noisyArrivals.waitForBytes(noisySent));
    }
    QVERIFY(steady.waitForReceived(3 * expected.size()));
    QCOMPARE(steady.received(), AckBytes.repeated(expected.size()));
    QCOMPARE(recordsOf(f, 1), expected);
    QVERIFY(f.errors.numbers().contains(ErrorNumber::FrameTooLong));

    // The reset in the middle of a frame: the half frame never joins the next
    // connection's first record.
    noisy.last()->abort();
    QVERIFY(f.waitFor(
        [&] { return f.linesWith(QStringLiteral("Event: Remote close request on socket [0]  Noisy")) == 1; }));
    f.records.clear();
    QVERIFY(connectTo(f, noisy, 0, 2));
    noisy.send(framed("<after>"));
    QVERIFY(noisy.waitForReceived(3));
    QCOMPARE(recordsOf(f, 0), QStringList { QStringLiteral("after") });
    QCOMPARE(f.links.wskServers().at(1).state(), HubSocket::SocketState::Connected);
    QCOMPARE(f.table.at(1).LinkState, ServerLinkState::Connected);
}

void TestServerReception::failingRecordHandlerRaises201AndTheNextArrivalIsHandled()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(connectTo(f, peer, 0, 1));
    QStringList taken;
    f.intake.accept = [&taken](int, const QString &record) {
        if (record == QLatin1String("bad"))
            throw std::runtime_error("no free slot");
        taken << record;
        return true;
    };

    Arrivals arrivals(f, 0);
    const QByteArray first = framed("<bad><lost>");
    peer.send(first);
    QVERIFY(arrivals.waitForBytes(first.size()));
    QCOMPARE(f.errors.numbers(), QList<int> { ErrorNumber::ServerDataArrival });
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
    QCOMPARE(f.errors.events.first().detail, QStringLiteral("no free slot"));

    peer.send(framed("<good>"));
    QVERIFY(peer.waitForReceived(3));
    QCOMPARE(taken, QStringList { QStringLiteral("good") });
    QCOMPARE(peer.received(), AckBytes);
}

// The reply is decided per frame: a record the rules refuse gets the reject
// frame in its place among the acknowledgements of the same arrival.
void TestServerReception::recordTheRulesCannotTakeIsRejectedWith207()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(connectTo(f, peer, 0, 1));
    f.clock.advanceSeconds(30);
    QStringList offered;
    f.intake.accept = [&offered](int, const QString &record) {
        offered << record;
        return record != QLatin1String("full");
    };

    const QByteArray arrival = framed("<one><full><H><two>");
    peer.send(arrival);
    QVERIFY(peer.waitForReceived(4 * 3));
    QTest::qWait(20);
    QCOMPARE(peer.received(), AckBytes + RejectBytes + AckBytes + AckBytes);
    QCOMPARE(offered, (QStringList { QStringLiteral("one"), QStringLiteral("full"), QStringLiteral("two") }));
    QCOMPARE(f.errors.numbers(), QList<int> { ErrorNumber::ArrayFull });
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
    QCOMPARE(f.errors.events.first().detail, QStringLiteral("NoPairArray full"));
    // A refused record is still a sign of life.
    QCOMPARE(f.table.at(0).LastHeard, f.clock.now());
    QVERIFY(f.waitFor([&] { return f.table.at(0).SendIdle; }));
}

// The replies of an arrival go out together at its end; a failure on its third
// frame must not take the answers of the first two with it, or the server
// would send again what the rules already hold.
void TestServerReception::failureMidArrivalKeepsTheEarlierAcknowledgements()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(connectTo(f, peer, 0, 1));
    QStringList taken;
    f.intake.accept = [&taken](int, const QString &record) {
        if (record == QLatin1String("bad"))
            throw std::runtime_error("no free slot");
        taken << record;
        return record != QLatin1String("full");
    };

    peer.send(framed("<one><full><bad><lost>"));
    QVERIFY(peer.waitForReceived(2 * 3));
    QTest::qWait(20);
    QCOMPARE(peer.received(), AckBytes + RejectBytes);
    QCOMPARE(taken, (QStringList { QStringLiteral("one"), QStringLiteral("full") }));
    QCOMPARE(f.errors.numbers(), (QList<int> { ErrorNumber::ArrayFull, ErrorNumber::ServerDataArrival }));
    QVERIFY(f.waitFor([&] { return f.table.at(0).SendIdle; }));
}

// Arrivals on two links in one loop turn: each reply is written when its
// frames are decided, before the lines of the turn's arrivals, which follow in
// arrival order within the same turn.
void TestServerReception::repliesOfATurnGoBeforeItsLines()
{
    Peer alpha;
    Peer beta;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), alpha.portText()));
    QVERIFY(f.addServer(QStringLiteral("Beta"), QStringLiteral("Y"), beta.portText()));
    f.start();
    QVERIFY(connectTo(f, alpha, 0, 1));
    QVERIFY(connectTo(f, beta, 1, 1));
    QStringList order;
    const auto dataLines = [&f] { return f.linesWith(QStringLiteral("System: Data from")); };
    f.acknowledged = [&](int link, qint64) { order << QStringLiteral("ack %1 after %2 lines").arg(link).arg(dataLines()); };

    alpha.send(framed("<a1><a2>"));
    beta.send(framed("<b1>"));
    // Both wait in their sockets before the loop looks again.
    QThread::msleep(50);
    QVERIFY(alpha.waitForReceived(6) && beta.waitForReceived(3));
    QVERIFY(f.waitFor([&] { return f.linesWith(QStringLiteral("System: Data from Beta")) == 1; }));
    QCOMPARE(alpha.received(), AckBytes + AckBytes);
    QCOMPARE(beta.received(), AckBytes);
    QCOMPARE(order,
        (QStringList { QStringLiteral("ack 0 after 0 lines"), QStringLiteral("ack 0 after 0 lines"),
            QStringLiteral("ack 1 after 0 lines") }));
    // Which link each line is of, in the order written.
    QStringList lines;
    for (const QString &line : std::as_const(f.lines))
        if (line.startsWith(QStringLiteral("System: Data from ")))
            lines << line.section(QLatin1Char(' '), 3, 3);
    QCOMPARE(lines.first(), QStringLiteral("Alpha"));
    QCOMPARE(lines.last(), QStringLiteral("Beta"));
    QCOMPARE(lines.count(QStringLiteral("Beta")), 1);
    QCOMPARE(recordsOf(f, 0), (QStringList { QStringLiteral("a1"), QStringLiteral("a2") }));
    QCOMPARE(recordsOf(f, 1), QStringList { QStringLiteral("b1") });
}

// Without TCP_NODELAY an acknowledgement written while the one before is not
// yet ACKed waits for the server's delayed ACK, up to 40 ms.
void TestServerReception::acknowledgementsAreNotHeldForTheServersAck()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(connectTo(f, peer, 0, 1));
    QVERIFY(f.waitFor([&] { return f.links.wskServers().at(0).state() == HubSocket::SocketState::Connected; }));
    QVERIFY(f.links.wskServers().at(0).sendsWithoutDelay());
}

QTEST_GUILESS_MAIN(TestServerReception)
#include "TestServerReception.moc"
