// The store connection on real SQLite files: storage off, no location, open,
// already open, failed open, the restart on its retry grid, the Update flow,
// the log's checkpoints on their own thread beside the inserts.
// One test against a silent loopback listener shows that a server that never
// answers gives up after its time-out instead of holding the hub.

#include "store/StoreFixture.h"

#include <QTcpServer>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// The leading space belongs to the text. These strings are compared with whole recorded lines, so
// a changed space or letter fails the tests, and the prefixes tested in connectionLines() have to
// change with them.
const QString Opened = QStringLiteral(" OSD: SQL Database Connected");
const QString Closed = QStringLiteral(" CSD: SQL Database closed");
const QString Restarted = QStringLiteral("CSQL: Attempted to restart SQL database.");

// Kept apart from makeStoreFile() so that a test can pair this table with a ZENT000Data of another
// shape, as second.db does. It returns bool so that the calling test can stop at its own QVERIFY.
bool makeNotificationsTable(StoreFixture &f, const QString &name)
{
    return f.files.exec(QStringLiteral("CREATE TABLE ZENTNotifications (PacketID INTEGER, DateSaved DATETIME, "
                                       "Site VARCHAR(50), Notify VARCHAR(255))"),
        {}, name);
}

// The five columns are what the tests count on: dataColumnCount() is 5 and Field00 has size 20.
// CREATE TABLE fails when the table is already there, so this works once per file, on a new file
// or one without these tables.
bool makeStoreFile(StoreFixture &f, const QString &name)
{
    return f.files.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER, DateSaved DATETIME, "
                                       "SentTime DATETIME, ProcessCode SMALLINT, Field00 VARCHAR(20))"),
               {}, name)
        && makeNotificationsTable(f, name);
}

// The lines of the four prefixes the connection writes, in order.
QStringList connectionLines(const StoreFixture &f)
{
    // Leaving out the other recorded lines lets a test compare the whole list, which checks the
    // order and the number of closes and opens at once.
    QStringList found;
    for (const QString &line : f.recorder.lines)
        if (line.startsWith(QStringLiteral(" OSD:")) || line.startsWith(QStringLiteral(" CSD:"))
            || line.startsWith(QStringLiteral("CSQL:")))
            found.append(line);
    return found;
}

}

// QtTest runs the private slots in the order declared here and feeds each test the rows of its
// namesake ending in _data. Each test builds its own StoreFixture, so files, clock and recorded
// lines do not carry over from one test to the next.
class TestSqlStoreConnection : public QObject
{
    Q_OBJECT

private slots:
    void storageOffChangesNothing();
    void emptyLocationRaises604();
    void openReadsColumnsAndFindsItOpenTheNextTime();
    void checkpointsBesideInsertsLoseNoRow();
    void failedOpen_data();
    void failedOpen();
    void storeWithoutTablesOpensOnceTheyExist();
    void restartClosesAndOpensTwice();
    void restartLooksOnceARetryPeriod_data();
    void restartLooksOnceARetryPeriod();
    void restartLetInsideARestartDoesNotStart();
    void enabledOnlyWhenExactlyTrue_data();
    void enabledOnlyWhenExactlyTrue();
    void updateWithNewLocationReconnects();
    void updateSwitchingStorageOff();
    void updateSwitchingStorageOn();
    void silentServerGivesUpAfterItsTimeout_data();
    void silentServerGivesUpAfterItsTimeout();
};

void TestSqlStoreConnection::storageOffChangesNothing()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    // The file is complete and could be opened, so only SQLEnabled can be what keeps the store
    // unconnected.
    QVERIFY(makeStoreFile(f, QStringLiteral("store.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")));
    f.setKey(QStringLiteral("SQLEnabled"), QStringLiteral("False"));
    f.startUp();
    // With storage off even an explicit close leaves the state text alone and writes no CSD line.
    f.store->closeSQL();
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL in Unknown State"));
    QVERIFY(!f.store->isConnected());
    QVERIFY(f.recorder.events.isEmpty());
    QVERIFY(connectionLines(f).isEmpty());

    f.packets->insertDataRecord(1, QDateTime(), 0, QStringLiteral("a"));
    f.packets->initPacketID();
    QCOMPARE(f.packets->packetCounter(), 1);
}

