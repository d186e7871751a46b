/*
 * Runs the server links against real loopback sockets while the tests move a settable clock by
 * hand. Each test builds its own fixture, adds rows to the servers table, calls start() and then
 * steps the links with passes, so that limits such as 15 or 60 seconds are reached without waiting
 * for them. Socket events still need the event loop, which is why passes alternate with waits.
 * Results are read from what the fixture gathers: log lines, status texts, error events and the
 * state held for each link. The peers show the same events from the far end of the connection.
 */
#include "ServerLinksFixture.h"
#include "base/ErrorNumbers.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using State = HubSocket::SocketState;

namespace {

// A loopback port with nobody listening: the system picks it, we let it go.
QString refusingPort()
{
    // The listener is a local, so its destructor closes it on return and a later connect to this
    // port is refused. The number has to be read before that, since a server that is not listening
    // reports port 0.
    QTcpServer probe;
    // Ends the whole run, because the tests that need a refusal mean nothing without a real port
    // number.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free port");
    return QString::number(probe.serverPort());
}

// Callers compare the whole list, so a check covers the order of the events and also that no
// further event was raised.
QList<int> numbersOf(const ConfigRecorder &errors)
{
    return errors.numbers();
}

} // namespace

// Qt Test runs the private slots in the order declared here, and calls a slot ending in _data
// first to fill the rows for its namesake. The class has no fields, so no test depends on what
// another one left behind.
class TestServerLinks : public QObject
{
    Q_OBJECT

private slots:
    void activeColumnDecidesWhetherALinkConnects_data();
    void activeColumnDecidesWhetherALinkConnects();
    void startUpReportsEveryFieldThatDiffersFromTheReset();
    void refusedConnectionIsRetriedAfter15Seconds();
    void silentServerIsClosedWith204Then206AndReconnected();
    void heardServerStaysConnected();
    void twoHeartbeatFailuresInOneSecondAreHandledOnePerPass();
    void busyLinkStaysOpenAndReconnectsIdleAfterItFails();
    void serverClosingGivesRemoteCloseThen206OnceAndARestart();
    void connectionStuckInTransitionFailsAfterAMinute();
    void sendFailureRaises200AndKeepsSendIdle();

    void cuttingRowsClosesTheirSocketsAndRaisingThemReusesThem();
    void changingOnlyNoPair1KeepsTheConnection();
    void wholeNumbersOfARowRoundHalvesToEven_data();
    void wholeNumbersOfARowRoundHalvesToEven();
    void changingAddressOrPortReconnects_data();
    void changingAddressOrPortReconnects();
    void deactivatingAConnectedServerClosesIt();
    void aRowSortingFirstMovesTheOthers();
    void noLinkReconnectsWhileTheGridIsInEdit();
    void rowsAfterThe51stAreNotServed();
    void linkThatCannotConnectHoldsUpNoOther_data();
    void linkThatCannotConnectHoldsUpNoOther();
    void portMistypedWhileConnectedRaises206Once();

    void tickSlotsAndTheRulePass();
    void shutDownClosesEveryOpenSocketEvenABusyOne();
};

// The enabling side covers both letter cases and a whole word. The other side covers a word, an
// unrelated letter and no text, so a value does not count as active just because it is present.
void TestServerLinks::activeColumnDecidesWhetherALinkConnects_data()
{
    QTest::addColumn<QString>("active");
    QTest::addColumn<bool>("connects");
    QTest::newRow("Y") << QStringLiteral("Y") << true;
    QTest::newRow("y") << QStringLiteral("y") << true;
    QTest::newRow("yes") << QStringLiteral("yes") << true;
    QTest::newRow("N") << QStringLiteral("N") << false;
    QTest::newRow("No") << QStringLiteral("No") << false;
    QTest::newRow("x") << QStringLiteral("x") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestServerLinks::activeColumnDecidesWhetherALinkConnects()
{
    QFETCH(QString, active);
    QFETCH(bool, connects);
    // Locals are destroyed in reverse order, so a peer declared before the fixture outlives it and
    // is still there while the hub side is torn down.
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), active, peer.portText()));
    f.start();

    // There is no event to wait for when nothing should happen. Three passes, each with 20 ms of
    // event loop, give an unwanted connection the time to reach the peer and be counted.
    if (!connects) {
        for (int k = 0; k < 3; ++k) {
            f.pass();
            QTest::qWait(20);
            f.clock.advanceSeconds(1);
        }
        QCOMPARE(peer.clientCount(), 0);
        QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket")), 0);
        // The list is compared whole, so the repeated passes must not add a status each time they
        // meet the disabled link.
        QCOMPARE(f.statuses[0],
            (QStringList { QStringLiteral("[IN-Active] Socket is disabled"), QStringLiteral("Socket loaded"),
                QStringLiteral("[IN_Active] Port disabled") }));
        return;
    }

    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));
    const QString hostPort = QStringLiteral("127.0.0.1:") + peer.portText();
    // Positions in the log of the lines for one connection, in the order they must appear. The
    // last entry is only a prefix, because the pass may log either "Previously CLOSEd." or
    // "Previously Unknown state." before the link counts as connected.
    const QList<qsizetype> order {
        f.indexOfLine(QStringLiteral("System: Update has enabled socket [0]  Alpha  To ") + hostPort),
        f.indexOfLine(QStringLiteral("System: REStart socket [0]  Alpha  ") + hostPort),
        f.indexOfLine(QStringLiteral("Event: Request connection on socket [0]  Alpha")),
        f.indexOfLine(QStringLiteral("System: Previously ")),
    };
    // A line that was not found has a negative index, so each entry is checked for presence before
    // its place is compared with the one before it.
    for (qsizetype k = 0; k < order.size(); ++k) {
        QVERIFY2(order[k] >= 0, qPrintable(f.lines.join(QLatin1Char('\n'))));
        if (k > 0)
            QVERIFY(order[k - 1] < order[k]);
    }
    // Both wordings of the last line share this ending, so the check holds whichever one was
    // logged.
    QVERIFY(f.lines.at(order.last()).endsWith(QStringLiteral("Socket [0] Alpha now connected")));
    const QStringList statuses = f.statuses[0];
    // Only the first four texts are fixed. What follows depends on how the passes fall against the
    // socket events, so just the final text is checked, in either of its two forms.
    QCOMPARE(statuses.mid(0, 4),
        (QStringList { QStringLiteral("[Active] Restart requested"), QStringLiteral("Socket loaded"),
            QStringLiteral("No Change"), QStringLiteral("REStart socket") }));
    QVERIFY(statuses.last() == QStringLiteral("Socket re-connected")
        || statuses.last() == QStringLiteral("UNK Socket re-connected"));
    QVERIFY(f.errors.events.isEmpty());
}

