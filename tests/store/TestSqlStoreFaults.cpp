// The store against a PostgreSQL server that goes away: a private cluster of
// this test's own (pgcluster.sh), stopped and started while the hub runs, so
// other tests on the shared server are not disturbed. Error events go through
// the hub's own ErrorEvents, which drops them while start-up runs.

#include "store/StoreFixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString Database = QStringLiteral("zenthub");
const QString Restarted = QStringLiteral("CSQL: Attempted to restart SQL database.");

QList<int> raisedNumbers(const QSignalSpy &spy)
{
    QList<int> numbers;
    for (const QList<QVariant> &args : spy)
        numbers.append(args.at(1).toInt());
    return numbers;
}

}

class TestSqlStoreFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void serverStoppedWhileRunning();
    void serverDownAtStartUp();
    void lockedStoreHoldsInsertsUntilReopened();

private:
    std::unique_ptr<StoreFixture> hub();
    int storedRows();
    // One system tick a second until a restart has run; the seconds it took, -1 when none came.
    int tickUntilRestart(StoreFixture &f, int maxSeconds);

    PgCluster m_cluster;
};

void TestSqlStoreFaults::initTestCase()
{
    QVERIFY2(m_cluster.start(Database), qPrintable(m_cluster.lastOutput()));
    StoreProbe probe(SqlEngine::PostgreSql, m_cluster.socketDir(), Database);
    QVERIFY2(probe.isOpen(), qPrintable(probe.lastError()));
    QVERIFY2(probe.execAll(ddlStatements(QStringLiteral("postgresql.sql"))), qPrintable(probe.lastError()));
}

void TestSqlStoreFaults::init()
{
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.lastOutput()));
    StoreProbe probe(SqlEngine::PostgreSql, m_cluster.socketDir(), Database);
    QVERIFY(probe.exec(QStringLiteral("DELETE FROM ZENT000Data")));
}

std::unique_ptr<StoreFixture> TestSqlStoreFaults::hub()
{
    auto f = std::make_unique<StoreFixture>(true);
    f->addErrorCode(600, QStringLiteral("OpenSQL"));
    f->addErrorCode(602, QStringLiteral("InsertDataRecord"));
    f->useStore(SqlEngine::PostgreSql, m_cluster.socketDir(), Database);
    return f;
}

int TestSqlStoreFaults::storedRows()
{
    StoreProbe probe(SqlEngine::PostgreSql, m_cluster.socketDir(), Database);
    const QList<QStringList> rows = probe.rows(QStringLiteral("SELECT COUNT(*) FROM ZENT000Data"));
    return rows.isEmpty() ? -1 : rows.first().first().toInt();
}

int TestSqlStoreFaults::tickUntilRestart(StoreFixture &f, int maxSeconds)
{
    const qsizetype before = f.linesStartingWith(Restarted).size();
    for (int second = 1; second <= maxSeconds; ++second) {
        f.clock.advanceSeconds(1);
        f.store->restartSQL();
        if (f.linesStartingWith(Restarted).size() > before)
            return second;
    }
    return -1;
}

void TestSqlStoreFaults::serverStoppedWhileRunning()
{
    auto f = hub();
    QVERIFY(f->isValid());
    f->startUp();
    f->events->setStartupInProgress(false);
    QVERIFY(f->store->isConnected());
    f->store->restartSQL(); // the first system tick: nothing pending, the retry grid starts
    QSignalSpy raised(f->events.get(), &ErrorEvents::errorRaised);

    f->packets->insertDataRecord(1, QDateTime(), 0, QStringLiteral("before|the|stop"));
    QCOMPARE(storedRows(), 1);

    QVERIFY2(m_cluster.stop(), qPrintable(m_cluster.lastOutput()));
    f->recorder.clear();
    f->packets->insertDataRecord(2, QDateTime(), 0, QStringLiteral("while|down"));
    QCOMPARE(raisedNumbers(raised), QList<int> { 602 });
    QCOMPARE(f->linesStartingWith(QStringLiteral(" IMD: SQL Database Error ")).size(), 1);
    QCOMPARE(f->linesStartingWith(QStringLiteral(" IMD: SQL Error in string INSERT INTO ZENT000Data (")).size(), 1);
    QVERIFY(f->store->state().RestartPending);
    QVERIFY(f->store->isConnected());

    // The restart at the next retry time finds the server still down and asks again.
    QCOMPARE(tickUntilRestart(*f, 61), 61);
    QCOMPARE(raisedNumbers(raised), (QList<int> { 602, 600 }));
    QCOMPARE(f->store->stateText(), QStringLiteral("SQL Failed to open"));
    QVERIFY(!f->store->isConnected());
    QVERIFY(f->store->state().RestartPending);

    // Back up: the restart one period later reconnects, and packets are stored again.
    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.lastOutput()));
    QCOMPARE(tickUntilRestart(*f, 61), 61);
    QVERIFY(f->store->isConnected());
    QCOMPARE(f->store->stateText(), QStringLiteral("SQL Opened"));
    QVERIFY(!f->store->state().RestartPending);
    f->packets->insertDataRecord(3, QDateTime(), 0, QStringLiteral("after|the|start"));
    QCOMPARE(raisedNumbers(raised), (QList<int> { 602, 600 }));
    QCOMPARE(storedRows(), 2);
}

