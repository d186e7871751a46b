// The connection texts and statements of each engine, checked as text: SQL
// Server cannot run here, so this is where its forms are held.

#include "store/DataRecordStatement.h"
#include "store/SqlDialect.h"

#include <QtTest>

namespace {

// The size may be left out and is then 0; in this file only the text column gives one, and
// `packetValues()` shows it as the length to which a field is cut.
FieldInfo column(const QString &name, int type, int size = 0)
{
    return FieldInfo { name, type, size };
}

// Shared by `statements()` and `packetValues()`. The order here decides both the order of the
// names in the INSERT and the order of the bound values, so a change must be followed in the
// expected results of both tests. The blanks around Field00 do not reach the statement, which
// expects `[Field00]`.
QList<FieldInfo> packetColumns()
{
    return { column(QStringLiteral("PacketID"), FieldType::Integer),
        column(QStringLiteral("DateSaved"), FieldType::DateTime),
        column(QStringLiteral("SentTime"), FieldType::DateTime),
        column(QStringLiteral("ProcessCode"), FieldType::SmallInt),
        column(QStringLiteral(" Field00 "), FieldType::VarWChar, 5),
        column(QStringLiteral("Field01"), FieldType::DateTime), column(QStringLiteral("Field02"), FieldType::Numeric) };
}

}

// Qt Test runs each private slot as a test, and one whose name ends in `_data` fills the rows for
// the test of the same name, which then runs once per row. No database is opened: the tests
// compare the parameters, texts and values that are handed back.
class TestSqlDialect : public QObject
{
    Q_OBJECT

private slots:
    void engineFromKey_data();
    void engineFromKey();
    void sqlServerConnection_data();
    void sqlServerConnection();
    void postgreSqlConnection_data();
    void postgreSqlConnection();
    void sqliteConnection_data();
    void sqliteConnection();
    void statements_data();
    void statements();
    void packetValues();
    void errorLineShowsPlaceholdersAndValues();
};

void TestSqlDialect::engineFromKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("engine"); // -1: no engine

    // A null string stands for a key that is not set, and gives SQL Server.
    QTest::newRow("missing") << QString() << int(SqlEngine::SqlServer);
    QTest::newRow("SQLServer") << QStringLiteral("SQLServer") << int(SqlEngine::SqlServer);
    QTest::newRow("PostgreSQL") << QStringLiteral("PostgreSQL") << int(SqlEngine::PostgreSql);
    // Both the lower case and the blank on either side are accepted.
    QTest::newRow("sqlite, any case") << QStringLiteral(" sqlite ") << int(SqlEngine::Sqlite);
    // A name that is given but not known yields no engine; it does not fall back to SQL Server as
    // a missing key does.
    QTest::newRow("unknown") << QStringLiteral("Oracle") << -1;
}

void TestSqlDialect::engineFromKey()
{
    QFETCH(QString, key);
    QFETCH(int, engine);
    const std::optional<SqlEngine> found = SqlDialect::engineFromKey(key);
    // An empty optional is turned into -1, so that one int column can hold both outcomes.
    QCOMPARE(found ? int(*found) : -1, engine);
}

// A value with special characters goes into braces, as ODBC has it, and a closing brace inside is
// doubled. So `db;UID=sa;PWD=x}` becomes `{db;UID=sa;PWD=x}}}`: the first two closing braces are
// the one from the location, the third ends the value.
void TestSqlDialect::sqlServerConnection_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("connection");

    QTest::newRow("instance") << QStringLiteral("DBHOST\\HUB") << QStringLiteral("ZENTHub")
                              << QStringLiteral("DRIVER={FreeTDS};Server=DBHOST\\HUB;Database=ZENTHub;APP=ZENTHUB;"
                                                "Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8");
    // Neither the comma before the port nor the blank in the catalog calls for braces: both values
    // stand as they were given.
    QTest::newRow("host and port") << QStringLiteral("10.1.2.3,1433") << QStringLiteral("Hub Store")
                                   << QStringLiteral(
                                          "DRIVER={FreeTDS};Server=10.1.2.3,1433;Database=Hub Store;"
                                          "APP=ZENTHUB;Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8");
    // A location can never add attributes of its own, a user and password least of all.
    QTest::newRow("attributes in the location")
        << QStringLiteral("db;UID=sa;PWD=x}") << QStringLiteral("ZENTHub")
        << QStringLiteral("DRIVER={FreeTDS};Server={db;UID=sa;PWD=x}}};Database=ZENTHub;APP=ZENTHUB;"
                          "Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8");
}

