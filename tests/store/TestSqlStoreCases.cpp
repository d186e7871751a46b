// Stored packets, notifications and the packet counter on a real PostgreSQL
// server and a real SQLite file: one table of cases for both engines, with the
// outcome named per engine where they differ.
//
// PostgreSQL is the shared server of the test run: ZENTHUB_PG_HOST (its socket
// directory) and ZENTHUB_PG_DB, exported by the test script, or the cluster that
// ctest starts for this test (ZENTHUB_PG_SHARED). Without one the PostgreSQL
// rows skip. Each run works in a database of its own, dropped at the end.

#include "store/StoreFixture.h"
#include "store/StoredPackets.h"

#include <QtTest>

namespace {

const QDateTime SentTime(QDate(2024, 3, 1), QTime(10, 20, 25));
// The first four columns of a stored packet as the probe reads them back. They match only an
// insert with ID 77, `SentTime` and process code 17; the second value is the time of saving, five
// seconds after the sent time.
const QStringList FixedValues = { QStringLiteral("77"), QStringLiteral("2024-03-01 10:20:30"),
    QStringLiteral("2024-03-01 10:20:25"), QStringLiteral("17") };

// Only two engines run here, so whatever is not SQLite is named PostgreSQL.
QString engineName(SqlEngine engine)
{
    return engine == SqlEngine::Sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

// "int,date,text:5" as a CREATE TABLE for the engine; the first column is PacketID.
QString createTable(SqlEngine engine, const QString &columns)
{
    const bool pg = engine == SqlEngine::PostgreSql;
    QStringList defs;
    const QStringList kinds = columns.split(QLatin1Char(','));
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        // "int,date,date" gives PacketID, C2 and C3. The first name matters, since the tests and
        // the query for the largest ID use it; the others do not, because rows are compared by
        // position.
        const QString name = i == 0 ? QStringLiteral("PacketID") : QStringLiteral("C%1").arg(i + 1);
        const QString kind = kinds.at(i);
        // A kind that none of the branches knows leaves the type empty: SQLite accepts such a
        // column, PostgreSQL refuses the statement.
        QString type;
        if (kind == QStringLiteral("int"))
            type = pg ? QStringLiteral("integer") : QStringLiteral("INTEGER");
        else if (kind == QStringLiteral("smallint"))
            type = pg ? QStringLiteral("smallint") : QStringLiteral("SMALLINT");
        else if (kind == QStringLiteral("date"))
            type = pg ? QStringLiteral("timestamp(0) without time zone") : QStringLiteral("DATETIME");
        else if (kind.startsWith(QStringLiteral("text:")))
            type = QStringLiteral("VARCHAR(%1)").arg(kind.mid(5));
        // For "text:5" the five characters of the prefix are skipped and the rest becomes the
        // length, VARCHAR(5).
        defs.append(name + QLatin1Char(' ') + type);
    }
    // For SQLite, "int,text:5" ends as `CREATE TABLE ZENT000Data (PacketID INTEGER, C2
    // VARCHAR(5))`.
    return QStringLiteral("CREATE TABLE ZENT000Data (") + defs.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The store opens only with both of its tables.
const QString NotificationsTable = QStringLiteral(
    "CREATE TABLE ZENTNotifications (PacketID INTEGER, DateSaved TIMESTAMP, Site VARCHAR(50), Notify VARCHAR(255))");

}

// The tests share one order of steps: fixture, target, tables, `useStore()`, `startUp()`, then the
// calls under test. The tables come first because the store does not open without them. Results
// are read back through the probe, a connection apart from the store's own, so it sees only what
// has been committed.
class TestSqlStoreCases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void storedPackets_data();
    void storedPackets();
    void notifications_data();
    void notifications();
    void packetCounter_data();
    void packetCounter();
    void shippedTables_data();
    void shippedTables();
    void onePreparedStatementPerOpen();
    void batchWithOneFailingRow_data();
    void batchWithOneFailingRow();

private:
    // The store of one case: a fresh SQLite file, or this run's PostgreSQL
    // database with the tables of the case dropped first.
    struct Target
    {
        // The path of the file for SQLite, the socket directory or host for PostgreSQL.
        QString location;
        // Stays empty for SQLite.
        QString catalog;
        std::unique_ptr<StoreProbe> probe;
    };
    Target target(SqlEngine engine, StoreFixture &f);
    void addEngines();

