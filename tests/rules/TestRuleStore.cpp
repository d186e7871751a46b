// What the rule pass leaves in a real store, on SQLite and on PostgreSQL: each
// packet of a judged job with its code and send time, and the notification row;
// a notification whose row the commit refuses is told after the failure.

#include "rules/RulesFixture.h"

#include <QtTest>

class TestRuleStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void jobsLandInTheStore_data();
    void jobsLandInTheStore();
    void notificationToldAfterAFailedCommit();

private:
    std::unique_ptr<ScratchPgDatabase> m_pg;
    QString m_pgHost;
    QString m_pgDatabase;
};

void TestRuleStore::initTestCase()
{
    m_pg = std::make_unique<ScratchPgDatabase>(QStringLiteral("zenthub_rules"));
    m_pgHost = m_pg->host();
    m_pgDatabase = m_pg->database();
}

void TestRuleStore::cleanupTestCase()
{
    m_pg.reset();
}

void TestRuleStore::jobsLandInTheStore_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("SQLite") << int(StoreSetup::Sqlite);
    QTest::newRow("PostgreSQL") << int(StoreSetup::PostgreSql);
}

void TestRuleStore::jobsLandInTheStore()
{
    QFETCH(int, kind);
    if (kind == StoreSetup::PostgreSql && m_pgHost.isEmpty())
        QSKIP("No PostgreSQL server (ZENTHUB_PG_HOST, or the shared cluster ctest starts)");

    RulesFixture f(StoreSetup { StoreSetup::Kind(kind), m_pgHost, m_pgDatabase });
    QVERIFY(f.isValid());
    QVERIFY(f.parts().sqlStore.isConnected());
    f.at(0);
    const qint32 c = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J1"));
    const NoPairEntry *forwardedSlot = f.packet(c);
    QVERIFY(forwardedSlot);
    f.at(1);
    const qint32 t = f.accept(RulesFixture::Slow, QStringLiteral("TYY"), QStringLiteral("J1"));
    const qint32 alone = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J2"));
    for (int s = 2; s <= 12; ++s) {
        f.at(s);
        f.pass();
    }
    QCOMPARE(f.waiting(), 0);
    QCOMPARE(f.storedPackets(),
        (QList<QStringList> { { QString::number(c), QStringLiteral("100"), RulesFixture::text(f.time(3)) },
            { QString::number(t), QStringLiteral("0"), QStringLiteral("1899-12-30 00:00:00") },
            { QString::number(alone), QStringLiteral("17"), QStringLiteral("1899-12-30 00:00:00") } }));
    QCOMPARE(f.storedNotifications(),
        (QList<QStringList> {
            { QString::number(c), QStringLiteral("A Fast"), QStringLiteral("No R packet received for a paired call") },
            { QString::number(alone), QStringLiteral("A Fast"), QStringLiteral("No C or R packet received") } }));
    // The record's fields went to their columns.
    const QList<QStringList> fields
        = f.probe()->rows(QStringLiteral("SELECT Field05, Field08 FROM ZENT000Data ORDER BY PacketID"));
    QCOMPARE(fields.at(0), (QStringList { QStringLiteral("CYY"), QStringLiteral("J1") }));

    // A packet taken into the slot of the forwarded one and never sent has no sent time.
    f.at(13);
    const qint32 reused = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J3"));
    QCOMPARE(f.packet(reused), forwardedSlot);
    for (int s = 14; s <= 25; ++s) {
        f.at(s);
        f.pass();
    }
    QCOMPARE(f.waiting(), 0);
    const QList<QStringList> stored = f.storedPackets();
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.at(3),
        (QStringList { QString::number(reused), QStringLiteral("17"), QStringLiteral("1899-12-30 00:00:00") }));
}

// The store refuses notification rows only when the transaction commits: the
// slice's rows are stored again one by one, the notification's row fails
// alone (603), and only then come its Notify lines, log file line, shell
// command and e-mail, as for a row stored alone.
void TestRuleStore::notificationToldAfterAFailedCommit()
{
    if (m_pgHost.isEmpty())
        QSKIP("No PostgreSQL server (ZENTHUB_PG_HOST, or the shared cluster ctest starts)");
    RulesFixture f(StoreSetup { StoreSetup::PostgreSql, m_pgHost, m_pgDatabase });
    QVERIFY(f.isValid());
    const std::unique_ptr<StoreProbe> pg = f.probe();
    QVERIFY(pg->exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN RAISE "
                                    "EXCEPTION 'notification refused'; END $$ LANGUAGE plpgsql")));
    QVERIFY(pg->exec(QStringLiteral("CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON ZENTNotifications DEFERRABLE "
                                    "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse()")));
    QVERIFY(f.parts().sqlStore.isConnected());
    const StoredPackets &packets = f.parts().storedPackets;
    QStringList failedAtCall;
    f.policy.onCall = [&](const QString &call) {
        failedAtCall.append(call + QStringLiteral(": ") + QString::number(packets.insertCounts().notificationsFailed));
    };

    f.at(0);
    const qint32 alone = f.accept(RulesFixture::Fast, QStringLiteral("TYY"), QStringLiteral("J1"));
    f.at(RulesFixture::NoPair2 + 1);
    f.pass();
    QCOMPARE(f.waiting(), 0);
    const QString id = QString::number(alone);
    QCOMPARE(failedAtCall, (QStringList { QStringLiteral("shell ") + id + QStringLiteral(": 1"),
                               QStringLiteral("email ") + id + QStringLiteral(": 1") }));
    QVERIFY(f.storedNotifications().isEmpty());

    // The log file: the failure, then the notification, then the removal.
    flushTurn();
    QFile file(f.parts().logs.logFile().fileFullPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    const qsizetype failure = log.indexOf(QStringLiteral("\tSystem\tInsertNotificationRecord"));
    const qsizetype told = log.indexOf(QStringLiteral("\tNotify\tNo C or R packet received\t"));
    const qsizetype removed = log.indexOf(QStringLiteral("\tRules\tSystem: Removing ") + id);
    QVERIFY2(failure >= 0 && failure < told && told < removed, qPrintable(log.mid(failure)));
}

QTEST_GUILESS_MAIN(TestRuleStore)
#include "TestRuleStore.moc"