void TestSqlDialect::sqlServerConnection()
{
    QFETCH(QString, location);
    QFETCH(QString, catalog);
    QFETCH(QString, connection);
    const SqlConnectParams params = SqlDialect(SqlEngine::SqlServer).connectParams(location, catalog);
    QCOMPARE(params.driver, QStringLiteral("QODBC"));
    // QODBC takes a whole connection string as the database name. Server and catalog are already
    // in it, which is why the host name stays empty and the port stays at -1, Qt's mark for no
    // port.
    QCOMPARE(params.databaseName, connection);
    QCOMPARE(params.connectOptions, QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=1"));
    QVERIFY(params.hostName.isEmpty());
    QCOMPARE(params.port, -1);
}

// The location holds the host and, if wanted, a port after a colon. A port of -1 in these rows
// means that none is passed on.
void TestSqlDialect::postgreSqlConnection_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // libpq takes a host that starts with a slash as the directory of a Unix socket, so the path
    // has to arrive unchanged.
    QTest::newRow("socket directory") << QStringLiteral("/run/postgresql") << QStringLiteral("/run/postgresql") << -1;
    QTest::newRow("host") << QStringLiteral("db.example") << QStringLiteral("db.example") << -1;
    QTest::newRow("host:port") << QStringLiteral("db.example:5433") << QStringLiteral("db.example") << 5433;
    QTest::newRow("[v6]:port") << QStringLiteral("[::1]:5434") << QStringLiteral("::1") << 5434;
    // Without brackets the colons belong to the address: the last 1 must not be split off as a
    // port.
    QTest::newRow("bare v6") << QStringLiteral("fe80::1") << QStringLiteral("fe80::1") << -1;
    // A port outside 1 to 65535 is no port: the engine's own default applies.
    QTest::newRow("port 1") << QStringLiteral("db.example:1") << QStringLiteral("db.example") << 1;
    QTest::newRow("port 65535") << QStringLiteral("db.example:65535") << QStringLiteral("db.example") << 65535;
    QTest::newRow("port 0") << QStringLiteral("db.example:0") << QStringLiteral("db.example") << -1;
    // One above the largest port. The bad port is dropped together with its colon, so the host
    // comes out the same as with a good one.
    QTest::newRow("port 65536") << QStringLiteral("db.example:65536") << QStringLiteral("db.example") << -1;
    QTest::newRow("port -1") << QStringLiteral("db.example:-1") << QStringLiteral("db.example") << -1;
    QTest::newRow("[v6]:70000") << QStringLiteral("[::1]:70000") << QStringLiteral("::1") << -1;
}

void TestSqlDialect::postgreSqlConnection()
{
    QFETCH(QString, location);
    QFETCH(QString, host);
    QFETCH(int, port);
    const SqlConnectParams params = SqlDialect(SqlEngine::PostgreSql).connectParams(location, QStringLiteral("hub"));
    QCOMPARE(params.driver, QStringLiteral("QPSQL"));
    QCOMPARE(params.hostName, host);
    QCOMPARE(params.port, port);
    QCOMPARE(params.databaseName, QStringLiteral("hub"));
    // Qt separates connect options with semicolons. The timeout is in seconds and limits how long
    // an open waits for a server that does not answer.
    QCOMPARE(params.connectOptions, QStringLiteral("connect_timeout=2;application_name=ZENTHUB"));
}

// The path is percent-encoded, and '%' itself has to be encoded too, since SQLite decodes such
// sequences in a URI. In the last row the blank becomes %20, '?' %3F, '#' %23 and '%' %25.
void TestSqlDialect::sqliteConnection_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("uri");

    // With `mode=rw` SQLite opens only a file that exists; a wrong path fails instead of leaving a
    // new, empty database behind.
    QTest::newRow("absolute") << QStringLiteral("/var/lib/zenthub/store.db")
                              << QStringLiteral("file:///var/lib/zenthub/store.db?mode=rw");
    // A relative path follows `file:` directly. Slashes in front of it would make its first part a
    // host or the root.
    QTest::newRow("backslashes") << QStringLiteral("data\\store.db") << QStringLiteral("file:data/store.db?mode=rw");
    // '?' and '#' would end the path part of the URI.
    QTest::newRow("odd characters") << QStringLiteral("/tmp/a b?c#d%e.db")
                                    << QStringLiteral("file:///tmp/a%20b%3Fc%23d%25e.db?mode=rw");
}

void TestSqlDialect::sqliteConnection()
{
    QFETCH(QString, location);
    QFETCH(QString, uri);
    // The catalog has no place in a SQLite connection; the exact comparison of the URI shows that
    // it leaves no trace.
    const SqlConnectParams params = SqlDialect(SqlEngine::Sqlite).connectParams(location, QStringLiteral("unused"));
    QCOMPARE(params.driver, QStringLiteral("QSQLITE"));
    QCOMPARE(params.databaseName, uri);
    // Without this option the driver would take the whole URI as a plain file name. The list is
    // split so that other options may stand beside it in any order.
    QVERIFY(params.connectOptions.split(QLatin1Char(';')).contains(QStringLiteral("QSQLITE_OPEN_URI")));
}