    // Empty means that there is no PostgreSQL to test against; the skip macro goes by this.
    QString m_pgHost;
    // Where the tables of the cases are made: this run's own database, or the given one if none
    // could be created.
    QString m_pgDatabase;
    // Used only to create and drop the database of this run, since PostgreSQL does not drop a
    // database from a session connected to it.
    QString m_pgAdminDatabase;
    // True only after this run has created the database; nothing else may be dropped at the end.
    bool m_pgOwnDatabase = false;
    // The reason that a skipped PostgreSQL row reports.
    QString m_pgMissing;
};

// Runs once before the tests and settles which server and database they use. Finding no server is
// not a failure: the method returns normally, the SQLite rows run, and the PostgreSQL rows skip
// with the reason kept here.
void TestSqlStoreCases::initTestCase()
{
    m_pgHost = qEnvironmentVariable("ZENTHUB_PG_HOST");
    m_pgAdminDatabase = qEnvironmentVariable("ZENTHUB_PG_DB");
    // The server named by the test script comes first. The cluster of ctest is tried only without
    // it, and its database name is fixed, whatever ZENTHUB_PG_DB says.
    if (m_pgHost.isEmpty()) {
        m_pgHost = qEnvironmentVariable("ZENTHUB_PG_SHARED");
        m_pgAdminDatabase = QStringLiteral("zenthub");
    }
    // Reached when a host is set without a database: "postgres" is the one a new cluster has by
    // default.
    if (m_pgAdminDatabase.isEmpty())
        m_pgAdminDatabase = QStringLiteral("postgres");
    if (m_pgHost.isEmpty()) {
        m_pgMissing = QStringLiteral("No PostgreSQL server: the test script exports ZENTHUB_PG_HOST (socket "
                                     "directory) and ZENTHUB_PG_DB; ctest starts one through tests/store/pgcluster.sh");
        return;
    }
    // One trial connection decides for the whole run, so a dead server costs one attempt and not
    // one per row.
    StoreProbe admin(SqlEngine::PostgreSql, m_pgHost, m_pgAdminDatabase);
    if (!admin.isOpen()) {
        m_pgMissing = QStringLiteral("PostgreSQL at %1 does not answer: %2").arg(m_pgHost, admin.lastError());
        // Clearing the host makes the skip macro take effect. Otherwise each PostgreSQL row would
        // go on to connect and fail.
        m_pgHost.clear();
        return;
    }
    // The process ID keeps runs at the same time on one server apart: process 4711 works in
    // `zenthub_cases_4711`. The name has no capitals, so it stays the same without quotes.
    m_pgDatabase = QStringLiteral("zenthub_cases_%1").arg(QCoreApplication::applicationPid());
    m_pgOwnDatabase = admin.exec(QStringLiteral("CREATE DATABASE ") + m_pgDatabase);
    if (!m_pgOwnDatabase)
        m_pgDatabase = m_pgAdminDatabase; // no right to create one: work in the given one
}

// Runs once after the last test. The flag is also false when no server was found, so nothing is
// connected to in that case.
void TestSqlStoreCases::cleanupTestCase()
{
    if (!m_pgOwnDatabase)
        return;
    StoreProbe admin(SqlEngine::PostgreSql, m_pgHost, m_pgAdminDatabase);
    // FORCE ends sessions that are still connected to the database; one left open would otherwise
    // make the drop fail.
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS ") + m_pgDatabase + QStringLiteral(" WITH (FORCE)"));
}

// Gives each case a store without tables and a probe connected to it. The SQLite file lies under
// the fixture, so callers declare the fixture first: locals are destroyed in reverse order, and
// the probe goes before the fixture does.
TestSqlStoreCases::Target TestSqlStoreCases::target(SqlEngine engine, StoreFixture &f)
{
    Target t;
    if (engine == SqlEngine::Sqlite) {
        t.location = f.path(QStringLiteral("store.db"));
        // The store opens SQLite with `mode=rw`, which does not create a file. Setting the version
        // writes to the database, so the file is there when the store comes to it.
        f.files.exec(QStringLiteral("PRAGMA user_version = 1"), {}, QStringLiteral("store.db")); // creates the file
        t.probe = std::make_unique<StoreProbe>(engine, t.location, QString());
    } else {
        t.location = m_pgHost;
        t.catalog = m_pgDatabase;
        t.probe = std::make_unique<StoreProbe>(engine, m_pgHost, m_pgDatabase);
        // The PostgreSQL database lives on from case to case, so the tables of the case before
        // have to go. Their triggers go with them, but a trigger function stays. IF EXISTS covers
        // the first case.
        t.probe->exec(QStringLiteral("DROP TABLE IF EXISTS ZENT000Data"));
        t.probe->exec(QStringLiteral("DROP TABLE IF EXISTS ZENTNotifications"));
    }
    return t;
}

