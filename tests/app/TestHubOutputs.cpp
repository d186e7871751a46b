/*
 * Follows one output link through a hub's life using real TCP connections on the local machine.
 * The test writes the link into the configuration file, starts the hub, connects a client, moves
 * the link to another port through the grid and finally closes the hub. System ticks are called by
 * hand, while socket events need the event loop, so those states are polled with a time limit.
 */
#include "app/Hub.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "links/OutputLinks.h"
#include "operator/TableGridEdit.h"
#include "util/FreePorts.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using State = HubSocket::SocketState;

namespace {

// Upper limit in milliseconds for each wait; a wait ends as soon as its condition holds.
constexpr int Timeout = 5000;

// Returns null when the connection fails, so callers check the pointer first. Success means only
// that the client side is connected; the hub's socket reports it once the event loop has run.
std::unique_ptr<QTcpSocket> connectClient(quint16 port)
{
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!client->waitForConnected(Timeout))
        return nullptr;
    return client;
}

}

// The output links as the hub wires them: the start-up stage, the system
// tick's step, the commit of the outputs grid and the shut-down.
class TestHubOutputs : public QObject
{
    Q_OBJECT

private slots:
    void outputsFollowStartUpCommitAndShutDown();
};

void TestHubOutputs::outputsFollowStartUpCommitAndShutDown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(ConfigDatabase::fileName());
    QString error;
    QVERIFY2(ConfigFileCreator::create(path, &error), qPrintable(error));
    const quint16 port = FreePorts::freePort();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outputs"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('Alpha', 'Y', ?)"));
        query.addBindValue(QString::number(port));
        QVERIFY(query.exec());
        // Binding to the loopback address matches the address connectClient() uses.
        query.prepare(QStringLiteral("UPDATE StartUp SET Key_Data = '127.0.0.1' WHERE Key_Description = ?"));
        query.addBindValue(OutputLinks::bindAddressKey());
        QVERIFY(query.exec());
    }
    // Runs after the block above has destroyed the handle and the query, as Qt requires.
    QSqlDatabase::removeDatabase(QStringLiteral("outputs"));

    ManualClock clock(QDateTime(QDate(2024, 6, 3), QTime(9, 0, 0)));
    HeadlessOperator operatorInterface;
    operatorInterface.setQuiet(true);
    Hub hub(clock, operatorInterface, dir.path());
    QVERIFY(hub.startUp());
    OutputLinks &outputs = hub.parts().outputSockets;
    HubSocket &socket = outputs.sockets().at(0);
    QVERIFY(hub.parts().outputLinks.at(0).Active);
    // Link 0 appears at index 1 of the status table, with its description in column 0 and its
    // state in column 2.
    QCOMPARE(hub.parts().linkStatus.outputStatus().text(1, 0), QStringLiteral("Alpha"));
    QCOMPARE(hub.parts().linkStatus.outputStatus().text(1, 2), QStringLiteral("[Active] Port Enabled"));
    QVERIFY(outputs.isTimerActive());

    hub.parts().timers.systemTick();
    QCOMPARE(socket.state(), State::Listening);
    auto client = connectClient(port);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), State::Connected, Timeout);
    // The socket is already connected; the link record's own state is compared after one more
    // tick.
    hub.parts().timers.systemTick();
    QCOMPARE(hub.parts().outputLinks.at(0).LinkState, OutputLinkState::Connected);

    // The grid's commit brings the port in line: the client goes, the new port listens.
    TableGridEdit &grid = hub.parts().gridEditing.outputs();
    // The same call toggles the mode: the first click opens editing, the second one commits and
    // leaves it.
    grid.clickEdit();
    QVERIFY(grid.isEditMode());
    const quint16 moved = FreePorts::freePort();
    // The recordset must stand on the link's row before the value is set, and the new port is
    // stored as text, like the first one.
    hub.parts().recordsets.outputs().moveFirst();
    hub.parts().recordsets.outputs().setValue(QStringLiteral("Port"), QString::number(moved));
    grid.clickEdit();
    QVERIFY(!grid.isEditMode());
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, Timeout);
    // As after start-up, the tick comes before the check that the port is listening.
    hub.parts().timers.systemTick();
    QCOMPARE(socket.state(), State::Listening);
    QCOMPARE(socket.localPort(), int(moved));

    client = connectClient(moved);
    QVERIFY(client);
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), State::Connected, Timeout);
    QVERIFY(hub.requestClose());
    // Checked without polling, so the socket must be closed by the time requestClose() returns;
    // the client learns of it only through the event loop.
    QCOMPARE(socket.state(), State::Closed);
    QVERIFY(!outputs.isTimerActive());
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, Timeout);
}

QTEST_GUILESS_MAIN(TestHubOutputs)
#include "TestHubOutputs.moc"