void TestSqlDialect::statements_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("columnsQuery");
    QTest::addColumn<QString>("dataInsert");
    QTest::addColumn<QString>("notificationInsert");

    // Each of the three DateTime columns gets its placeholder wrapped in CONVERT, chosen by the
    // type of the column: Field01 has it just like the two fixed dates, while the Numeric Field02
    // has a bare '?'.
    QTest::newRow("SQL Server")
        << int(SqlEngine::SqlServer) << QStringLiteral("SELECT TOP 1 * FROM ZENT000Data")
        << QStringLiteral("INSERT INTO ZENT000Data ([PacketID],[DateSaved],[SentTime],[ProcessCode],[Field00],"
                          "[Field01],[Field02]) VALUES (?,CONVERT(DATETIME,?,102),CONVERT(DATETIME,?,102),?,?,"
                          "CONVERT(DATETIME,?,102),?)")
        << QStringLiteral("INSERT INTO ZENTNotifications (PacketID,DateSaved,Site,Notify) "
                          "VALUES (?,CONVERT(DATETIME,?,102),?,?)");
    // PostgreSQL folds an unquoted name to lower case but takes a quoted one literally, so the
    // column names must be passed in just as the server reports them.
    QTest::newRow("PostgreSQL")
        << int(SqlEngine::PostgreSql) << QStringLiteral("SELECT * FROM ZENT000Data LIMIT 1")
        << QStringLiteral("INSERT INTO ZENT000Data (\"PacketID\",\"DateSaved\",\"SentTime\",\"ProcessCode\","
                          "\"Field00\",\"Field01\",\"Field02\") VALUES (?,?,?,?,?,?,?)")
        << QStringLiteral("INSERT INTO ZENTNotifications (PacketID,DateSaved,Site,Notify) VALUES (?,?,?,?)");
    QTest::newRow("SQLite") << int(SqlEngine::Sqlite) << QStringLiteral("SELECT * FROM ZENT000Data LIMIT 1")
                            << QStringLiteral("INSERT INTO ZENT000Data (\"PacketID\",\"DateSaved\",\"SentTime\","
                                              "\"ProcessCode\",\"Field00\",\"Field01\",\"Field02\") "
                                              "VALUES (?,?,?,?,?,?,?)")
                            << QStringLiteral("INSERT INTO ZENTNotifications (PacketID,DateSaved,Site,Notify) "
                                              "VALUES (?,?,?,?)");
}

void TestSqlDialect::statements()
{
    QFETCH(int, engine);
    QFETCH(QString, columnsQuery);
    QFETCH(QString, dataInsert);
    QFETCH(QString, notificationInsert);
    const SqlDialect dialect(static_cast<SqlEngine>(engine));
    QCOMPARE(dialect.readColumnsQuery(), columnsQuery);
    QCOMPARE(DataRecordStatement::text(dialect, packetColumns()), dataInsert);
    QCOMPARE(dialect.notificationInsert(), notificationInsert);
    // The same text for each engine. The comparison is exact, down to the doubled blanks.
    QCOMPARE(dialect.maxPacketIdQuery(), QStringLiteral("SELECT MAX (PacketID)  as PacketIDMax  FROM ZENT000Data"));
}

// The values bound for one packet: the fixed four, then one per column by its
// type; a packet never sent carries the zero date.
void TestSqlDialect::packetValues()
{
    const QDateTime now(QDate(2024, 3, 1), QTime(10, 20, 30));
    // The record is split at the bars and its fields go to the columns from the fifth on. Four
    // fields meet three columns here, so "surplus" is dropped and the list still has one value for
    // each placeholder.
    const QVariantList values = DataRecordStatement::values(
        packetColumns(), 1234, now, QDateTime(), 17, QStringLiteral("abcdefg|1/3/2024 7:05:09|0042|surplus"));
    QCOMPARE(values.size(), 7);
    QCOMPARE(values.at(0).toInt(), 1234);
    // Dates are bound as text in this one form, which is also what the CONVERT of SQL Server
    // receives.
    QCOMPARE(values.at(1).toString(), QStringLiteral("2024-03-01 10:20:30"));
    QCOMPARE(values.at(2).toString(), QStringLiteral("1899-12-30 00:00:00"));
    QCOMPARE(values.at(3).toInt(), 17);
    QCOMPARE(values.at(4).toString(), QStringLiteral("abcde"));
    // The day comes first in a record's date: 1/3/2024 is the first of March.
    QCOMPARE(values.at(5).toString(), QStringLiteral("2024-03-01 07:05:09"));
    // The leading zeros show that a Numeric field is bound with its text as received.
    QCOMPARE(values.at(6).toString(), QStringLiteral("0042"));
}

// The text made for the log: the statement, two blanks, then the values in brackets. Numbers stand
// bare, texts in quotes with an inner quote doubled, and a null value as NULL.
void TestSqlDialect::errorLineShowsPlaceholdersAndValues()
{
    const QString statement
        = QStringLiteral("INSERT INTO ZENTNotifications (PacketID,DateSaved,Site,Notify) VALUES (?,?,?,?)");
    // The last value is a null variant of the string type, which must show as NULL and not as an
    // empty text.
    const QString shown = DataRecordStatement::shown(statement,
        { QVariant(7), QStringLiteral("2024-03-01 10:20:30"), QStringLiteral("O'Hare"),
            QVariant(QMetaType::fromType<QString>()) });
    QCOMPARE(shown, statement + QStringLiteral("  [7, '2024-03-01 10:20:30', 'O''Hare', NULL]"));
}

// The test needs no display. The moc output is included below because the class with Q_OBJECT is
// declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSqlDialect)
#include "TestSqlDialect.moc"