void TestServerLinks::startUpReportsEveryFieldThatDiffersFromTheReset()
{
    LinksFixture f;
    // The row is inactive, so start() loads its fields and reports them without any connection
    // being tried. The address and the 45 for NoPair1 are given here to be found again in the
    // lines below.
    QVERIFY(f.addServer(
        QStringLiteral("Alpha"), QStringLiteral("N"), QStringLiteral("4001"), QStringLiteral("127.0.0.2"), 45));
    f.start();
    const QString p = QStringLiteral("System: Updated socket [0]  Alpha Field  [");
    // ShellEnabled 'n' is the reset "N": no line for it.
    QCOMPARE(f.lines,
        (QStringList {
            p + QStringLiteral("Description]  To Alpha"),
            p + QStringLiteral("Store]  To Y"),
            p + QStringLiteral("NoEvents]  To 3"),
            p + QStringLiteral("NoPair1]  To 45"),
            p + QStringLiteral("EmailPeriod]  To 600"),
            p + QStringLiteral("ShellPeriod]  To 300"),
            p + QStringLiteral("EmailEnabled]  To Y"),
            p + QStringLiteral("Address]  To 127.0.0.2"),
            p + QStringLiteral("Port]  To 4001"),
        }));
    const ServerLink &link = f.table.at(0);
    // HostPort is not a column of the row: it is put together from Address and Port when the row
    // is loaded.
    QCOMPARE(link.HostPort, QStringLiteral("127.0.0.2:4001"));
    QCOMPARE(link.LinkState, ServerLinkState::Loaded);
    QCOMPARE(link.NoPair1, 45);
    QCOMPARE(link.ShellEnabled, QStringLiteral("N"));

    // A value that cannot be converted keeps the field and reports nothing.
    f.lines.clear();
    // Two columns change in one commit, one of them unreadable as a number. NoEvents stays at 3
    // while NoPair1 goes from 45 to 50, so one bad column does not stop the others from being
    // taken over.
    QVERIFY(f.setColumn(QStringLiteral("Alpha"), QStringLiteral("NoEvents"), QStringLiteral("lots")));
    QVERIFY(f.setColumn(QStringLiteral("Alpha"), QStringLiteral("NoPair1"), 50));
    f.commit();
    QCOMPARE(f.table.at(0).NoEvents, qint16(3));
    QCOMPARE(f.table.at(0).NoPair1, 50);
    // The one line is for NoPair1; the rejected NoEvents leaves no trace in the log.
    QCOMPARE(f.linesWith(p), 1);
}

void TestServerLinks::refusedConnectionIsRetriedAfter15Seconds()
{
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), refusingPort()));
    f.start();
    f.pass();
    QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket [0]")), 1);
    const QString refused = QStringLiteral("Event: Error on Connection Request. Socket [0]  Alpha: Windows reports ");
    // The refusal arrives as a socket event, so it needs the event loop and cannot be checked
    // straight after the pass.
    QVERIFY(f.waitFor([&] { return f.linesWith(refused) == 1; }));
    const QString line = f.lines.at(f.indexOfLine(refused));
    QVERIFY2(line.size() > refused.size(), qPrintable(line)); // the platform's own text follows
    // A refused link goes back to Loaded, not to Closed. Closed is what a lost connection leaves
    // behind, and it leads to another event and a quicker retry.
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Loaded);
    QCOMPARE(f.links.wskServers().at(0).state(), State::Closed);

    // The passes at seconds 1 to 15 leave the count of restarts at 1, and the pass at second 16
    // makes it 2. The wait must therefore be longer than 15 seconds, not equal to it.
    for (int second = 1; second <= 15; ++second) {
        f.clock.advanceSeconds(1);
        f.pass();
    }
    QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket [0]")), 1);
    f.clock.advanceSeconds(1);
    f.pass();
    QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket [0]")), 2);
    QVERIFY(f.waitFor([&] { return f.linesWith(refused) == 2; }));
    // A refusal is not a lost connection.
    QVERIFY(!numbersOf(f.errors).contains(ErrorNumber::ServerConnectionLost));
}