// The rows for a test that varies only by engine. The engine is passed as an int and cast back in
// the test.
void TestSqlStoreCases::addEngines()
{
    QTest::addColumn<int>("engine");
    QTest::newRow("SQLite") << int(SqlEngine::Sqlite);
    QTest::newRow("PostgreSQL") << int(SqlEngine::PostgreSql);
}

// A macro because QSKIP returns from the function in which it stands; in a helper it would leave
// only the helper, and the test would go on. It has to come before `target()`, which connects to
// the server.
#define SKIP_WITHOUT_POSTGRES(engine)                                                                                  \
    if ((engine) == SqlEngine::PostgreSql && m_pgHost.isEmpty())                                                       \
    QSKIP(qPrintable(m_pgMissing))

// Each case is added once per engine with the same table and record, so that a difference between
// the two has to be named in the row.
void TestSqlStoreCases::storedPackets_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("columns");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QStringList>("fields"); // columns 5 on, as stored
    QTest::addColumn<bool>("fails"); // error 602, nothing stored

    // PostgreSqlOnly is for values that the stricter column types of PostgreSQL refuse while
    // SQLite stores them.
    enum Fails { Never, Both, PostgreSqlOnly };
    // The four fixed columns, then three for the fields of the record.
    const QString three = QStringLiteral("int,date,date,smallint,text:20,text:20,text:20");
    const auto add
        = [](const char *name, const QString &columns, const QString &record, const QStringList &fields, Fails fails) {
              for (const SqlEngine engine : { SqlEngine::Sqlite, SqlEngine::PostgreSql }) {
                  // Settles the outcome per row: PostgreSqlOnly gives false for SQLite and true
                  // for PostgreSQL, so the test itself needs no check of the engine.
                  const bool failsHere = fails == Both || (fails == PostgreSqlOnly && engine == SqlEngine::PostgreSql);
                  QTest::addRow("%s: %s", qPrintable(engineName(engine)), name)
                      << int(engine) << columns << record << fields << failsHere;
              }
          };
    // The text by which the probe shows a NULL. The rows below expect it for an empty field as
    // well as for one that is not there.
    const QString null = QStringLiteral("NULL");

    add("fewer fields than columns", three, QStringLiteral("a|b"), { QStringLiteral("a"), QStringLiteral("b"), null },
        Never);
    add("more fields than columns", three, QStringLiteral("a|b|c|d|e"),
        { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }, Never);
    // An empty field keeps its place: "c" still lands in the third column.
    add("two bars in a row", three, QStringLiteral("a||c"), { QStringLiteral("a"), null, QStringLiteral("c") }, Never);
    add("a trailing bar", three, QStringLiteral("a|b|"), { QStringLiteral("a"), QStringLiteral("b"), null }, Never);
    // The packet is stored even so, with its four fixed values alone.
    add("an empty record", three, QString(), { null, null, null }, Never);
    // Cut to five characters before anything else: the quote counts as one.
    add("a text longer than its column, with a quote", QStringLiteral("int,date,date,smallint,text:5,text:20"),
        QStringLiteral("ab'cdefgh|x"), { QStringLiteral("ab'cd"), QStringLiteral("x") }, Never);
    // A character outside the basic plane is two UTF-16 units: a cut keeps it whole or leaves it out.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The cut is at five UTF-16 units. "abcd" takes four and the face would need the fifth and
    // sixth, so it is left out whole and four are stored.
    add("a cut that would split a character outside the basic plane", QStringLiteral("int,date,date,smallint,text:5"),
        QStringLiteral("abcd") + face + QStringLiteral("x"), { QStringLiteral("abcd") }, Never);
    // "abc" and the two units of the face make exactly five: the face stays and only the "x" goes.
    add("a cut just after a character outside the basic plane", QStringLiteral("int,date,date,smallint,text:5"),
        QStringLiteral("abc") + face + QStringLiteral("x"), { QStringLiteral("abc") + face }, Never);
    // Four columns are enough for the fixed values. There is no place for the fields, and they are
    // dropped without an error.
    add("a table of exactly four columns", QStringLiteral("int,date,date,smallint"), QStringLiteral("a|b"), {}, Never);
    // The list of fields is empty because the test returns before comparing them when a failure is
    // expected.
    add("a table of fewer than four columns (602)", QStringLiteral("int,date,date"), QStringLiteral("a|b"), {}, Both);
    add("a date column fed a date", QStringLiteral("int,date,date,smallint,date,text:20"),
        QStringLiteral("1/3/2024 7:05:09|x"), { QStringLiteral("2024-03-01 07:05:09"), QStringLiteral("x") }, Never);
    // SQLite does not enforce the declared type, so "soon" is kept as text in the date column. The
    // expected fields count for the SQLite row only.
    add("a date column fed a non-date (SQLite keeps it, PostgreSQL refuses it: 602)",
        QStringLiteral("int,date,date,smallint,date,text:20"), QStringLiteral("soon|x"),
        { QStringLiteral("soon"), QStringLiteral("x") }, PostgreSqlOnly);
}

