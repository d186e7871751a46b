// Records from real server links through the whole hub: forwarded framed to
// the real clients of its outputs, and the judged jobs in a real store.

#include "LoopbackHub.h"

#include <QtTest>

namespace {

const QString DepotC = QStringLiteral("Depot C");
const QString DepotR = QStringLiteral("Depot R");
const QString DepotT = QStringLiteral("Depot T");

// A byte above 127 travels as the Latin-1 character of that value.
const QByteArray LoneTail = QByteArray("Caf\xE9 7");

}

class TestRouting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void forwardsOnceToEachActiveOutputAfterNoPair1();
    void storesJudgedJobs_data();
    void storesJudgedJobs();
    void storeDownFreesPacketsThatAreNotStoredLater();

private:
    std::unique_ptr<ScratchPgDatabase> m_pg;
    QString m_pgHost;
    QString m_pgDatabase;
};

void TestRouting::initTestCase()
{
    m_pg = std::make_unique<ScratchPgDatabase>(QStringLiteral("zenthub_routing"));
    m_pgHost = m_pg->host();
    m_pgDatabase = m_pg->database();
}

void TestRouting::cleanupTestCase()
{
    m_pg.reset();
}

void TestRouting::forwardsOnceToEachActiveOutputAfterNoPair1()
{
    LoopbackHub f;
    f.addServer(DepotC, { .store = QStringLiteral("N") });
    f.addServer(DepotR, { .store = QStringLiteral("N") });
    f.addOutput(QStringLiteral("Out A"), true);
    f.addOutput(QStringLiteral("Out B"), false);
    f.addOutput(QStringLiteral("Out C"), true);
    f.addOutput(QStringLiteral("Out D"), true); // active, but no client comes
    QVERIFY(f.start());
    OutputClient *a = f.connectOutput(QStringLiteral("Out A"));
    OutputClient *c = f.connectOutput(QStringLiteral("Out C"));
    QVERIFY(a && c);

    // J1: a C packet alone. J2: its R packet arrives within the C link's NoPair1.
    const QByteArray lone = zentRecord("CYY", "J1", LoneTail);
    f.at(0);
    QVERIFY(f.deliver(DepotC, lone));
    QVERIFY(f.deliver(DepotC, zentRecord("CYY", "J2")));
    f.at(1);
    QVERIFY(f.deliver(DepotR, zentRecord("RYY", "J2")));
    QCOMPARE(f.waiting(), 3);

    // NoPair1 is 2 s and expiry is strict: at 2 s nothing goes out.
    f.at(2);
    f.rulesTick();
    LoopbackHub::settle();
    QVERIFY(a->records().isEmpty());
    QVERIFY(c->records().isEmpty());

    // The server links' own timer runs the same pass.
    f.at(3);
    f.hub->parts().serverSockets.wskServersTick();
    QTRY_COMPARE_WITH_TIMEOUT(a->records(), QList<QByteArray> { lone }, WaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(c->records(), QList<QByteArray> { lone }, WaitMs);
    const QString record = QString::fromLatin1(lone);
    QCOMPARE(f.outputsLines().filter(QRegularExpression(QStringLiteral("^System: (Send data|Failed to send)"))),
        (QStringList { QStringLiteral("System: Send data to Out A  ") + record,
            QStringLiteral("System: Send data to Out C  ") + record,
            QStringLiteral("System: Failed to send packet toOut D") }));
    QCOMPARE(f.hub->parts().linkStatus.outputStatus().text(f.outputIndex(QStringLiteral("Out D")) + 1, 2),
        QStringLiteral("Failed "));

    // Later passes up to the removal of both jobs send nothing more.
    for (int s = 4; s <= LoopbackHub::NoPair2 + 2; ++s) {
        f.at(s);
        f.rulesTick();
    }
    QCOMPARE(f.waiting(), 0);
    LoopbackHub::settle();
    QCOMPARE(a->records(), QList<QByteArray> { lone });
    QCOMPARE(c->records(), QList<QByteArray> { lone });
    QVERIFY(a->received().startsWith('\x02'));
}

void TestRouting::storesJudgedJobs_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void TestRouting::storesJudgedJobs()
{
    QFETCH(bool, postgres);
    if (postgres && m_pgHost.isEmpty())
        QSKIP("No PostgreSQL server (ZENTHUB_PG_HOST, or the shared cluster ctest starts)");

    LoopbackHub f;
    f.addServer(DepotC);
    f.addServer(DepotR);
    f.addServer(DepotT);
    f.addOutput(QStringLiteral("Out A"), true);
    if (postgres)
        f.usePostgreSqlStore(m_pgHost, m_pgDatabase);
    else
        f.useSqliteStore();
    QVERIFY(f.start());
    QVERIFY(f.hub->parts().sqlStore.isConnected());
    OutputClient *out = f.connectOutput(QStringLiteral("Out A"));
    QVERIFY(out);

    // J1: C alone, forwarded at 3 s. J2: C, then R and T within NoPair1.
    f.at(0);
    QVERIFY(f.deliver(DepotC, zentRecord("CYY", "J1", LoneTail)));
    QVERIFY(f.deliver(DepotC, zentRecord("CYY", "J2")));
    f.at(1);
    QVERIFY(f.deliver(DepotR, zentRecord("RYY", "J2")));
    QVERIFY(f.deliver(DepotT, zentRecord("TYY", "J2")));
    for (int s = 2; s <= LoopbackHub::NoPair2 + 1; ++s) {
        f.at(s);
        f.rulesTick();
    }
    QCOMPARE(f.waiting(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(out->records().size(), 1, WaitMs);

    const QString never = QStringLiteral("1899-12-30 00:00:00");
    const QString tail = QStringLiteral("Caf\u00E9 7");
    const QString plain = QStringLiteral("caller 0412");
    QCOMPARE(f.storedPackets(),
        (QList<QStringList> { { QStringLiteral("1"), QStringLiteral("84"), LoopbackHub::text(f.time(3)),
                                  QStringLiteral("CYY"), QStringLiteral("J1"), tail },
            { QStringLiteral("2"), QStringLiteral("117"), never, QStringLiteral("CYY"), QStringLiteral("J2"), plain },
            { QStringLiteral("3"), QStringLiteral("9"), never, QStringLiteral("RYY"), QStringLiteral("J2"), plain },
            { QStringLiteral("4"), QStringLiteral("1"), never, QStringLiteral("TYY"), QStringLiteral("J2"), plain } }));
    QCOMPARE(f.storedNotifications(),
        (QList<QStringList> { { QStringLiteral("1"), DepotC, QStringLiteral("No T packet received") } }));
}

void TestRouting::storeDownFreesPacketsThatAreNotStoredLater()
{
    LoopbackHub f;
    f.addServer(DepotC);
    f.useSqliteStore(false);
    f.setKey(QStringLiteral("SQLRetryPeriod"), QStringLiteral("5"));
    QVERIFY(f.start());
    QVERIFY(!f.hub->parts().sqlStore.isConnected());

    f.at(0);
    QVERIFY(f.deliver(DepotC, zentRecord("CYY", "J1")));
    for (int s = 1; s <= LoopbackHub::NoPair2 + 1; ++s) {
        f.at(s);
        f.rulesTick();
    }
    QCOMPARE(f.waiting(), 0);

    // The store comes up; the restart on the system tick finds it.
    QVERIFY(f.makeSqliteStore());
    f.at(20);
    f.hub->parts().timers.systemTick();
    QVERIFY(f.hub->parts().sqlStore.isConnected());
    QVERIFY(f.deliver(DepotC, zentRecord("CYY", "J2")));
    for (int s = 21; s <= 20 + LoopbackHub::NoPair2 + 1; ++s) {
        f.at(s);
        f.rulesTick();
    }
    QCOMPARE(f.waiting(), 0);

    // Only J2 is there, under the next number: J1 is not stored later, and
    // the empty store did not start the numbers again.
    const QList<QStringList> rows = f.storedPackets();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).mid(0, 2), (QStringList { QStringLiteral("2"), QStringLiteral("84") }));
    QCOMPARE(rows.at(0).at(4), QStringLiteral("J2"));
    QCOMPARE(f.storedNotifications(),
        (QList<QStringList> { { QStringLiteral("2"), DepotC, QStringLiteral("No T packet received") } }));
}

QTEST_GUILESS_MAIN(TestRouting)
#include "TestRouting.moc"