void TestServerLinks::silentServerIsClosedWith204Then206AndReconnected()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));

    // Exactly 60 seconds of silence is still allowed. The limit is passed at 61, which the next
    // step reaches by adding one second.
    f.clock.advanceSeconds(60);
    f.pass();
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Connected);
    QVERIFY(f.errors.events.isEmpty());

    f.clock.advanceSeconds(1);
    f.pass();
    QCOMPARE(
        f.linesWith(QStringLiteral("System: Connected but Socket heart beat has failed. Closing Socket [0] Alpha")), 1);
    // The pass that closes the link raises only the heartbeat event. The lost connection is left
    // for the next pass to report.
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::ServerHeartbeatFailed });
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
    QCOMPARE(f.errors.events.first().detail, QString());
    QCOMPARE(f.statusText(0), QStringLiteral("Socket failed heartbeat"));
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Closed);
    QVERIFY(peer.waitForHubClose());

    // One second later a single pass both raises the lost-connection event and starts the new
    // connection, without the 15-second wait of a refused link.
    f.clock.advanceSeconds(1);
    f.pass();
    QCOMPARE(numbersOf(f.errors),
        (QList<int> { ErrorNumber::ServerHeartbeatFailed, ErrorNumber::ServerConnectionLost }));
    QVERIFY(peer.waitForClients(2));
    QVERIFY(f.connectLink(0));
    // Still the two events from before, so a successful reconnect reports nothing.
    QCOMPARE(f.errors.events.size(), 2);
}

void TestServerLinks::heardServerStaysConnected()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));
    // Three rounds of 50 seconds make 150 in all, far over the 60-second limit, but no single gap
    // exceeds it. The link stays up only if each frame restarts the count.
    for (int minute = 0; minute < 3; ++minute) {
        f.clock.advanceSeconds(50);
        peer.send(framed("<H>"));
        // Waiting until the peer has received something back ensures the frame was handled before
        // the pass looks at the link. Clearing it afterwards makes the next round wait for its own
        // data.
        QVERIFY(peer.waitForReceived(3));
        peer.clearReceived();
        f.pass();
    }
    // Sixty more seconds after the last frame is the largest silence allowed, so this pass must
    // not close the link either.
    f.clock.advanceSeconds(60);
    f.pass();
    QVERIFY(f.errors.events.isEmpty());
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Connected);
    QCOMPARE(peer.clientCount(), 1);
}

void TestServerLinks::twoHeartbeatFailuresInOneSecondAreHandledOnePerPass()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    QVERIFY(f.addServer(QStringLiteral("Bravo"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(f.connectLink(1));
    f.pass();
    // Both links must be up before the clock moves, so that the jump below takes them over the
    // limit together.
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Connected);
    QCOMPARE(f.table.at(1).LinkState, ServerLinkState::Connected);

    // Both links are now 61 seconds silent, but the pass deals with Alpha alone, the first in row
    // order. Bravo stays connected although it is just as late.
    f.clock.advanceSeconds(61);
    f.pass();
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::ServerHeartbeatFailed });
    QCOMPARE(f.errors.events.last().source, QStringLiteral("Alpha"));
    QCOMPARE(f.links.wskServers().at(1).state(), State::Connected);
    QCOMPARE(f.table.at(1).LinkState, ServerLinkState::Connected);

    f.clock.advanceSeconds(1);
    f.pass();
    // The second pass reports Alpha's lost connection and then goes on to fail Bravo, so the
    // events read Alpha, Alpha, Bravo.
    QCOMPARE(numbersOf(f.errors),
        (QList<int> { ErrorNumber::ServerHeartbeatFailed, ErrorNumber::ServerConnectionLost,
            ErrorNumber::ServerHeartbeatFailed }));
    QCOMPARE(f.errors.events.last().source, QStringLiteral("Bravo"));
}

// A send outstanding: SendIdle False and no SendComplete to come.
void TestServerLinks::busyLinkStaysOpenAndReconnectsIdleAfterItFails()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));
    // Set by hand in place of a real send, whose completion would put the flag back during the
    // test.
    f.table.at(0).SendIdle = false;

    // Each round moves the clock by 61 seconds and then by 1. The first pass reports the failure
    // but cannot close the link; the second adds nothing. The silence is therefore counted afresh
    // after a report, giving one event per round instead of one per pass.
    for (int minute = 0; minute < 2; ++minute) {
        f.clock.advanceSeconds(61);
        f.pass();
        QCOMPARE(f.linesWith(QStringLiteral("System: Can not close, socket is busy. [0]  Alpha")), minute + 1);
        QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Connected);
        QCOMPARE(f.links.wskServers().at(0).state(), State::Connected);
        // Within the minute nothing more happens.
        f.clock.advanceSeconds(1);
        f.pass();
        QCOMPARE(f.errors.events.size(), minute + 1);
    }
    // The peer's end confirms it: after two failed heartbeats the connection itself was never
    // touched.
    QCOMPARE(peer.client()->state(), QAbstractSocket::ConnectedState);

    // The connection fails as the socket layer reports it; the send went with it.
    emit f.links.wskServers().error(0, QAbstractSocket::NetworkError, QStringLiteral("Network unreachable"));
    // No wait is needed after the emit, since the handler has already run by the time it returns.
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Loaded);
    // If the flag stayed false, the next connection would start out busy and could not be closed.
    QVERIFY(f.table.at(0).SendIdle);
    QVERIFY(peer.waitForHubClose());
    // Sixteen seconds takes the link past the retry wait that applies to Loaded, which lasts
    // through second 15.
    f.clock.advanceSeconds(16);
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(2));
    // The close is accepted on the new connection, so the send lost with the old one no longer
    // counts.
    QVERIFY(f.links.closeServerSocket(0));
    QVERIFY(peer.waitForHubClose());
}