void TestSqlStoreCases::storedPackets()
{
    QFETCH(int, engine);
    QFETCH(QString, columns);
    QFETCH(QString, record);
    QFETCH(QStringList, fields);
    QFETCH(bool, fails);
    const auto e = static_cast<SqlEngine>(engine);
    SKIP_WITHOUT_POSTGRES(e);

    StoreFixture f;
    QVERIFY(f.isValid());
    Target t = target(e, f);
    QVERIFY2(t.probe->exec(createTable(e, columns)), qPrintable(t.probe->lastError()));
    QVERIFY2(t.probe->exec(NotificationsTable), qPrintable(t.probe->lastError()));
    // The store is pointed at the target before `startUp()`, which opens it; both tables are there
    // by now.
    f.useStore(e, t.location, t.catalog);
    f.startUp();
    QVERIFY2(
        f.store->isConnected(), qPrintable(f.recorder.events.isEmpty() ? QString() : f.recorder.events.first().detail));

    // The ID, time and process code have to be those in `FixedValues`.
    f.packets->insertDataRecord(77, SentTime, 17, record);

    const QList<QStringList> rows = t.probe->rows(QStringLiteral("SELECT * FROM ZENT000Data"));
    if (fails) {
        // Exactly one event: the failure must not be reported twice or bring another one with it.
        QCOMPARE(f.recorder.numbers(), QList<int> { 602 });
        const QString detail = f.recorder.events.first().detail;
        QVERIFY(!detail.isEmpty());
        // The log line carries the same detail as the event, after a fixed beginning.
        QCOMPARE(f.linesStartingWith(QStringLiteral(" IMD: SQL Database Error ")),
            QStringList { QStringLiteral(" IMD: SQL Database Error ") + detail });
        const QStringList shown = f.linesStartingWith(QStringLiteral(" IMD: SQL Error in string "));
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral(" IMD: SQL Error in string INSERT INTO ZENT000Data (")),
            qPrintable(shown.first()));
        // The list of values begins with the packet ID as a bare number, followed by the quoted
        // time of saving, and closes the line with its bracket.
        QVERIFY2(shown.first().endsWith(QLatin1Char(']')) && shown.first().contains(QStringLiteral("[77, '")),
            qPrintable(shown.first()));
        // The failure only marks the store for a restart; the connection stays until that is
        // carried out.
        QVERIFY(f.store->state().RestartPending);
        QVERIFY(f.store->isConnected()); // the restart closes it, not the failure
        QVERIFY(rows.isEmpty());
        return;
    }
    QVERIFY2(f.recorder.events.isEmpty(),
        qPrintable(f.recorder.events.isEmpty() ? QString() : f.recorder.events.first().detail));
    QCOMPARE(rows.size(), 1);
    // Compares the whole row in column order, so a field that has slipped by one column fails the
    // test.
    QCOMPARE(rows.first(), FixedValues + fields);
    QVERIFY(!f.store->state().RestartPending);
}

void TestSqlStoreCases::notifications_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<bool>("tableMissing");
    for (const SqlEngine engine : { SqlEngine::Sqlite, SqlEngine::PostgreSql }) {
        QTest::addRow("%s: a quote in Site and Notify", qPrintable(engineName(engine))) << int(engine) << false;
        QTest::addRow("%s: ZENTNotifications dropped after the open (603)", qPrintable(engineName(engine))) << int(engine) << true;
    }
}