void TestSqlStoreConnection::emptyLocationRaises604()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    f.useStore(SqlEngine::Sqlite, QString());
    f.startUp();
    QCOMPARE(f.recorder.numbers(), QList<int> { 604 });
    QCOMPARE(f.recorder.events.first().detail, QStringLiteral("No Error"));
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL in Unknown State"));
    QVERIFY(!f.store->isConnected());
    // Nothing to retry: no restart is asked for.
    QVERIFY(!f.store->state().RestartPending);
    // Called with no restart pending, this has to return without a close, an open or the CSQL
    // line; the empty list below shows all three.
    f.store->restartSQL();
    QVERIFY(connectionLines(f).isEmpty());
}

void TestSqlStoreConnection::openReadsColumnsAndFindsItOpenTheNextTime()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    QVERIFY(makeStoreFile(f, QStringLiteral("store.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")));
    f.startUp();
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Opened"));
    QVERIFY(f.store->isConnected());
    QCOMPARE(f.packets->dataColumnCount(), 5);
    QCOMPARE(f.packets->dataColumnList(),
        QStringLiteral("\"PacketID\",\"DateSaved\",\"SentTime\",\"ProcessCode\",\"Field00\""));
    // Index 4 counts from zero and is Field00, declared VARCHAR(20), so the size comes from the
    // table's own declaration.
    QCOMPARE(f.packets->dataColumns().at(4).definedSize, 20);
    // A write-ahead log, synced at checkpoints only: the file keeps its mode, the
    // connection its sync level.
    {
        // The sync level can only be read through the store's own connection, as another
        // connection would report its own. The braces end the query before closeSQL() below, so
        // that it does not hold on to a connection being closed.
        QSqlQuery query(f.store->connection().database());
        QVERIFY(query.exec(QStringLiteral("PRAGMA synchronous")) && query.next());
        QCOMPARE(query.value(0).toInt(), 1); // NORMAL
    }
    QCOMPARE(f.files.scalar(QStringLiteral("PRAGMA journal_mode"), {}, QStringLiteral("store.db")).toString(),
             QStringLiteral("wal"));

    // The second open finds the connection in place: the state becomes "SQL Ready" rather than
    // "SQL Opened", and the lines show neither a close nor a second connect.
    f.store->openSQL();
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Ready"));
    QCOMPARE(connectionLines(f), (QStringList { Opened, QStringLiteral(" OSD: SQL Database already Connected ") }));
    QVERIFY(f.recorder.events.isEmpty());

    f.store->closeSQL();
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Closed"));
    QVERIFY(!f.store->isConnected());
    QCOMPARE(connectionLines(f).last(), Closed);
}