void TestServerLinks::serverClosingGivesRemoteCloseThen206OnceAndARestart()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));
    // Makes the link busy first, so that the check below shows the remote close setting the flag
    // back to true.
    f.table.at(0).SendIdle = false;

    peer.client()->disconnectFromHost();
    QVERIFY(f.waitFor(
        [&] { return f.linesWith(QStringLiteral("Event: Remote close request on socket [0]  Alpha")) == 1; }));
    QCOMPARE(f.statusText(0), QStringLiteral("Remote Close"));
    // Link 0 is shown in grid row 1, and column 2 carries the colour that goes with the status
    // text.
    QCOMPARE(f.status.serverStatus().colour(1, 2), std::optional<unsigned>(GridColour::Green));
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Closed);
    QVERIFY(f.table.at(0).SendIdle);

    f.clock.advanceSeconds(1);
    f.pass();
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::ServerConnectionLost });
    // The first restart line comes from the original connect, the second from this pass, which
    // reports the loss and reconnects in one go.
    QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket [0]")), 2);
    QVERIFY(peer.waitForClients(2));
    QVERIFY(f.connectLink(0));
    // Three more passes over the restored link must not report the old loss again.
    for (int k = 0; k < 3; ++k) {
        f.clock.advanceSeconds(1);
        f.pass();
    }
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::ServerConnectionLost });
}

// The pass looks at the socket before its connect has been answered: until
// the event loop runs, the socket is neither closed nor connected.
void TestServerLinks::connectionStuckInTransitionFailsAfterAMinute()
{
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), refusingPort()));
    f.start();
    f.pass();
    // Kept as a reference so that the same socket can be checked again after the failure. There
    // must be no wait from here until then, as running the event loop would deliver the refusal
    // and end the transition.
    HubSocket &socket = f.links.wskServers().at(0);
    QVERIFY(socket.state() != State::Closed && socket.state() != State::Connected);
    // Read before the clock moves, because both limits below are set as distances from this
    // moment.
    const QDateTime heard = f.table.at(0).LastHeard;

    // At 60 seconds the link is only reported as in transition. At 61 it is failed and closed, the
    // same boundary as for a silent connected link.
    f.clock.set(heard.addSecs(60));
    f.pass();
    QCOMPARE(f.linesWith(QStringLiteral("System: Socket [0] Alpha in transition")), 1);
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::InTransition);
    QCOMPARE(f.statusText(0), QStringLiteral("Socket in transition"));
    QCOMPARE(f.status.serverStatus().colour(1, 2), std::optional<unsigned>(GridColour::Red));

    f.clock.set(heard.addSecs(61));
    f.pass();
    QCOMPARE(f.linesWith(QStringLiteral("System: Socket failed in transition. Closing Socket [0] Alpha")), 1);
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::ServerTransitionFailed });
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Closed);
    // The failure sets LastHeard to the current time, so the minute for the next attempt does not
    // start already used up.
    QCOMPARE(f.table.at(0).LastHeard, f.clock.now());
    QCOMPARE(f.statusText(0), QStringLiteral("Socket failed"));
    QCOMPARE(socket.state(), State::Closed);

    // Retried in the following pass, without a lost-connection event.
    f.clock.advanceSeconds(1);
    f.pass();
    QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket [0]")), 2);
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::ServerTransitionFailed });
}

void TestServerLinks::sendFailureRaises200AndKeepsSendIdle()
{
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("N"), QStringLiteral("4001")));
    f.start();
    // The inactive link never opened its socket, so the send fails at once and port 4001 is not
    // contacted.
    QVERIFY(!f.links.sendDataOut(0, QByteArrayLiteral("x")));
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::ServerSend });
    QCOMPARE(f.errors.events.first().source, QStringLiteral("Alpha"));
    // The wording is left open; what matters is that the event carries some reason.
    QVERIFY(!f.errors.events.first().detail.isEmpty());
    // A send that never started must not mark the link busy, since no completion would follow to
    // clear it.
    QVERIFY(f.table.at(0).SendIdle);
}