void TestSqlStoreCases::notifications()
{
    QFETCH(int, engine);
    QFETCH(bool, tableMissing);
    const auto e = static_cast<SqlEngine>(engine);
    SKIP_WITHOUT_POSTGRES(e);

    StoreFixture f;
    QVERIFY(f.isValid());
    Target t = target(e, f);
    QVERIFY2(t.probe->execAll(ddlStatements(
                 e == SqlEngine::Sqlite ? QStringLiteral("sqlite.sql") : QStringLiteral("postgresql.sql"))),
        qPrintable(t.probe->lastError()));
    f.useStore(e, t.location, t.catalog);
    f.startUp();
    QVERIFY(f.store->isConnected());
    // The table is dropped only after the open, which would fail without it. In this way the error
    // comes from the insert itself.
    if (tableMissing)
        QVERIFY(t.probe->exec(QStringLiteral("DROP TABLE ZENTNotifications")));
    // Lines written during the start are left out of the comparison below.
    const int linesBefore = int(f.recorder.lines.size());

    // The quotes would end the literal early if the values were pasted into the statement; as
    // bound values they arrive unchanged.
    f.packets->insertNotificationRecord(5, QStringLiteral("O'Hare Site"), QStringLiteral("R packet 'missing'"));

    if (tableMissing) {
        QCOMPARE(f.recorder.numbers(), QList<int> { 603 });
        QVERIFY(f.store->state().RestartPending);
        // No line of the insert's own; the store says that it holds the next ones.
        QCOMPARE(f.recorder.lines.mid(linesBefore),
                 QStringList{QStringLiteral(" IMD: SQL inserts held until the database is opened again")});
        return;
    }
    QVERIFY(f.recorder.events.isEmpty());
    // The outer parentheses around the expected list are needed: the preprocessor would take the
    // commas inside the braces as further arguments of the macro.
    QCOMPARE(t.probe->rows(QStringLiteral("SELECT PacketID, DateSaved, Site, Notify FROM ZENTNotifications")),
        (QList<QStringList> { { QStringLiteral("5"), QStringLiteral("2024-03-01 10:20:30"),
            QStringLiteral("O'Hare Site"), QStringLiteral("R packet 'missing'") } }));
}

void TestSqlStoreCases::packetCounter_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<bool>("startUpEditOpen");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("info");

    // The same warning for an empty table and for a maximum that cannot be raised: both leave the
    // counter at 1.
    const QString warning
        = QStringLiteral("System: Warning Message ID not available from database. Using start count of 1");
    // There is no blank between "to" and the number; the text is compared exactly.
    const QString found = QStringLiteral("System: Message counter found in database and has been increased to1235");
    for (const SqlEngine engine : { SqlEngine::Sqlite, SqlEngine::PostgreSql }) {
        const QByteArray name = engineName(engine).toLatin1();
        QTest::addRow("%s: an empty table gives 1", name.constData())
            << int(engine) << QList<int> {} << true << 1 << warning;
        // The largest ID is in the middle, not at the end, so a counter taken from the last row
        // would give 6 instead of 1235.
        QTest::addRow("%s: PacketIDs up to 1234 give 1235", name.constData())
            << int(engine) << QList<int> { 17, 1234, 5 } << true << 1235 << found;
        // The information lines show only while the StartUp grid is open for editing.
        QTest::addRow("%s: PacketIDs up to 1234, StartUp grid not in edit", name.constData())
            << int(engine) << QList<int> { 17, 1234, 5 } << false << 1235 << QString();
        // The largest 32-bit number has no successor: the count wraps to 1.
        QTest::addRow("%s: a stored maximum of 2147483647 gives 1", name.constData())
            << int(engine) << QList<int> { 5, 2147483647 } << true << 1 << warning;
        // The highest maximum that still has a successor within 32 bits, one below the row above.
        QTest::addRow("%s: a stored maximum of 2147483646 gives 2147483647", name.constData())
            << int(engine) << QList<int> { 2147483646, 5 } << true << 2147483647
            << QStringLiteral("System: Message counter found in database and has been increased to2147483647");
    }
}

