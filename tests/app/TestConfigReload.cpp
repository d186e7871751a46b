// SIGHUP on a started hub: the configuration file edited beside it is applied
// as the window applies an edit, with the records in the array kept and the
// links whose rows did not change left connected.

#include "LoopbackHub.h"

#include "app/ConfigReload.h"
#include "app/SignalHandler.h"

#include <csignal>

class TestConfigReload : public QObject
{
    Q_OBJECT

private slots:
    void sighupAppliesTheEditedFile();
    void requestsDuringStartUpAreAppliedOnceAfter();
    void requestWhileOneIsAppliedRunsOnceMore();
    void unchangedFileSaysSo();
};

namespace {

QStringList since(const QStringList &lines, qsizetype from)
{
    return lines.mid(from);
}

// The first line that starts with text, or an empty one.
QString lineStarting(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.startsWith(text))
            return line;
    return {};
}

}

void TestConfigReload::sighupAppliesTheEditedFile()
{
    LoopbackHub f;
    Peer &alpha = f.addServer(QStringLiteral("ALPHA"));
    f.addServer(QStringLiteral("BRAVO"));
    Peer &delta = f.addServer(QStringLiteral("DELTA"));
    f.addOutput(QStringLiteral("CAD-1"), true);
    f.addOutput(QStringLiteral("CAD-2"), true);
    QVERIFY(f.start());
    SignalHandler handler;
    ConfigReload reload(*f.hub);
    connect(&handler, &SignalHandler::reloadRequested, &reload, &ConfigReload::request);
    OutputClient *cad1 = f.connectOutput(QStringLiteral("CAD-1"));
    QVERIFY(cad1);

    // Records waiting for their partners.
    QVERIFY(f.deliver(QStringLiteral("ALPHA"), zentRecord("TYN", "J1")));
    QVERIFY(f.deliver(QStringLiteral("BRAVO"), zentRecord("TYN", "J2")));
    QCOMPARE(f.waiting(), 2);
    const int systemBefore = int(f.systemLines().size());
    const int serversBefore = int(LoopbackHub::messages(f.hub->parts().logs.servers()).size());

    // The site's edit with sqlite3: BRAVO's first timer, the error-event count,
    // a new server in place of DELTA, a new port for CAD-2.
    QVERIFY(f.files.exec(QStringLiteral("UPDATE ZENTServer SET NoPair1 = 7 WHERE Description = 'BRAVO'")));
    QVERIFY(f.files.exec(QStringLiteral("UPDATE StartUp SET Key_Data = '4' WHERE Key_Description = 'EC_NoEvents'")));
    QVERIFY(f.files.exec(QStringLiteral("DELETE FROM ZENTServer WHERE Description = 'DELTA'")));
    Peer charlie;
    QVERIFY(f.files.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                        "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                                        "VALUES ('CHARLIE', 'Y', '127.0.0.1', ?, 'Y', 3, 10, 600, 300, 'N', 'N')"),
        { charlie.portText() }));
    const quint16 newPort = FreePorts::freePort();
    QVERIFY(f.files.exec(
        QStringLiteral("UPDATE HubOutput SET Port = ? WHERE Description = 'CAD-2'"), { QString::number(newPort) }));

    QCOMPARE(::raise(SIGHUP), 0);
    QVERIFY(QTest::qWaitFor([&] { return reload.applied() == 1; }, WaitMs));

    // The report lines of the re-read, in the System log.
    const QStringList system = since(f.systemLines(), systemBefore);
    QVERIFY2(system.contains(QStringLiteral("System: Email Event Counter has been reset.")),
        qPrintable(system.join(QLatin1Char('\n'))));
    QVERIFY(system.first().startsWith(QStringLiteral("System: Reload requested (SIGHUP): applying ")));
    QCOMPARE(system.last(), QStringLiteral("System: Reload done"));
    QCOMPARE(f.hub->parts().errors.ecNoEvents(), 4);
    // The links' own update lines.
    const QStringList servers = since(LoopbackHub::messages(f.hub->parts().logs.servers()), serversBefore);
    QVERIFY2(servers.contains(QStringLiteral("System: Updated socket [1]  BRAVO Field  [NoPair1]  To 7")),
        qPrintable(servers.join(QLatin1Char('\n'))));
    QCOMPARE(f.hub->parts().serverLinks.at(f.serverIndex(QStringLiteral("BRAVO"))).NoPair1, 7);

    // The links in line within the usual supervision ticks.
    for (int k = 0; k < 10; ++k) {
        f.clock.advanceSeconds(1);
        f.hub->parts().timers.systemTick();
        LoopbackHub::settle();
    }
    QCOMPARE(f.hub->parts().serverLinks.servedCount(), 3);
    QCOMPARE(f.serverIndex(QStringLiteral("CHARLIE")), 2);
    QVERIFY(charlie.waitForClients(1));
    QVERIFY(delta.waitForHubClose());
    OutputClient moved(newPort);
    QVERIFY(QTest::qWaitFor([&] { return moved.isConnected(); }, WaitMs));

    // Nothing waiting was lost, and the unchanged links never dropped.
    QCOMPARE(f.waiting(), 2);
    QCOMPARE(alpha.clientCount(), 1);
    QCOMPARE(alpha.client()->state(), QAbstractSocket::ConnectedState);
    QVERIFY(cad1->isConnected());
    QCOMPARE(f.hub->parts().serverLinks.at(0).LinkState, ServerLinkState::Connected);
    // They still carry traffic: a record on ALPHA is acknowledged.
    QVERIFY(f.deliver(QStringLiteral("ALPHA"), zentRecord("TYN", "J3")));
    QCOMPARE(f.waiting(), 3);
}

