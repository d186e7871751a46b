// What the rule pass leaves in a real store, on SQLite and on PostgreSQL: each
// packet of a judged job with its code and send time, and the notification row.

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

private:
    QString m_pgHost;
    QString m_pgAdmin;
    QString m_pgDatabase;
    bool m_ownDatabase = false;
};

void TestRuleStore::initTestCase()
{
    m_pgHost = qEnvironmentVariable("ZENTHUB_PG_HOST");
    m_pgAdmin = qEnvironmentVariable("ZENTHUB_PG_DB");
    if (m_pgHost.isEmpty()) {
        m_pgHost = qEnvironmentVariable("ZENTHUB_PG_SHARED");
        m_pgAdmin = QStringLiteral("zenthub");
    }
    if (m_pgAdmin.isEmpty())
        m_pgAdmin = QStringLiteral("postgres");
    if (m_pgHost.isEmpty())
        return;
    StoreProbe admin(SqlEngine::PostgreSql, m_pgHost, m_pgAdmin);
    if (!admin.isOpen()) {
        m_pgHost.clear();
        return;
    }
    m_pgDatabase = QStringLiteral("zenthub_rules_%1").arg(QCoreApplication::applicationPid());
    m_ownDatabase = admin.exec(QStringLiteral("CREATE DATABASE ") + m_pgDatabase);
    if (!m_ownDatabase)
        m_pgDatabase = m_pgAdmin;
}

void TestRuleStore::cleanupTestCase()
{
    if (!m_ownDatabase)
        return;
    StoreProbe admin(SqlEngine::PostgreSql, m_pgHost, m_pgAdmin);
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgDatabase + QStringLiteral(" WITH (FORCE)"));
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
    QVERIFY(f.hub->sqlStore().isConnected());
    f.at(0);
    const qint32 c = f.accept(RulesFixture::Fast, QStringLiteral("CYY"), QStringLiteral("J1"));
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
}

QTEST_GUILESS_MAIN(TestRuleStore)
#include "TestRuleStore.moc"