// The worker checkpoints at every look while the hub's thread keeps inserting
// in batches: no insert waits into a failure, no row is lost, and the log is
// copied back into the file while it grows.
void TestSqlStoreConnection::checkpointsBesideInsertsLoseNoRow()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    QVERIFY(makeStoreFile(f, QStringLiteral("store.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")));
    f.startUp();
    QVERIFY(f.store->isConnected());
    {
        QSqlQuery query(f.store->connection().database());
        // Zero turns off SQLite's own checkpoint at commit on this connection. Otherwise the
        // inserting thread would copy the log back itself, and the test would say little about the
        // worker.
        QVERIFY(query.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) && query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }
    WalCheckpointer &checkpointer = f.store->checkpointer();
    checkpointer.setLimits(1, 0);

    int inserted = 0;
    QElapsedTimer bound;
    bound.start();
    // Both goals must be met, at least 5 checkpoints and 2000 inserts, so a slow worker simply
    // means more rows; the checks below therefore use the counter and not 2000. The bound is 20
    // seconds of real time, because the worker runs on a thread of its own: if it never
    // checkpoints, the test fails below instead of hanging.
    while ((checkpointer.checkpoints() < 5 || inserted < 2000) && bound.elapsed() < 20000) {
        // The batch lives for one pass of the loop, so 50 inserts share it and the next pass
        // begins a new one. 2000 rows take at least 40 batches.
        StoredPackets::Batch batch(*f.packets);
        // Both counters move together, and the PacketID is the count plus one, so the ids run from
        // 1 to the final count without a gap. The last check relies on that.
        for (int i = 0; i < 50; ++i, ++inserted)
            f.packets->insertDataRecord(inserted + 1, f.clock.now(), 1, QStringLiteral("T|%1").arg(inserted));
    }
    // Read once into a local, since the worker may checkpoint again at any moment; the value
    // tested and the value printed are then the same.
    const quint64 duringInserts = checkpointer.checkpoints();
    QVERIFY2(duringInserts >= 5, qPrintable(QString::number(duringInserts)));
    QVERIFY(checkpointer.framesCopied() > 0);
    QVERIFY(f.recorder.events.isEmpty());
    QCOMPARE(f.packets->insertCounts().dataStored, quint64(inserted));
    QCOMPARE(f.packets->insertCounts().dataFailed, quint64(0));

    // A second connection sees only what was committed, so this checks the file's content
    // independently of the store's own counters.
    StoreProbe probe(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")), QString());
    QVERIFY(probe.isOpen());
    const QList<QStringList> rows
        = probe.rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT PacketID), MAX(PacketID) FROM ZENT000Data"));
    // All three numbers must equal the count of inserts. Had one row of 2000 been lost and another
    // stored twice, COUNT would still be 2000, but COUNT(DISTINCT PacketID) would be 1999.
    QCOMPARE(rows, (QList<QStringList> { { QString::number(inserted), QString::number(inserted),
                       QString::number(inserted) } }));
}

void TestSqlStoreConnection::failedOpen_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("file"); // what is at the location: "none", "empty", "data only", "read-only"
    QTest::addColumn<QString>("detail"); // after "SQLite store PATH: "

    QTest::newRow("missing SQLite file") << QStringLiteral("SQLite") << QStringLiteral("none")
                                         << QStringLiteral("the file does not exist (make it with sqlite3 and the "
                                                           "DDL in sql/sqlite.sql)");
    QTest::newRow("file without tables") << QStringLiteral("SQLite") << QStringLiteral("empty")
                                         << QStringLiteral("table ZENT000Data not found");
    QTest::newRow("file without ZENTNotifications") << QStringLiteral("SQLite") << QStringLiteral("data only")
                                                    << QStringLiteral("table ZENTNotifications not found");
    // The placeholders stay open here, because the names depend on who runs the test; failedOpen()
    // fills them in for this row only.
    QTest::newRow("read-only file") << QStringLiteral("SQLite") << QStringLiteral("read-only")
                                    << QStringLiteral("the file cannot be written by user %1; it belongs to %2");
    // The driver name is refused whatever the location holds, so no file is made, and the message
    // names no path.
    QTest::newRow("unknown SQLDriver") << QStringLiteral("Oracle") << QStringLiteral("none")
                                       << QStringLiteral("SQLDriver \"Oracle\" is not one of SQLServer, PostgreSQL "
                                                         "or SQLite");
}