// The start-up stages let the loop run; a SIGHUP then waits for the hub to run.
void TestConfigReload::requestsDuringStartUpAreAppliedOnceAfter()
{
    LoopbackHub f;
    f.addServer(QStringLiteral("ALPHA"));
    f.hub = std::make_unique<Hub>(f.clock, f.operatorInterface, f.files.directory());
    ConfigReload reload(*f.hub);
    int appliedWhenRunning = -1;
    connect(f.hub.get(), &Hub::stateChanged, &reload, [&](Hub::State state) {
        if (state == Hub::State::Running && appliedWhenRunning < 0)
            appliedWhenRunning = reload.applied();
    });
    // Two requests as the stages run.
    connect(&f.hub->parts().logs.system(), &LogChannel::lineInserted, &reload, [&](const QString &line) {
        if (f.hub->state() == Hub::State::Starting && line.contains(QStringLiteral("System log intialised"))) {
            reload.request();
            reload.request();
        }
    });
    reload.request(); // before the start
    QVERIFY(reload.pending());
    QCOMPARE(reload.applied(), 0);
    QVERIFY(f.hub->startUp());
    QCOMPARE(reload.applied(), 1);
    QVERIFY(!reload.pending());
    QCOMPARE(f.systemLines().filter(QStringLiteral("System: Reload done")).size(), 1);
    f.hub->closeIgnoringEmail(QStringLiteral("System: The test is over."));
    // After the shut-down there is nothing to apply to.
    reload.request();
    QCOMPARE(reload.applied(), 1);
}

void TestConfigReload::requestWhileOneIsAppliedRunsOnceMore()
{
    LoopbackHub f;
    f.addServer(QStringLiteral("ALPHA"));
    QVERIFY(f.start());
    ConfigReload reload(*f.hub);
    int nested = 0;
    // Three more while the first is applied (its signal comes before it ends).
    connect(&reload, &ConfigReload::reloaded, &reload, [&] {
        while (nested < 3 && reload.applied() == 1) {
            ++nested;
            reload.request();
        }
    });
    reload.request();
    QCOMPARE(reload.applied(), 2);
    QVERIFY(!reload.pending());
}

void TestConfigReload::unchangedFileSaysSo()
{
    LoopbackHub f;
    f.addServer(QStringLiteral("ALPHA"));
    QVERIFY(f.start());
    ConfigReload reload(*f.hub);
    const qsizetype before = f.systemLines().size();
    const qsizetype serversBefore = LoopbackHub::messages(f.hub->parts().logs.servers()).size();
    reload.request();
    const QStringList system = since(f.systemLines(), before);
    QVERIFY2(system.contains(QStringLiteral("System: No changes have been detected")),
        qPrintable(system.join(QLatin1Char('\n'))));
    const QStringList servers = since(LoopbackHub::messages(f.hub->parts().logs.servers()), serversBefore);
    QVERIFY2(lineStarting(servers, QStringLiteral("System: Update closing socket")).isEmpty(),
        qPrintable(servers.join(QLatin1Char('\n'))));
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.systemTick();
    LoopbackHub::settle();
    QCOMPARE(f.hub->parts().serverLinks.at(0).LinkState, ServerLinkState::Connected);
    QCOMPARE(f.peer(QStringLiteral("ALPHA")).clientCount(), 1);
}

QTEST_GUILESS_MAIN(TestConfigReload)
#include "TestConfigReload.moc"