void TestServerLinks::cuttingRowsClosesTheirSocketsAndRaisingThemReusesThem()
{
    Peer peer;
    LinksFixture f;
    for (int k = 0; k < 5; ++k)
        QVERIFY(f.addServer(QStringLiteral("S%1").arg(k), QStringLiteral("Y"), peer.portText()));
    f.start();
    for (int k = 0; k < 5; ++k)
        QVERIFY(f.connectLink(k));
    QVERIFY(peer.waitForClients(5));
    // The addresses are kept to show later that raising the row count brings back these same
    // socket objects and does not create new ones.
    HubSocket *three = &f.links.wskServers().at(3);
    HubSocket *four = &f.links.wskServers().at(4);

    // S3 and S4 are last in Description order, so removing them leaves S0 to S2 at their indexes
    // and their connections alone.
    QVERIFY(f.file.exec(QStringLiteral("DELETE FROM ZENTServer WHERE Description IN ('S3', 'S4')")));
    f.commit();
    QCOMPARE(f.table.serverCount(), 3);
    QCOMPARE(f.linesWith(QStringLiteral("System: Close Socket [3]  S3")), 1);
    QCOMPARE(f.linesWith(QStringLiteral("System: Close Socket [4]  S4")), 1);
    // Entries beyond the server count can still be read. They are back at Prepared and inactive,
    // ready to be filled by a later row.
    for (int k : { 3, 4 }) {
        QCOMPARE(f.links.wskServers().at(k).state(), State::Closed);
        QCOMPARE(f.table.at(k).LinkState, ServerLinkState::Prepared);
        QVERIFY(!f.table.at(k).Active);
    }
    QCOMPARE(f.links.wskServers().at(0).state(), State::Connected);
    // The links were connected one after another, so the peer's clients 3 and 4 belong to rows 3
    // and 4.
    QTRY_COMPARE_WITH_TIMEOUT(peer.client(3)->state(), QAbstractSocket::UnconnectedState, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(peer.client(4)->state(), QAbstractSocket::UnconnectedState, WaitMs);

    QVERIFY(f.addServer(QStringLiteral("S3"), QStringLiteral("Y"), peer.portText()));
    QVERIFY(f.addServer(QStringLiteral("S4"), QStringLiteral("Y"), peer.portText()));
    f.commit();
    QCOMPARE(f.table.serverCount(), 5);
    QCOMPARE(f.links.wskServers().count(), 5);
    QVERIFY(f.connectLink(3));
    QVERIFY(f.connectLink(4));
    QCOMPARE(&f.links.wskServers().at(3), three);
    QCOMPARE(&f.links.wskServers().at(4), four);
    // Five connections from the start plus two new ones make 7, so the first three links did not
    // reconnect.
    QVERIFY(peer.waitForClients(7));
}

void TestServerLinks::changingOnlyNoPair1KeepsTheConnection()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));
    // Drops the start-up lines so that the comparison below sees only what the commit logs.
    f.lines.clear();

    QVERIFY(f.setColumn(QStringLiteral("Alpha"), QStringLiteral("NoPair1"), 45));
    f.commit();
    QCOMPARE(f.lines,
        (QStringList { QStringLiteral("System: Updated socket [0]  Alpha Field  [NoPair1]  To 45"),
            QStringLiteral("System: Force all servers to perform update.") }));
    QCOMPARE(f.table.at(0).NoPair1, 45);
    // The commit leaves this text in place; it is the next pass that finds the socket connected
    // and replaces it.
    QCOMPARE(f.statusText(0), QStringLiteral("No Change"));
    f.clock.advanceSeconds(1);
    f.pass();
    QCOMPARE(f.lines.last(), QStringLiteral("System: Updated Socket [0] Alpha now connected"));
    QCOMPARE(f.statusText(0), QStringLiteral("Updated Socket connected"));
    QCOMPARE(f.table.at(0).LinkState, ServerLinkState::Connected);
    // Gives a reconnect that should not happen the time to show up as a second client.
    QTest::qWait(20);
    QCOMPARE(peer.clientCount(), 1);
    QCOMPARE(peer.client()->state(), QAbstractSocket::ConnectedState);
    QVERIFY(f.errors.events.isEmpty());
}

void TestServerLinks::wholeNumbersOfARowRoundHalvesToEven_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("read");
    // The three values tell the rounding rules apart. Rounding halves up would turn 2.5 into 3,
    // cutting off the fraction would turn 3.5 into 3, and rounding halves away from zero would
    // turn -2.5 into -3.
    for (const char *column : { "NoEvents", "NoPair1", "EmailPeriod", "ShellPeriod" }) {
        QTest::addRow("%s 2.5", column) << QString::fromLatin1(column) << 2.5 << 2;
        QTest::addRow("%s 3.5", column) << QString::fromLatin1(column) << 3.5 << 4;
        QTest::addRow("%s -2.5", column) << QString::fromLatin1(column) << -2.5 << -2;
    }
}

void TestServerLinks::wholeNumbersOfARowRoundHalvesToEven()
{
    QFETCH(QString, column);
    QFETCH(double, stored);
    QFETCH(int, read);
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("N"), QStringLiteral("1")));
    // Stored before start(), so the value goes through the first load of the row.
    QVERIFY(f.setColumn(QStringLiteral("Alpha"), column, stored));
    f.start();
    const ServerLink &link = f.table.at(0);
    // Lets the column name from the data row pick the field to check. An unknown name would give
    // 0, which none of the rows expects, so a misspelt column fails.
    const QHash<QString, int> fields { { QStringLiteral("NoEvents"), link.NoEvents },
        { QStringLiteral("NoPair1"), link.NoPair1 }, { QStringLiteral("EmailPeriod"), link.EmailPeriod },
        { QStringLiteral("ShellPeriod"), link.ShellPeriod } };
    QCOMPARE(fields.value(column), read);
}