void TestSqlStoreFaults::serverDownAtStartUp()
{
    QVERIFY2(m_cluster.stop(), qPrintable(m_cluster.lastOutput()));
    auto f = hub();
    QVERIFY(f->isValid());
    QSignalSpy raised(f->events.get(), &ErrorEvents::errorRaised);
    f->startUp();
    QCOMPARE(f->store->stateText(), QStringLiteral("SQL Failed to open"));
    QVERIFY(f->store->state().RestartPending);
    QVERIFY(raised.isEmpty()); // start-up drops its 600

    f->events->setStartupInProgress(false);
    f->store->restartSQL(); // the first system tick after start-up
    QCOMPARE(f->linesStartingWith(Restarted).size(), 1);
    QCOMPARE(raisedNumbers(raised), QList<int> { 600 });
    QCOMPARE(f->store->stateText(), QStringLiteral("SQL Failed to open"));
    QVERIFY(f->store->state().RestartPending);
}

// Another connection holds the SQLite file's write lock: the insert that meets
// it waits out the busy time-out and fails, and the store then takes no insert
// until it is opened again, so records do not wait a time-out each.
void TestSqlStoreFaults::lockedStoreHoldsInsertsUntilReopened()
{
    StoreFixture f(true);
    QVERIFY(f.isValid());
    f.addErrorCode(602, QStringLiteral("InsertDataRecord"));
    const QString path = f.path(QStringLiteral("locked.db"));
    StoreProbe locker(SqlEngine::Sqlite, path, QString());
    QVERIFY2(locker.execAll(ddlStatements(QStringLiteral("sqlite.sql"))), qPrintable(locker.lastError()));
    f.useStore(SqlEngine::Sqlite, path);
    f.startUp();
    f.events->setStartupInProgress(false);
    QVERIFY(f.store->isConnected());
    f.store->restartSQL();
    QSignalSpy raised(f.events.get(), &ErrorEvents::errorRaised);
    const auto rows = [&locker] {
        return locker.rows(QStringLiteral("SELECT PacketID FROM ZENT000Data ORDER BY PacketID"));
    };

    f.packets->insertDataRecord(1, QDateTime(), 0, QStringLiteral("before|the|lock"));
    QVERIFY2(locker.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(locker.lastError()));
    f.packets->insertDataRecord(2, QDateTime(), 0, QStringLiteral("meets|the|lock"));
    QCOMPARE(raisedNumbers(raised), QList<int> { 602 });
    QVERIFY(f.store->state().RestartPending);
    QVERIFY(f.store->isConnected());
    QVERIFY(!f.store->takesInserts());
    QCOMPARE(f.linesStartingWith(QStringLiteral(" IMD: SQL inserts held")).size(), 1);

    f.recorder.clear();
    f.packets->insertDataRecord(3, QDateTime(), 0, QStringLiteral("held|back"));
    QVERIFY(f.linesStartingWith(QStringLiteral(" IMD: ")).isEmpty());

    QVERIFY2(locker.exec(QStringLiteral("COMMIT")), qPrintable(locker.lastError()));
    QVERIFY(tickUntilRestart(f, 61) > 0);
    QVERIFY(f.store->takesInserts());
    f.packets->insertDataRecord(4, QDateTime(), 0, QStringLiteral("after|the|reopen"));
    QCOMPARE(rows(), (QList<QStringList> { { QStringLiteral("1") }, { QStringLiteral("4") } }));
}

QTEST_GUILESS_MAIN(TestSqlStoreFaults)
#include "TestSqlStoreFaults.moc"