void TestSqlStoreCases::packetCounter()
{
    QFETCH(int, engine);
    QFETCH(QList<int>, stored);
    QFETCH(bool, startUpEditOpen);
    QFETCH(int, counter);
    QFETCH(QString, info);
    const auto e = static_cast<SqlEngine>(engine);
    SKIP_WITHOUT_POSTGRES(e);

    StoreFixture f;
    QVERIFY(f.isValid());
    Target t = target(e, f);
    QVERIFY(t.probe->exec(createTable(e, QStringLiteral("int,date,date,smallint,text:20"))));
    QVERIFY(t.probe->exec(NotificationsTable));
    // Only the ID is filled in, since the counter depends on nothing else; the other columns stay
    // NULL.
    for (const int id : stored)
        QVERIFY(t.probe->exec(QStringLiteral("INSERT INTO ZENT000Data (PacketID) VALUES (?)"), { id }));
    // Set before `initPacketID()`, which brings out the information line that depends on it.
    f.infoBox.setStartUpEditOpen(startUpEditOpen);
    f.useStore(e, t.location, t.catalog);
    f.startUp();
    QVERIFY(f.store->isConnected());

    f.packets->initPacketID();
    QCOMPARE(f.packets->packetCounter(), counter);
    // The text form has to follow the counter.
    QCOMPARE(f.packets->packetIdText(), QString::number(counter));
    // No information expected means an empty box, without even a line end; otherwise the one line
    // ends in CR and LF.
    QCOMPARE(f.infoBox.text(), info.isEmpty() ? QString() : info + QStringLiteral("\r\n"));
}

void TestSqlStoreCases::shippedTables_data()
{
    addEngines();
}

// The DDL in sql/ builds tables the hub stores into: record fields land in
// Field00 on, the rest stay NULL, and the counter continues after them.
void TestSqlStoreCases::shippedTables()
{
    QFETCH(int, engine);
    const auto e = static_cast<SqlEngine>(engine);
    SKIP_WITHOUT_POSTGRES(e);

    StoreFixture f;
    QVERIFY(f.isValid());
    Target t = target(e, f);
    QVERIFY2(t.probe->execAll(ddlStatements(
                 e == SqlEngine::Sqlite ? QStringLiteral("sqlite.sql") : QStringLiteral("postgresql.sql"))),
        qPrintable(t.probe->lastError()));
    f.useStore(e, t.location, t.catalog);
    f.startUp();
    QVERIFY(f.store->isConnected());
    // Four fixed columns and twenty for fields, as the store found them when it opened.
    QCOMPARE(f.packets->dataColumnCount(), 24);

    // Nine fields and a trailing bar, which adds only an empty field.
    f.packets->insertDataRecord(77, SentTime, 17, QStringLiteral("a|b|c|d|e|TYN|g|h|J1|"));
    QVERIFY(f.recorder.events.isEmpty());
    QStringList expected = FixedValues;
    expected << QStringLiteral("a") << QStringLiteral("b") << QStringLiteral("c") << QStringLiteral("d")
             << QStringLiteral("e") << QStringLiteral("TYN") << QStringLiteral("g") << QStringLiteral("h")
             << QStringLiteral("J1");
    // Four fixed values and nine fields make 13, so eleven NULLs are added.
    while (expected.size() < 24)
        expected << QStringLiteral("NULL");
    QCOMPARE(t.probe->rows(QStringLiteral("SELECT * FROM ZENT000Data")), QList<QStringList> { expected });
    // The largest stored ID is 77, so the count goes on at 78.
    f.packets->initPacketID();
    QCOMPARE(f.packets->packetCounter(), 78);
}