void TestSqlStoreConnection::failedOpen()
{
    QFETCH(QString, driver);
    QFETCH(QString, file);
    QFETCH(QString, detail);
    StoreFixture f;
    QVERIFY(f.isValid());
    const QString name = QStringLiteral("store.db");
    const QString location = f.path(name);
    if (file == QStringLiteral("empty")) {
        // Setting user_version makes SQLite write the file's header, which leaves a real database
        // without tables instead of no file at all.
        QVERIFY(f.files.exec(QStringLiteral("PRAGMA user_version = 1"), {}, name));
    } else if (file == QStringLiteral("data only")) {
        // Both tables are made and one is dropped again, so that the look for ZENT000Data succeeds
        // and the one for ZENTNotifications is what fails.
        QVERIFY(makeStoreFile(f, name));
        QVERIFY(f.files.exec(QStringLiteral("DROP TABLE ZENTNotifications"), {}, name));
    } else if (file == QStringLiteral("read-only")) {
        // The superuser writes whatever the file's mode says.
        if (::geteuid() == 0)
            QSKIP("running as root, which may write a read-only file: the case needs an ordinary user "
                  "(TestHeadlessRun::storeFileTheHubCannotWrite runs the hub as nobody then)");
        QVERIFY(makeStoreFile(f, name));
        // The mode changes only after the tables are in place; a file made read-only earlier could
        // not have been given them.
        QVERIFY(QFile::setPermissions(location, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        // %1 takes the name of the user running the test, %2 that of the file's owner. This
        // process has just made the file, so both normally name the same account.
        detail = detail.arg(QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name), QFileInfo(location).owner());
    }
    f.useStore(SqlEngine::Sqlite, location);
    // Set after useStore(), so that the row's driver name, "Oracle" for instance, is the one
    // start-up reads.
    f.setKey(QStringLiteral("SQLDriver"), driver);
    f.startUp();
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Failed to open"));
    QVERIFY(!f.store->isConnected());
    QVERIFY(f.store->state().RestartPending);
    QCOMPARE(f.recorder.numbers(), QList<int> { 600 });
    // A detail about a known SQLite store begins with its path, as in "SQLite store PATH: table
    // ZENT000Data not found". With an unknown driver it begins with the bare word "Store".
    const QString where = driver == QStringLiteral("SQLite") ? QStringLiteral("SQLite store ") + location
                                                             : QStringLiteral("Store");
    QCOMPARE(f.recorder.events.first().detail, where + QStringLiteral(": ") + detail);
    // A file lacking a table must not be reported as connected first and refused afterwards.
    QVERIFY(!connectionLines(f).contains(Opened));
    // The store is opened without create.
    QCOMPARE(QFileInfo::exists(location), file != QStringLiteral("none"));
    // Not connected: the counter starts again at 1.
    f.packets->initPacketID();
    QCOMPARE(f.packets->packetCounter(), 1);
}

void TestSqlStoreConnection::storeWithoutTablesOpensOnceTheyExist()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    const QString name = QStringLiteral("store.db");
    // Gives the location a valid SQLite file without tables, so the first open fails on the
    // missing table and not on a missing file.
    QVERIFY(f.files.exec(QStringLiteral("PRAGMA user_version = 1"), {}, name));
    f.useStore(SqlEngine::Sqlite, f.path(name));
    f.startUp();
    QVERIFY(!f.store->isConnected());
    QVERIFY(f.store->state().RestartPending);

    // Retried as any failed open: the next restart look finds the tables.
    QVERIFY(makeStoreFile(f, name));
    // 61 seconds is just more than a 60-second retry period, so the look that follows is not
    // skipped as too early.
    f.clock.advanceSeconds(61);
    f.store->restartSQL();
    QVERIFY(f.store->isConnected());
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Opened"));
    // The columns are read by the open that succeeds; the failed one at start-up had no table to
    // read them from.
    QCOMPARE(f.packets->dataColumnCount(), 5);
}

void TestSqlStoreConnection::restartClosesAndOpensTwice()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    QVERIFY(makeStoreFile(f, QStringLiteral("store.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")));
    f.startUp();
    // Drops the connect line of start-up, which would otherwise head the list compared below.
    f.recorder.clear();
    // restartSQL() acts only on a pending restart, and a store that opened well has none, so the
    // test asks for one.
    f.store->requestRestart();
    f.store->restartSQL();
    // One restart is two rounds of close and open, and its own line comes last, after the second
    // open.
    QCOMPARE(connectionLines(f), (QStringList { Closed, Opened, Closed, Opened, Restarted }));
    // The restart lets events run three times on the way. Each is a point where a tick could call
    // back into the store, which restartLetInsideARestartDoesNotStart() tries out.
    QCOMPARE(f.op.processed, 3);
    QVERIFY(!f.store->state().RestartPending);
    QVERIFY(f.store->isConnected());
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Opened"));
}