// Each row changes one part only: the Address row keeps the port, and the Port row repeats the
// address the server already has.
void TestServerLinks::changingAddressOrPortReconnects_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("address");
    QTest::newRow("Address") << QStringLiteral("Address") << QStringLiteral("127.0.0.2");
    QTest::newRow("Port") << QStringLiteral("Port") << QStringLiteral("127.0.0.1");
}

void TestServerLinks::changingAddressOrPortReconnects()
{
    QFETCH(QString, column);
    QFETCH(QString, address);
    Peer before;
    // The address case keeps the port: the new peer listens on the same port elsewhere.
    Peer after(address, column == QLatin1String("Address") ? before.port() : 0);
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), before.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(before.waitForClients(1));

    const QString value = column == QLatin1String("Address") ? address : after.portText();
    QVERIFY(f.setColumn(QStringLiteral("Alpha"), column, value));
    f.commit();
    // The changed field must be logged before the closing it causes, and the close of the socket
    // must come directly after that.
    const qsizetype updated = f.indexOfLine(
        QStringLiteral("System: Updated socket [0]  Alpha Field  [") + column + QStringLiteral("]  To ") + value);
    const qsizetype closing = f.indexOfLine(QStringLiteral("System: Update closing socket on [0]  Alpha"));
    QVERIFY(updated >= 0);
    QVERIFY(closing > updated);
    QCOMPARE(f.lines.at(closing + 1), QStringLiteral("System: Close Socket [0]  Alpha"));
    QVERIFY(before.waitForHubClose());
    // One expression serves both cases, because in the Address case the two peers share a port
    // number.
    QCOMPARE(f.table.at(0).HostPort, address + QStringLiteral(":") + after.portText());

    QVERIFY(f.connectLink(0));
    QVERIFY(after.waitForClients(1));
    // The old peer gets no second connection, so the new HostPort is the one used.
    QCOMPARE(before.clientCount(), 1);
}

void TestServerLinks::deactivatingAConnectedServerClosesIt()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));

    QVERIFY(f.setColumn(QStringLiteral("Alpha"), QStringLiteral("Active"), QStringLiteral("N")));
    f.commit();
    QVERIFY(f.indexOfLine(QStringLiteral("System: Update has disabled socket [0]  Alpha  To 127.0.0.1:"))
        < f.indexOfLine(QStringLiteral("System: Update closing socket on [0]  Alpha")));
    QVERIFY(peer.waitForHubClose());
    QCOMPARE(f.statusText(0), QStringLiteral("[IN_Active] Port disabled"));
    QCOMPARE(f.status.serverStatus().colour(1, 0), std::optional<unsigned>(GridColour::Grey));
    // Each step of 16 seconds is longer than the retry wait, so a link that was still due to
    // reconnect would do so here.
    for (int k = 0; k < 3; ++k) {
        f.clock.advanceSeconds(16);
        f.pass();
    }
    QCOMPARE(peer.clientCount(), 1);

    QVERIFY(f.setColumn(QStringLiteral("Alpha"), QStringLiteral("Active"), QStringLiteral("Y")));
    f.commit();
    // The line appears once for the start and once for this commit.
    QCOMPARE(f.linesWith(QStringLiteral("System: Update has enabled socket [0]  Alpha")), 2);
    QCOMPARE(f.status.serverStatus().colour(1, 0), std::optional<unsigned>(GridColour::Black));
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(2));
}

void TestServerLinks::aRowSortingFirstMovesTheOthers()
{
    Peer bravoPeer;
    Peer charliePeer;
    Peer ablePeer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Bravo"), QStringLiteral("Y"), bravoPeer.portText()));
    QVERIFY(f.addServer(QStringLiteral("Charlie"), QStringLiteral("Y"), charliePeer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(f.connectLink(1));
    QVERIFY(bravoPeer.waitForClients(1));
    QVERIFY(charliePeer.waitForClients(1));

    // "Able" sorts before the others, so Bravo moves from index 0 to 1 and Charlie from 1 to 2.
    QVERIFY(f.addServer(QStringLiteral("Able"), QStringLiteral("Y"), ablePeer.portText()));
    f.commit();
    QCOMPARE(f.table.at(0).Description, QStringLiteral("Able"));
    QCOMPARE(f.table.at(1).Description, QStringLiteral("Bravo"));
    QCOMPARE(f.table.at(2).Description, QStringLiteral("Charlie"));
    QVERIFY(f.indexOfLine(QStringLiteral("System: Updated socket [0]  Able Field  [Description]  To Able")) >= 0);
    QVERIFY(f.indexOfLine(QStringLiteral("System: Update closing socket on [0]  Able")) >= 0);
    QVERIFY(f.indexOfLine(QStringLiteral("System: Update closing socket on [1]  Bravo")) >= 0);
    // Links belong to an index and not to a server. When the rows shift, the address at each index
    // changes, so even servers whose own row was not edited are closed and connected again.
    QVERIFY(bravoPeer.waitForHubClose());
    QVERIFY(charliePeer.waitForHubClose());

    for (int k = 0; k < 3; ++k)
        QVERIFY(f.connectLink(k));
    QVERIFY(ablePeer.waitForClients(1));
    // The second client is the reconnect from the new index; Able, being new, has only one.
    QVERIFY(bravoPeer.waitForClients(2));
    QVERIFY(charliePeer.waitForClients(2));
    QCOMPARE(f.status.serverStatus().text(1, 0), QStringLiteral("Able"));
}

void TestServerLinks::noLinkReconnectsWhileTheGridIsInEdit()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));

    f.openForEdit();
    peer.client()->disconnectFromHost();
    QVERIFY(f.waitFor([&] { return f.table.at(0).LinkState == ServerLinkState::Closed; }));
    // Forty seconds covers both the quick retry of a closed link and the longer wait after a
    // refusal, so only the open edit can be holding the link back.
    for (int k = 0; k < 40; ++k) {
        f.clock.advanceSeconds(1);
        f.pass();
    }
    QTest::qWait(20);
    QCOMPARE(peer.clientCount(), 1);
    QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket")), 1);

    // Committing ends the edit, and the link may then reconnect.
    f.commit();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(2));
}