// PostgreSQL shows the statements a session has prepared: every packet until
// the next open runs the one statement, and a reopen prepares it afresh.
void TestSqlStoreCases::onePreparedStatementPerOpen()
{
    // The test relies on `pg_prepared_statements`, a view of PostgreSQL.
    SKIP_WITHOUT_POSTGRES(SqlEngine::PostgreSql);
    StoreFixture f;
    QVERIFY(f.isValid());
    Target t = target(SqlEngine::PostgreSql, f);
    QVERIFY(t.probe->execAll(ddlStatements(QStringLiteral("postgresql.sql"))));
    f.useStore(SqlEngine::PostgreSql, t.location, t.catalog);
    f.startUp();
    QVERIFY(f.store->isConnected());
    // The view lists only the statements of the session that asks, so the query has to run on the
    // store's own connection; the probe would not see them. The database is fetched anew on each
    // call because the restart reopens it.
    const auto preparedInserts = [&f] {
        QSqlQuery query(f.store->connection().database());
        // Run directly and not prepared: its own text contains the pattern, so as a prepared
        // statement it would be counted too.
        query.exec(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements "
                                  "WHERE statement ILIKE '%INSERT INTO ZENT000Data%'"));
        // A query that fails gives -1, which cannot be mistaken for "none prepared".
        return query.next() ? query.value(0).toInt() : -1;
    };

    for (int id = 1; id <= 3; ++id)
        f.packets->insertDataRecord(id, SentTime, 0, QStringLiteral("a|b|c"));
    QCOMPARE(preparedInserts(), 1);
    // The request only marks the restart; the next call carries it out.
    f.store->requestRestart();
    f.store->restartSQL();
    // The new session starts without prepared statements, and the open alone does not prepare the
    // insert: the first packet does.
    QCOMPARE(preparedInserts(), 0);
    f.packets->insertDataRecord(4, SentTime, 0, QStringLiteral("a|b|c"));
    QCOMPARE(preparedInserts(), 1);
    // Three packets before the reopen and one after it: none is lost or stored twice.
    QCOMPARE(t.probe->rows(QStringLiteral("SELECT COUNT(*) FROM ZENT000Data")),
        QList<QStringList> { { QStringLiteral("4") } });
}

// The place of the failing row is also the number of rows before it. In the order N1 D1 N2 D2 N3
// D3, with N for a notification and D for a packet, the notification of packet 3 is at 4 and the
// packet itself at 5.
void TestSqlStoreCases::batchWithOneFailingRow_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("table"); // refusing PacketID 3; none: nothing fails
    QTest::addColumn<bool>("atCommit"); // PostgreSQL: refused only when the transaction commits
    QTest::addColumn<int>("failing"); // the failing row's place in the batch; -1 for none
    for (const SqlEngine engine : { SqlEngine::Sqlite, SqlEngine::PostgreSql }) {
        const QByteArray name = engineName(engine).toLatin1();
        QTest::addRow("%s: none fails", name.constData()) << int(engine) << QString() << false << -1;
        QTest::addRow("%s: a packet", name.constData()) << int(engine) << QStringLiteral("ZENT000Data") << false << 5;
        QTest::addRow("%s: a notification", name.constData())
            << int(engine) << QStringLiteral("ZENTNotifications") << false << 4;
    }
    // PostgreSQL only, since a SQLite trigger cannot be put off until the commit.
    QTest::newRow("PostgreSQL: a packet refused at commit")
        << int(SqlEngine::PostgreSql) << QStringLiteral("ZENT000Data") << true << 5;
}