void TestSqlStoreConnection::restartLooksOnceARetryPeriod_data()
{
    QTest::addColumn<QString>("retryPeriod");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("warned");

    QTest::newRow("30") << QStringLiteral("30") << 30 << false;
    // Zero, a negative number and text that is no number all fall back to 60 seconds and write a
    // warning line; only a usable period is taken as it stands.
    QTest::newRow("0") << QStringLiteral("0") << 60 << true;
    QTest::newRow("-5") << QStringLiteral("-5") << 60 << true;
    QTest::newRow("abc") << QStringLiteral("abc") << 60 << true;
}

// Failing opens: the first tick after start-up restarts at once (NextRetry starts
// in the past), then one look per period, each failure raising 600 again.
void TestSqlStoreConnection::restartLooksOnceARetryPeriod()
{
    QFETCH(QString, retryPeriod);
    QFETCH(int, seconds);
    QFETCH(bool, warned);
    StoreFixture f;
    QVERIFY(f.isValid());
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("missing.db")));
    f.setKey(QStringLiteral("SQLRetryPeriod"), retryPeriod);
    f.startUp();
    QCOMPARE(f.store->state().RetryPeriod, double(seconds));
    QCOMPARE(!f.linesStartingWith(QStringLiteral("GetStartUp parameter bad")).isEmpty(), warned);
    // Removes the 600 that the failed open of start-up raised, so that the count at the end covers
    // the restarts alone.
    f.recorder.clear();

    int restarts = 0;
    // The look runs only once the time is past the retry time, not equal to it, so looks lie one
    // second more than the period apart. With a period of 30 the restarts come at seconds 0 and
    // 31; the next would be at 62, after the loop ends at 60. That makes exactly two.
    for (int second = 0; second <= 2 * seconds; ++second) {
        f.store->restartSQL();
        // The CSQL line is written once per restart, so a grown count marks this second as one in
        // which a restart ran.
        const int now = f.linesStartingWith(Restarted).size();
        if (now != restarts) {
            QVERIFY2(second == 0 || second == seconds + 1 || second == 2 * seconds + 2,
                qPrintable(QStringLiteral("restart at second %1").arg(second)));
            restarts = now;
        }
        // Time moves after the tick, so second 0 is tested at the very time start-up ended.
        f.clock.advanceSeconds(1);
    }
    QCOMPARE(restarts, 2);
    // Two failed opens per restart.
    QCOMPARE(f.recorder.numbers(), (QList<int> { 600, 600, 600, 600 }));
    QVERIFY(f.store->state().RestartPending);
}

void TestSqlStoreConnection::restartLetInsideARestartDoesNotStart()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    QVERIFY(makeStoreFile(f, QStringLiteral("store.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")));
    // Half a second is far less than the 5 seconds the events below add, so the retry time cannot
    // be what holds the inner restart back. Only the rule that a restart does not start inside
    // another can.
    f.setKey(QStringLiteral("SQLRetryPeriod"), QStringLiteral("0.5"));
    f.startUp();
    f.recorder.clear();
    f.store->requestRestart();
    // Each time events may run, time moves past the next retry and a tick arrives
    // with a restart asked for again.
    f.op.duringEvents = [&] {
        // All the usual conditions for a restart are met here: the time has come and one is asked
        // for. If the inner call went ahead, it would let events run again and call itself once
        // more.
        f.clock.advanceSeconds(5);
        f.store->requestRestart();
        f.store->restartSQL();
    };
    f.store->restartSQL();
    // The same five lines and three event runs as a restart without interruption, so the inner
    // calls closed and opened nothing.
    QCOMPARE(connectionLines(f), (QStringList { Closed, Opened, Closed, Opened, Restarted }));
    QCOMPARE(f.op.processed, 3);
}