void TestServerLinks::rowsAfterThe51stAreNotServed()
{
    Peer peer;
    LinksFixture f;
    // The numbers are padded to two digits so that text order equals number order. Unpadded, "S10"
    // would sort before "S2" and a different row would be the one left out.
    for (int k = 0; k < 52; ++k)
        QVERIFY(
            f.addServer(QStringLiteral("S%1").arg(k, 2, 10, QLatin1Char('0')), QStringLiteral("Y"), peer.portText()));
    f.start();
    QCOMPARE(f.linesWith(QStringLiteral("System: The servers table has 52 rows; only the first 51 are served.")), 1);
    QCOMPARE(f.links.wskServers().count(), 51);
    // All 51 connect at once, in one pass each.
    f.pass();
    QVERIFY(peer.waitForClients(51));
    QVERIFY(f.waitFor([&] { return f.linesWith(QStringLiteral("Event: Request connection on socket [")) == 51; }));
    // The first pass only starts the connections. It takes another one, after the sockets have
    // connected, to move the links to Connected.
    f.clock.advanceSeconds(1);
    f.pass();
    for (int k = 0; k < 51; ++k)
        QCOMPARE(f.table.at(k).LinkState, ServerLinkState::Connected);
    QTest::qWait(20);
    QCOMPARE(peer.clientCount(), 51);
    QCOMPARE(f.status.serverStatus().rows(), 53);

    // The warning is repeated by each commit that still finds too many rows, not given just once
    // at the start.
    f.commit();
    QCOMPARE(f.linesWith(QStringLiteral("System: The servers table has 52 rows")), 2);
}

void TestServerLinks::linkThatCannotConnectHoldsUpNoOther_data()
{
    QTest::addColumn<int>("bad"); // its row in Description order
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("detail");
    const QStringList where { QStringLiteral("first"), QStringLiteral("middle"), QStringLiteral("last") };
    // Tries both bad ports at each of the three positions, six rows in all. A failure that ended
    // the pass early would go unnoticed with the bad link in last place.
    for (int bad = 0; bad < 3; ++bad) {
        // Builds the name from its position: 0 gives SITE-A, 1 gives SITE-B and 2 gives SITE-C.
        // The test uses the same names, so the expected detail matches the bad row.
        const QString name = QStringLiteral("SITE-%1").arg(QChar(u'A' + bad));
        QTest::addRow("27O1 %s", qPrintable(where[bad]))
            << bad << QStringLiteral("27O1")
            << QStringLiteral("ZENTServer %1 Port '27O1' is not a whole number").arg(name);
        QTest::addRow("70000 %s", qPrintable(where[bad]))
            << bad << QStringLiteral("70000")
            << QStringLiteral("ZENTServer %1 Port '70000' is out of range (1 to 65535)").arg(name);
    }
}

// A Port that does not convert fails its own link's step each second; the
// links before and after it connect as they would without it.
void TestServerLinks::linkThatCannotConnectHoldsUpNoOther()
{
    QFETCH(int, bad);
    QFETCH(QString, port);
    QFETCH(QString, detail);
    Peer peer;
    LinksFixture f;
    const QStringList names { QStringLiteral("SITE-A"), QStringLiteral("SITE-B"), QStringLiteral("SITE-C") };
    for (int k = 0; k < 3; ++k)
        QVERIFY(f.addServer(names[k], QStringLiteral("Y"), k == bad ? port : peer.portText()));
    f.start();
    // Runs the whole system tick instead of calling the pass directly, so the failure is reported
    // as it is when the tick drives the links.
    const auto tick = [&f] { f.ticks.system.run(f.errors, ErrorNumber::SystemTick); };

    tick();
    // The bad link fails before it logs a restart, so it has no such line while the others have
    // one each.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket [%1]").arg(k)), k == bad ? 0 : 1);
    QVERIFY(peer.waitForClients(2));
    // Waits on the sockets themselves, because the link states only follow in the next pass.
    QVERIFY(f.waitFor([&] {
        for (int k = 0; k < 3; ++k)
            if (k != bad && f.links.wskServers().at(k).state() != State::Connected)
                return false;
        return true;
    }));
    f.clock.advanceSeconds(1);
    tick();
    for (int k = 0; k < 3; ++k) {
        if (k == bad)
            continue;
        QCOMPARE(f.table.at(k).LinkState, ServerLinkState::Connected);
        // The pass may word this either way, so the two counts are added and exactly one line must
        // exist for the link.
        QVERIFY(
            f.linesWith(QStringLiteral("System: Previously CLOSEd. Socket [%1] %2 now connected").arg(k).arg(names[k]))
                + f.linesWith(QStringLiteral("System: Previously Unknown state.  Socket [%1]").arg(k))
            == 1);
    }

    // Each pass names the bad link and what is wrong in its row; nothing else failed.
    QCOMPARE(f.errors.events.size(), 2);
    for (const ConfigRecorder::Event &event : std::as_const(f.errors.events)) {
        QCOMPARE(event.number, ErrorNumber::SystemTick);
        QCOMPARE(event.source, names[bad]);
        QCOMPARE(event.detail, detail);
    }
    QCOMPARE(peer.clientCount(), 2);
}

