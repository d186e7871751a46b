// Whole hub: start-up connects the server links, shut-down closes them, and the servers grid's commit reaches them.

#include "ServerLinksFixture.h"
#include "app/Hub.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// A hub started on a configuration file with one active server at `peer`.
class HubWithServer
{
public:
    explicit HubWithServer(const Peer &peer)
        : clock(QDateTime(QDate(2024, 6, 3), QTime(10, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        QString why;
        if (!ConfigFileCreator::create(file.path(), &why))
            qFatal("cannot create the configuration file: %s", qPrintable(why));
        file.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1) "
                                 "VALUES ('Alpha', 'Y', '127.0.0.1', ?, 'N', 30)"),
            { peer.portText() });
        file.exec(QStringLiteral("INSERT INTO StartUp (Key_Description, Key_Data) VALUES ('OutputBindAddress', "
                                 "'127.0.0.1')"));
        hub = std::make_unique<Hub>(clock, operatorInterface, file.directory());
        // Ten leading characters are cut from each queued line so that contains() can match a
        // whole entry by its text.
        QObject::connect(&hub->parts().logs.servers(), &LogChannel::lineQueued, hub.get(),
            [this](const QString &line) { lines.append(line.mid(10)); });
    }

    // System ticks a second apart until link 0 is connected and reported.
    bool connect()
    {
        // Each round moves manual time by one second, while qWait runs the event loop so that
        // socket events get through. A link that opens during a wait is noticed after the next
        // tick.
        for (int k = 0; k < 20; ++k) {
            clock.advanceSeconds(1);
            hub->parts().timers.systemTick();
            if (hub->parts().serverLinks.at(0).LinkState == ServerLinkState::Connected)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    QString logFileText()
    {
        // An unreadable log gives an empty string, in which indexOf finds nothing, so the caller's
        // check fails instead of passing by accident.
        QFile log(hub->parts().logs.logFile().fileFullPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // Members are destroyed in reverse order, so the hub goes before the operator interface, clock
    // and configuration directory it was built with.
    ConfigFixture file;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::unique_ptr<Hub> hub;
    QStringList lines;
};

} // namespace

class TestServerLinksInHub : public QObject
{
    Q_OBJECT

private slots:
    void startUpConnectsAndShutDownCloses();
    void committingTheServersGridUpdatesTheLinks();
};

void TestServerLinksInHub::startUpConnectsAndShutDownCloses()
{
    Peer peer;
    HubWithServer h(peer);
    QVERIFY(h.hub->startUp());
    QCOMPARE(h.hub->parts().linkStatus.serverStatus().text(1, 2), QStringLiteral("No Change"));
    QCOMPARE(h.hub->parts().linkStatus.serverStatus().colour(1, 0), std::optional<unsigned>(GridColour::Black));
    QVERIFY(h.hub->parts().serverLinks.at(0).Active);
    QVERIFY(h.connect());
    QVERIFY(peer.waitForClients(1));
    // The first system tick also cleared the counters.
    QVERIFY(h.lines.contains(QStringLiteral("System: Clear all server event counters.")));

    QVERIFY(h.hub->requestClose());
    QVERIFY(peer.waitForHubClose());
    QVERIFY(!h.hub->parts().serverSockets.tmrWskServers().isActive());
    const QString log = h.logFileText();
    const qsizetype terminated = log.indexOf(QStringLiteral("System: Application has a request to be terminated."));
    // A missing close line gives -1, which closed > terminated also refuses, so one comparison
    // covers both presence and order.
    const qsizetype closed
        = log.indexOf(QStringLiteral("System: Close port ") + peer.portText() + QStringLiteral("   Alpha"));
    QVERIFY2(terminated >= 0 && closed > terminated, qPrintable(log));
}

void TestServerLinksInHub::committingTheServersGridUpdatesTheLinks()
{
    Peer peer;
    HubWithServer h(peer);
    QVERIFY(h.hub->startUp());
    QVERIFY(h.connect());
    QVERIFY(peer.waitForClients(1));

    TableGridEdit &grid = h.hub->parts().gridEditing.servers();
    grid.clickEdit();
    QVERIFY(grid.isEditMode());
    peer.client()->disconnectFromHost();
    QVERIFY(QTest::qWaitFor([&] { return h.hub->parts().serverLinks.at(0).LinkState == ServerLinkState::Closed; }, WaitMs));
    // While the grid is in edit mode the closed link must stay closed, so five ticks start no
    // connection. The peer's count still holds the dropped client, hence 1 here and 2 after the
    // commit.
    for (int k = 0; k < 5; ++k) {
        h.clock.advanceSeconds(1);
        h.hub->parts().timers.systemTick();
    }
    QTest::qWait(20);
    QCOMPARE(peer.clientCount(), 1);

    // Emptied so that the forced update is found only if this second click, which leaves edit
    // mode, caused it.
    h.lines.clear();
    grid.clickEdit();
    QVERIFY(!grid.isEditMode());
    QVERIFY(h.lines.contains(QStringLiteral("System: Force all servers to perform update.")));
    QCOMPARE(h.hub->parts().linkStatus.serverStatus().text(1, 2), QStringLiteral("No Change"));
    QVERIFY(h.connect());
    QVERIFY(peer.waitForClients(2));
}

QTEST_GUILESS_MAIN(TestServerLinksInHub)
#include "TestServerLinksInHub.moc"