void TestSqlStoreConnection::enabledOnlyWhenExactlyTrue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("True") << QStringLiteral("True") << true;
    QTest::newRow("true") << QStringLiteral("true") << false;
    QTest::newRow("TRUE") << QStringLiteral("TRUE") << false;
}

void TestSqlStoreConnection::enabledOnlyWhenExactlyTrue()
{
    QFETCH(QString, stored);
    QFETCH(bool, enabled);
    StoreFixture f;
    QVERIFY(f.isValid());
    f.setKey(QStringLiteral("SQLEnabled"), stored);
    // The settings are loaded without a start-up, so the reading of the key is tested alone and no
    // open is tried.
    f.store->loadSQLSettings();
    QCOMPARE(f.store->enabledChecked(), enabled);
    QCOMPARE(f.store->isEnabled(), enabled);
}

// The re-read of the Update flow, as far as the store is concerned: Enabled follows the tick.
static void attachReRead(StoreFixture &f, int *calls = nullptr)
{
    // The store is also the receiver, so the connection ends with it. The lambda holds the fixture
    // by reference, and the counter too when one is given; both must outlive every update the test
    // runs.
    QObject::connect(f.store.get(), &SqlStore::reReadRequested, f.store.get(), [&f, calls] {
        if (calls)
            ++*calls;
        // enabledChecked() is the tick and isEnabled() the value in force. They are brought
        // together only here, on the re-read, so updateSQL() still works by the old value while it
        // decides whether to close and open.
        f.store->setEnabled(f.store->enabledChecked());
    });
}