// A connected link's Port edited to one that does not convert: the lost
// connection is reported once, then each failed restart on its own.
void TestServerLinks::portMistypedWhileConnectedRaises206Once()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(peer.waitForClients(1));
    QVERIFY(f.setColumn(QStringLiteral("Alpha"), QStringLiteral("Port"), QStringLiteral("27O1")));
    f.commit();
    QVERIFY(peer.waitForHubClose());
    // Discards whatever the commit itself reported, so the list below starts with the first pass.
    f.errors.clear();

    // The first pass reports the lost connection and then the failed restart; the second and third
    // report only the failed restart. That makes one event plus three.
    for (int s = 0; s < 3; ++s) {
        f.clock.advanceSeconds(1);
        f.pass();
    }
    QCOMPARE(numbersOf(f.errors),
        (QList<int> { ErrorNumber::ServerConnectionLost, ErrorNumber::SystemTick, ErrorNumber::SystemTick,
            ErrorNumber::SystemTick }));
    QCOMPARE(f.errors.events.last().detail, QStringLiteral("ZENTServer Alpha Port '27O1' is not a whole number"));
}

void TestServerLinks::tickSlotsAndTheRulePass()
{
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), refusingPort()));
    f.start();
    // start() has put the link pass into the tick, so running the tick alone must be enough to
    // start the connection.
    QVERIFY(f.ticks.system.filled(SystemStep::UpdateServerClients));
    f.ticks.system.run(f.errors, 902);
    QCOMPARE(f.linesWith(QStringLiteral("System: REStart socket [0]")), 1);

    f.table.at(0).EventCount = 7;
    f.links.clearEventCounters();
    QCOMPARE(f.table.at(0).EventCount, qint16(0));
    QCOMPARE(f.lines.last(), QStringLiteral("System: Clear all server event counters."));

    QCOMPARE(f.links.tmrWskServers().interval(), 100);
    QVERIFY(f.links.tmrWskServers().isActive());
    f.links.wskServersTick(); // an empty pass until one is set
    int passes = 0;
    // Throws on its first call only. wskServersTick() has to catch the exception, report it and
    // keep the pass in place, as the second call must reach it again and bring the count to 2.
    f.intake.pass = [&passes] {
        if (++passes == 1)
            throw std::runtime_error("slot 4 broke");
    };
    f.errors.clear();
    f.links.wskServersTick();
    f.links.wskServersTick();
    QCOMPARE(passes, 2);
    QCOMPARE(numbersOf(f.errors), QList<int> { ErrorNumber::RulePass });
    // The rule pass is not tied to one server, so its event names no source; the exception's text
    // becomes the detail.
    QCOMPARE(f.errors.events.first().source, QString());
    QCOMPARE(f.errors.events.first().detail, QStringLiteral("slot 4 broke"));
}

void TestServerLinks::shutDownClosesEveryOpenSocketEvenABusyOne()
{
    Peer peer;
    LinksFixture f;
    QVERIFY(f.addServer(QStringLiteral("Alpha"), QStringLiteral("Y"), peer.portText()));
    QVERIFY(f.addServer(QStringLiteral("Bravo"), QStringLiteral("Y"), peer.portText()));
    QVERIFY(f.addServer(QStringLiteral("Charlie"), QStringLiteral("N"), peer.portText()));
    f.start();
    QVERIFY(f.connectLink(0));
    QVERIFY(f.connectLink(1));
    QVERIFY(peer.waitForClients(2));
    // Bravo has a send outstanding, which makes the heartbeat failure leave a link open. The close
    // at shutdown must not be held up by it.
    f.table.at(1).SendIdle = false;
    f.lines.clear();
    f.links.closeAllServerSocketsImmediate();
    // Charlie was never connected and gets no line, so only sockets that are open are closed and
    // logged.
    QCOMPARE(f.lines,
        (QStringList { QStringLiteral("System: Close port ") + peer.portText() + QStringLiteral("   Alpha"),
            QStringLiteral("System: Close port ") + peer.portText() + QStringLiteral("   Bravo") }));
    QTRY_COMPARE_WITH_TIMEOUT(peer.client(0)->state(), QAbstractSocket::UnconnectedState, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(peer.client(1)->state(), QAbstractSocket::UnconnectedState, WaitMs);
}

// Gives the tests a core application, whose event loop the sockets need, without requiring a
// display. The moc output is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestServerLinks)
#include "TestServerLinks.moc"