// One batch of ten rows (for packets 1 to 5 a notification, then the packet)
// in which one row is refused: the rows before it are stored, the refused one
// is reported once with its own event and lines, and the store then holds the
// rest, as a failed insert always does. The rows become visible at the end of
// the batch, all at once.
void TestSqlStoreCases::batchWithOneFailingRow()
{
    QFETCH(int, engine);
    QFETCH(QString, table);
    QFETCH(bool, atCommit);
    QFETCH(int, failing);
    const auto e = static_cast<SqlEngine>(engine);
    SKIP_WITHOUT_POSTGRES(e);

    StoreFixture f;
    QVERIFY(f.isValid());
    Target t = target(e, f);
    QVERIFY2(t.probe->execAll(ddlStatements(
                 e == SqlEngine::Sqlite ? QStringLiteral("sqlite.sql") : QStringLiteral("postgresql.sql"))),
        qPrintable(t.probe->lastError()));
    // ABORT undoes the one insert and leaves the transaction open with the rows before it.
    if (!table.isEmpty() && e == SqlEngine::Sqlite) {
        QVERIFY2(t.probe->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 WHEN NEW.PacketID = 3 "
                                              "BEGIN SELECT RAISE(ABORT, 'packet 3 refused'); END")
                                   .arg(table)),
            qPrintable(t.probe->lastError()));
    } else if (!table.isEmpty()) {
        // OR REPLACE because the function outlives the case: dropping a table takes its triggers
        // along but not the function they call. An exception makes PostgreSQL reject the rest of
        // the transaction, so keeping the earlier rows takes work on the store's side, and that is
        // what is checked here.
        QVERIFY2(t.probe->exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF "
                                              "NEW.PacketID = 3 THEN RAISE EXCEPTION 'packet 3 refused'; END IF; "
                                              "RETURN NEW; END $$ LANGUAGE plpgsql")),
            qPrintable(t.probe->lastError()));
        // A deferrable trigger has to be a constraint trigger, which runs AFTER and per row. Put
        // off in this way, it lets the insert of packet 3 succeed and raises its error only at the
        // commit.
        const QString trigger = atCommit ? QStringLiteral("CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON %1 "
                                                          "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE "
                                                          "FUNCTION refuse()")
                                         : QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 FOR EACH ROW "
                                                          "EXECUTE FUNCTION refuse()");
        QVERIFY2(t.probe->exec(trigger.arg(table)), qPrintable(t.probe->lastError()));
    }
    f.useStore(e, t.location, t.catalog);
    f.startUp();
    QVERIFY(f.store->isConnected());
    const qsizetype linesBefore = f.recorder.lines.size();
    // What another connection can see at this moment, as "N3" or "D3" for the two tables. It is
    // sorted because a SELECT without ORDER BY promises no order.
    const auto stored = [&t] {
        QStringList rows;
        for (const QStringList &row : t.probe->rows(QStringLiteral("SELECT PacketID FROM ZENTNotifications")))
            rows.append(QStringLiteral("N") + row.at(0));
        for (const QStringList &row : t.probe->rows(QStringLiteral("SELECT PacketID FROM ZENT000Data")))
            rows.append(QStringLiteral("D") + row.at(0));
        rows.sort();
        return rows;
    };

    QStringList batch;
    {
        // The batch lasts as long as this object. It ends at the closing brace, so the results can
        // be compared only after the block.
        const StoredPackets::Batch scope(*f.packets);
        for (int id = 1; id <= 5; ++id) {
            f.packets->insertNotificationRecord(id, QStringLiteral("Site"), QStringLiteral("No T"));
            f.packets->insertDataRecord(id, SentTime, 80, QStringLiteral("a|b|c|d|e|CYY|g|h|J%1|").arg(id));
            batch << QStringLiteral("N%1").arg(id) << QStringLiteral("D%1").arg(id);
        }
        // Nothing may be visible while the batch is open. The rows that fail at the insert itself
        // are left out of this check.
        if (failing < 0 || atCommit)
            QCOMPARE(stored(), QStringList());
    }

    // Cut first and sorted afterwards, because the place counts in insertion order. With 5 the
    // first five remain, N1 D1 N2 D2 N3: the notification of packet 3 stays although its packet is
    // refused.
    QStringList expected = failing < 0 ? batch : batch.mid(0, failing);
    expected.sort();
    QCOMPARE(stored(), expected);
    if (failing < 0) {
        QVERIFY(f.recorder.events.isEmpty());
        QCOMPARE(f.recorder.lines.size(), linesBefore);
        return;
    }
    const bool packet = table == QStringLiteral("ZENT000Data");
    QCOMPARE(f.recorder.numbers(), QList<int> { packet ? 602 : 603 });
    // The text raised in the trigger has to reach the event, which shows that the cause is
    // reported and not a later error that follows from it.
    QVERIFY2(f.recorder.events.first().detail.contains(QLatin1String("packet 3 refused")),
        qPrintable(f.recorder.events.first().detail));
    QStringList lines = f.recorder.lines.mid(linesBefore);
    // The notice about holding the inserts comes last; it is taken off so that only the lines of
    // the failure remain.
    QCOMPARE(lines.takeLast(), QStringLiteral(" IMD: SQL inserts held until the database is opened again"));
    // A refused packet writes two lines, the error and the statement with its values. A refused
    // notification writes none and shows only in its event.
    if (packet) {
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QStringLiteral(" IMD: SQL Database Error ")));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral(" IMD: SQL Error in string INSERT INTO"))
                && lines.at(1).contains(QStringLiteral("  [3, '2024-03-01 10:20:30', '2024-03-01 10:20:25', 80, 'a'")),
            qPrintable(lines.at(1)));
    } else {
        QVERIFY(lines.isEmpty());
    }
    // Why packets 4 and 5 are missing from the expected rows: the store takes no further inserts
    // until it is opened again.
    QVERIFY(f.store->state().InsertsHeld);
}

QTEST_GUILESS_MAIN(TestSqlStoreCases)
#include "TestSqlStoreCases.moc"