void TestSqlStoreConnection::updateWithNewLocationReconnects()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    QVERIFY(makeStoreFile(f, QStringLiteral("first.db")));
    // Six columns instead of the five in first.db, so the count going from 5 to 6 proves that the
    // new file was opened and its columns read afresh.
    QVERIFY(f.files.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER, DateSaved DATETIME, "
                                        "SentTime DATETIME, ProcessCode SMALLINT, A VARCHAR(5), B VARCHAR(5))"),
        {}, QStringLiteral("second.db")));
    QVERIFY(makeNotificationsTable(f, QStringLiteral("second.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("first.db")));
    f.startUp();
    QCOMPARE(f.packets->dataColumnCount(), 5);
    int reReads = 0;
    int refreshes = 0;
    attachReRead(f, &reReads);
    QObject::connect(f.store.get(), &SqlStore::startUpKeysStored, f.store.get(), [&refreshes] { ++refreshes; });
    f.recorder.clear();

    // Only the location changes; the tick stays on, so the first line recorded speaks of an update
    // and not of disabling.
    f.store->setDataSource(f.path(QStringLiteral("second.db")));
    f.store->updateSQL();
    QCOMPARE(f.recorder.lines.first(), QStringLiteral("System: SQL update has been requested."));
    QCOMPARE(
        f.config->getStartUp(false, QStringLiteral("SQLServerLoc"), QString()), f.path(QStringLiteral("second.db")));
    QCOMPARE(f.config->getStartUp(false, QStringLiteral("SQLEnabled"), QString()), QStringLiteral("True"));
    // An update closes and opens once, unlike a restart, which does both twice.
    QCOMPARE(connectionLines(f), (QStringList { Closed, Opened }));
    QCOMPARE(f.packets->dataColumnCount(), 6);
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Opened"));
    // Each signal must come exactly once per update; a second one would make its listeners do
    // their work again.
    QCOMPARE(refreshes, 1);
    QCOMPARE(reReads, 1);
}

// Storage was on, so the update still closes and opens; the re-read then turns
// storage off with the connection left open, and nothing more is stored.
void TestSqlStoreConnection::updateSwitchingStorageOff()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    QVERIFY(makeStoreFile(f, QStringLiteral("store.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")));
    f.startUp();
    attachReRead(f);
    f.recorder.clear();

    // Moves the tick only; storage itself stays on until the re-read inside the update.
    f.store->setEnabledChecked(false);
    f.store->updateSQL();
    QCOMPARE(f.recorder.lines.first(), QStringLiteral("System: SQL has been disabled."));
    QCOMPARE(f.config->getStartUp(false, QStringLiteral("SQLEnabled"), QString()), QStringLiteral("False"));
    QCOMPARE(connectionLines(f), (QStringList { Closed, Opened }));
    QVERIFY(!f.store->isEnabled());
    QVERIFY(f.store->isConnected());
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Opened"));

    // The connection is open and the table is there, so it is the switched-off storage alone that
    // keeps this record out. The count is read through the fixture's own connection.
    f.packets->insertDataRecord(9, QDateTime(), 0, QStringLiteral("kept out"));
    QCOMPARE(
        f.files.scalar(QStringLiteral("SELECT COUNT(*) FROM ZENT000Data"), {}, QStringLiteral("store.db")).toInt(), 0);
}

// A change of SQLEnabled alone opens nothing: storage was off during the update.
void TestSqlStoreConnection::updateSwitchingStorageOn()
{
    StoreFixture f;
    QVERIFY(f.isValid());
    QVERIFY(makeStoreFile(f, QStringLiteral("store.db")));
    f.useStore(SqlEngine::Sqlite, f.path(QStringLiteral("store.db")));
    f.setKey(QStringLiteral("SQLEnabled"), QStringLiteral("False"));
    f.startUp();
    attachReRead(f);

    f.store->setEnabledChecked(true);
    f.store->updateSQL();
    QCOMPARE(f.config->getStartUp(false, QStringLiteral("SQLEnabled"), QString()), QStringLiteral("True"));
    QVERIFY(f.store->isEnabled());
    QVERIFY(!f.store->isConnected());
    QVERIFY(connectionLines(f).isEmpty());
    // The update set this text when it began, and no open followed to replace it.
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Unknown. Begin Update"));

    // The next Update while on opens it.
    f.store->updateSQL();
    QVERIFY(f.store->isConnected());
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Opened"));
}

void TestSqlStoreConnection::silentServerGivesUpAfterItsTimeout_data()
{
    QTest::addColumn<int>("engine");

    // The engine travels as an int, which test data can hold without declaring the enum to Qt's
    // type system; the test casts it back.
    QTest::newRow("PostgreSQL") << int(SqlEngine::PostgreSql);
    QTest::newRow("SQL Server") << int(SqlEngine::SqlServer);
}

// The listener takes connections (the kernel completes them) but never says a
// word, like a server that hangs. Without a time-out the open would never return.
void TestSqlStoreConnection::silentServerGivesUpAfterItsTimeout()
{
    QFETCH(int, engine);
    QTcpServer silent;
    // No port is given, so the system picks a free one and runs side by side do not clash.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString port = QString::number(silent.serverPort());
    // SQL Server addresses separate the port with a comma, while the PostgreSQL location takes a
    // colon.
    const QString location = engine == int(SqlEngine::SqlServer) ? QStringLiteral("127.0.0.1,") + port
                                                                 : QStringLiteral("127.0.0.1:") + port;
    // Declared after the listener and so destroyed before it: the port stays open for as long as
    // the store may use it.
    StoreFixture f;
    QVERIFY(f.isValid());
    f.useStore(static_cast<SqlEngine>(engine), location);
    // This call blocks until the driver's time-out has passed, so the test takes that long for
    // each engine.
    f.startUp();
    QCOMPARE(f.store->stateText(), QStringLiteral("SQL Failed to open"));
    QCOMPARE(f.recorder.numbers(), QList<int> { 600 });
    // The time-out fired, not some other failure.
    QVERIFY2(f.recorder.events.first().detail.contains(QStringLiteral("timeout expired"), Qt::CaseInsensitive),
        qPrintable(f.recorder.events.first().detail));
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSqlStoreConnection)
#include "TestSqlStoreConnection.moc"
