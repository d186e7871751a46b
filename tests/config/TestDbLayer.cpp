/*
 * Exercises the database layer against a small SQLite file that is built anew for each test run,
 * so no test sees another's changes. A test opens a DbConnection on that file, reads rows through
 * a Recordset and then checks the stored data through the fixture. The fixture also plays the
 * second writer, because its statements do not pass through the connection under test. Failures
 * are expected as DbError exceptions, and after one the tests also look at the state left behind:
 * closed, still changed, or not written.
 */
#include "config/dblayer/DbConnection.h"
#include "config/dblayer/DbError.h"
#include "config/dblayer/FieldMetadata.h"
#include "config/dblayer/Recordset.h"
#include "config/dblayer/SelectTable.h"
#include "util/ConfigFixture.h"

#include <QSqlDatabase>
#include <QTest>

#include <memory>

namespace {

// Kept at file scope because a Qt message handler is a plain function and cannot carry state of
// its own.
QStringList g_warnings;

// Keeps warnings and anything graver, and drops debug and info messages. Nothing is printed while
// this handler is installed, so the test that uses it has to show the collected texts itself when
// it fails.
void recordWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(message);
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it. A slot
// ending in _data only supplies rows for the slot of the same name, and init() and cleanup() then
// run around every row.
class TestDbLayer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void selectTable_data();
    void selectTable();

    void openFailsWithDriverText();
    void executeBindsValuesAndReportsFailures();
    void namesAreUniqueAndRemovedQuietly();

    void movesAndEof();
    void closedAndMisusedRecordsetThrows();

    void fieldMetadataFromDeclaredTypes_data();
    void fieldMetadataFromDeclaredTypes();
    void fieldMetadataWithoutOneTable();
    void fieldMetadataFollowsTableChanges();
    void postgresAndOdbcTypeCodes();

    void readOnlyRefusesChanges();
    void updateWritesRowById_data();
    void updateWritesRowById();
    void optimisticRefusesOverwritingAnotherWriter();
    void pessimisticWritesOverAnotherWriter();
    void updateBatchIsAllOrNone();
    void updateNeedsOneTableAndId();

private:
    // Throws DbError if the open fails. A failed comparison inside it returns from this helper,
    // not from the test that called it.
    void openDb(DbConnection &connection);

    // Made in init() and dropped in cleanup(), so it outlives the connections and recordsets that
    // are local to a test.
    std::unique_ptr<ConfigFixture> m_files;
};

void TestDbLayer::init()
{
    m_files = std::make_unique<ConfigFixture>();
    QVERIFY(m_files->isValid());
    // Later tests lean on this schema: NOT NULL on Description gives them a statement the database
    // refuses, NoPair1 may become NULL, and ID is the key by which rows are written back.
    QVERIFY2(m_files->exec(QStringLiteral("CREATE TABLE ZENTServer (Description VARCHAR(50) NOT NULL, "
                                          "Active VARCHAR(5), Port VARCHAR(5), NoPair1 INTEGER, "
                                          "NoEvents SMALLINT, ID INTEGER PRIMARY KEY)")),
             qPrintable(m_files->lastError()));
    // Stored out of Description order, so that rows and IDs differ.
    const QList<QVariantList> rows = {{QStringLiteral("Depot C"), QStringLiteral("Y"), QStringLiteral("5003"), 3, 30},
                                      {QStringLiteral("Depot A"), QStringLiteral("Y"), QStringLiteral("5001"), 1, 10},
                                      {QStringLiteral("Depot B"), QStringLiteral("N"), QStringLiteral("5002"), 2, 20}};
    // ID is left out, so SQLite numbers the rows as they are stored: Depot C gets 1, Depot A 2 and
    // Depot B 3. Sorted by Description, recordset rows 0, 1 and 2 therefore hold IDs 2, 3 and 1,
    // and a mix-up of row and ID shows up as a wrong row.
    for (const QVariantList &row : rows)
        QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Port, NoPair1, NoEvents) "
                                             "VALUES (?, ?, ?, ?, ?)"),
                              row));
}

// Runs after the test function has returned, when its local connection and recordset are already
// destroyed.
void TestDbLayer::cleanup()
{
    m_files.reset();
}

void TestDbLayer::openDb(DbConnection &connection)
{
    // The option makes SQLite read the name as a URI, and mode=rw opens an existing file for
    // reading and writing without creating one.
    connection.open(QStringLiteral("QSQLITE"), QStringLiteral("file:%1?mode=rw").arg(m_files->path()),
                    QStringLiteral("QSQLITE_OPEN_URI"));
    QCOMPARE(connection.state(), 1);
}

// An empty table name marks a statement that does not read exactly one named table, for which the
// parser has to give no table at all.
void TestDbLayer::selectTable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("table");

    QTest::newRow("back-quoted, ordered") << "SELECT * FROM `ZENTServer` ORDER BY `Description`" << "" << "ZENTServer";
    QTest::newRow("where in brackets") << "SELECT * FROM `Startup` WHERE (`Key_Description` = ?)" << "" << "Startup";
    QTest::newRow("bare, lower case") << "select a, b from HubOutput" << "" << "HubOutput";
    QTest::newRow("schema") << "SELECT TOP 1 PacketID FROM dbo.ZENT000Data ORDER BY PacketID DESC" << "dbo"
                            << "ZENT000Data";
    QTest::newRow("double quotes") << "SELECT * FROM \"Zent Data\" WHERE x = 1" << "" << "Zent Data";
    // The word after the table is an alias and must not make the statement count as one with two
    // tables. The later row with an alias and a join checks the opposite: an alias must not hide
    // the JOIN that follows it.
    QTest::newRow("alias") << "SELECT s.* FROM ZENTServer s WHERE s.ID = 1" << "" << "ZENTServer";
    QTest::newRow("alias with AS") << "SELECT * FROM ZENTServer AS s" << "" << "ZENTServer";
    // A plain search for the first FROM would give x here, so quoted text has to be skipped.
    QTest::newRow("FROM inside a literal") << "SELECT 'FROM x' AS a FROM T;" << "" << "T";
    // The first FROM stands inside parentheses and belongs to the inner SELECT. Only the one at
    // the outer level counts, which gives T and not X.
    QTest::newRow("FROM inside a subquery column") << "SELECT (SELECT 1 FROM X) AS one FROM T" << "" << "T";
    QTest::newRow("two tables") << "SELECT * FROM A, B" << "" << "";
    QTest::newRow("join") << "SELECT * FROM A JOIN B ON A.ID = B.ID" << "" << "";
    QTest::newRow("alias and join") << "SELECT * FROM A a LEFT JOIN B b ON a.ID = b.ID" << "" << "";
    QTest::newRow("subquery") << "SELECT * FROM (SELECT * FROM T)" << "" << "";
    QTest::newRow("union") << "SELECT * FROM A UNION SELECT * FROM B" << "" << "";
    QTest::newRow("no FROM") << "SELECT 1" << "" << "";
}

void TestDbLayer::selectTable()
{
    QFETCH(QString, sql);
    QFETCH(QString, schema);
    QFETCH(QString, table);
    const SelectTable parsed = SelectTable::parse(sql);
    QCOMPARE(parsed.schema, schema);
    QCOMPARE(parsed.name, table);
    // Validity hangs on the table name alone; an empty schema is normal in a valid result.
    QCOMPARE(parsed.isValid(), !table.isEmpty());
}

void TestDbLayer::openFailsWithDriverText()
{
    DbConnection connection(QStringLiteral("test"));
    // mode=rw never creates the file.
    const QString missing = m_files->path(QStringLiteral("missing.mdb"));
    try {
        connection.open(QStringLiteral("QSQLITE"), QStringLiteral("file:%1?mode=rw").arg(missing),
                        QStringLiteral("QSQLITE_OPEN_URI"));
        // Reached only if open() did not throw. QFAIL records the failure and returns, so a wrong
        // success cannot pass by way of the catch block.
        QFAIL("opening a missing file without create succeeded");
    } catch (const DbError &e) {
        // The driver's own reason must survive into the exception, since it is what tells a
        // missing file from other failures.
        QVERIFY2(e.description().contains(QLatin1String("unable to open"), Qt::CaseInsensitive),
                 qPrintable(e.description()));
    }
    // State is 0 when closed and 1 when open; a failed open must not leave it at 1.
    QCOMPARE(connection.state(), 0);
    QVERIFY(!QFile::exists(missing));
    // An unknown driver has to fail in the same way as a missing file. After both failures nothing
    // is open, so execute() must throw too.
    QVERIFY_THROWS_EXCEPTION(DbError, connection.open(QStringLiteral("QNOSUCHDRIVER"), missing));
    QVERIFY_THROWS_EXCEPTION(DbError, connection.execute(QStringLiteral("SELECT 1")));
}

void TestDbLayer::executeBindsValuesAndReportsFailures()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    // Pasted into the SQL text, this value would end the literal and start a second statement.
    // Passed as a bound value it is only data and must come back character for character.
    const QString tricky = QStringLiteral("O'Brien'); DROP TABLE ZENTServer; --");
    connection.execute(QStringLiteral("INSERT INTO ZENTServer (Description, Port) VALUES (?, ?)"),
                       {tricky, QStringLiteral("1")});
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Description FROM ZENTServer WHERE Port = '1'")).toString(),
             tricky);
    // The count is the number of rows changed. Depot C and Depot A hold Y, Depot B holds N, and
    // the row just inserted has NULL in Active, which matches no comparison, so the result is 2.
    QCOMPARE(connection.executeCount(QStringLiteral("UPDATE ZENTServer SET Active = ? WHERE Active = ?"),
                                     {QStringLiteral("X"), QStringLiteral("Y")}),
             2);
    try {
        connection.execute(QStringLiteral("UPDATE NoSuchTable SET a = 1"));
        QFAIL("a statement on a missing table succeeded");
    } catch (const DbError &e) {
        QVERIFY2(e.description().contains(QLatin1String("no such table")), qPrintable(e.description()));
    }
    try {
        // An empty QVariant is bound as NULL, which the NOT NULL on Description refuses.
        connection.execute(QStringLiteral("INSERT INTO ZENTServer (Description) VALUES (?)"), {QVariant()});
        QFAIL("a NULL Description was accepted");
    } catch (const DbError &e) {
        QVERIFY2(e.description().contains(QLatin1String("NOT NULL")), qPrintable(e.description()));
    }
    connection.close();
    QCOMPARE(connection.state(), 0);
}

void TestDbLayer::namesAreUniqueAndRemovedQuietly()
{
    g_warnings.clear();
    // Installed before the connections exist and put back after they are gone, so that messages
    // from opening, reopening and destroying them are all caught.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarnings);
    QString firstName;
    {
        DbConnection first(QStringLiteral("same"));
        DbConnection second(QStringLiteral("same"));
        // Qt registers connections by name, and adding a name that is in use replaces the older
        // connection. Two objects that ask for the same name therefore need different ones.
        QVERIFY(first.name() != second.name());
        openDb(first);
        openDb(second);
        firstName = first.name();
        // Declared after the connections and so destroyed before them. Qt warns when a connection
        // is removed while a query or a copy of it is still alive, and that warning is what this
        // test listens for.
        Recordset rs;
        rs.open(first, QStringLiteral("SELECT * FROM ZENTServer"), LockMode::ReadOnly);
        QCOMPARE(rs.rowCount(), 3);
        // Reopening replaces the connection without leftovers.
        openDb(first);
    }
    // Placed after the inner block, because the destructors at its end are part of what is being
    // recorded.
    qInstallMessageHandler(previous);
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    // Destroying the DbConnection must also take its name out of Qt's registry.
    QVERIFY(!QSqlDatabase::contains(firstName));
    // The name is free again for a new connection.
    DbConnection again(QStringLiteral("same"));
    QCOMPARE(again.name(), QStringLiteral("same"));
}

void TestDbLayer::movesAndEof()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    rs.open(connection, QStringLiteral("SELECT * FROM `ZENTServer` ORDER BY `Description`"), LockMode::ReadOnly);
    QVERIFY(rs.isOpen());
    QCOMPARE(rs.state(), 1);
    QCOMPARE(rs.rowCount(), 3);
    QCOMPARE(rs.tableName(), QStringLiteral("ZENTServer"));
    QStringList seen;
    // The column is asked for in lower case although the table declares it as Description, so the
    // lookup must ignore case.
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        seen << rs.value(QStringLiteral("description")).toString();
    QCOMPARE(seen, (QStringList{QStringLiteral("Depot A"), QStringLiteral("Depot B"), QStringLiteral("Depot C")}));
    rs.moveNext(); // stays at eof
    QVERIFY(rs.eof());
    // Rows count from 0, so the end position equals the row count: with rows 0 to 2 it is 3.
    QCOMPARE(rs.position(), 3);
    rs.moveFirst();
    QCOMPARE(rs.value(QStringLiteral("NoPair1")).toInt(), 1);
    // Row 2 in Description order is Depot C, whose port is 5003.
    rs.moveTo(2);
    QCOMPARE(rs.value(QStringLiteral("Port")).toString(), QStringLiteral("5003"));
    // Reads row 1, Depot B, by its index while the current row is still 2.
    QCOMPARE(rs.valueAt(1, rs.fieldIndex(QStringLiteral("Active"))).toString(), QStringLiteral("N"));

    // Opens the same recordset again without closing it first, this time with a condition that no
    // row meets.
    rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer WHERE Port = ?"), LockMode::ReadOnly,
            {QStringLiteral("none")});
    QVERIFY(rs.isOpen());
    QVERIFY(rs.eof());
    QCOMPARE(rs.rowCount(), 0);
    // An empty result still knows its columns, so callers can read the field list without any row.
    QCOMPARE(rs.fields().size(), 6);
}

void TestDbLayer::closedAndMisusedRecordsetThrows()
{
    DbConnection connection(QStringLiteral("test"));
    Recordset rs;
    // A recordset that was never opened counts as being at its end, so a loop that tests eof()
    // does nothing. Moving it or reading from it throws instead.
    QVERIFY(rs.eof());
    QCOMPARE(rs.rowCount(), 0);
    QCOMPARE(rs.state(), 0);
    QVERIFY_THROWS_EXCEPTION(DbError, rs.moveFirst());
    QVERIFY_THROWS_EXCEPTION(DbError, rs.value(QStringLiteral("ID")));
    // On a connection that is not open, the open fails and the lock mode asked for stays.
    QVERIFY_THROWS_EXCEPTION(DbError,
                             rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer"), LockMode::Optimistic));
    QVERIFY(!rs.isOpen());
    QVERIFY(!rs.isReadOnly());

    openDb(connection);
    QVERIFY_THROWS_EXCEPTION(DbError, rs.open(connection, QStringLiteral("SELECT * FROM NoSuchTable"),
                                              LockMode::ReadOnly));
    // A failed open leaves the recordset closed, and the same object can be opened again right
    // after.
    QVERIFY(!rs.isOpen());
    rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer"), LockMode::ReadOnly);
    QVERIFY_THROWS_EXCEPTION(DbError, rs.value(QStringLiteral("NoSuchColumn")));
    // With three rows, moveTo() accepts 3, the end position, and refuses 4. Reading is stricter:
    // valueAt() already refuses row 3, since no row is there.
    QVERIFY_THROWS_EXCEPTION(DbError, rs.moveTo(4));
    QVERIFY_THROWS_EXCEPTION(DbError, rs.valueAt(3, 0));
    rs.moveTo(3);
    // At the end there is no current row, so even a column that exists cannot be read.
    QVERIFY_THROWS_EXCEPTION(DbError, rs.value(QStringLiteral("Port")));
    rs.close();
    QVERIFY(rs.eof());
    // On an open recordset moveNext() at the end does nothing; on a closed one it is an error.
    QVERIFY_THROWS_EXCEPTION(DbError, rs.moveNext());
}

// Each row names a column of the table made in the test, with the type code and size its
// declaration must give. For text the size is the declared length, while numbers and dates have a
// fixed size whatever is declared.
void TestDbLayer::fieldMetadataFromDeclaredTypes_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");

    QTest::newRow("INTEGER") << "cInt" << FieldType::Integer << 4;
    QTest::newRow("SMALLINT") << "cSmall" << FieldType::SmallInt << 2;
    QTest::newRow("VARCHAR(20)") << "cVar" << FieldType::VarWChar << 20;
    QTest::newRow("NVARCHAR(40)") << "cNVar" << FieldType::VarWChar << 40;
    QTest::newRow("CHAR(3)") << "cChar" << FieldType::Char << 3;
    QTest::newRow("TEXT") << "cText" << FieldType::LongVarChar << FieldMetadata::UnlimitedSize;
    QTest::newRow("DATETIME") << "cDateTime" << FieldType::DateTime << 8;
    QTest::newRow("DATE") << "cDate" << FieldType::DateTime << 8;
    QTest::newRow("TIMESTAMP") << "cStamp" << FieldType::DateTime << 8;
    QTest::newRow("REAL") << "cReal" << FieldType::Double << 8;
    QTest::newRow("DOUBLE") << "cDouble" << FieldType::Double << 8;
    // The size is 19 both here, with a precision of 10, and for the plain DECIMAL below, so the
    // declared precision plays no part in it.
    QTest::newRow("NUMERIC(10,2)") << "cNumeric" << FieldType::Numeric << 19;
    QTest::newRow("DECIMAL") << "cDecimal" << FieldType::Numeric << 19;
    QTest::newRow("BLOB") << "cBlob" << FieldType::Binary << FieldMetadata::UnlimitedSize;
    QTest::newRow("lower-case varchar ( 7 )") << "cLower" << FieldType::VarWChar << 7;
    // The name also contains INT, yet the result must be the 8-byte type and not the 4-byte one.
    QTest::newRow("UNSIGNED BIG INT") << "cBig" << FieldType::BigInt << 8;
    QTest::newRow("VARYING CHARACTER(9)") << "cVary" << FieldType::VarWChar << 9;
    // FIXCHAR is no usual type name. SQLite gives a declared type that contains CHAR text
    // affinity, and the column is expected as text with the 12 taken from the parentheses.
    QTest::newRow("affinity: FIXCHAR(12)") << "cFix" << FieldType::VarWChar << 12;
    QTest::newRow("ID INTEGER PRIMARY KEY") << "ID" << FieldType::Integer << 4;
}

void TestDbLayer::fieldMetadataFromDeclaredTypes()
{
    QFETCH(QString, column);
    QFETCH(int, type);
    QFETCH(int, size);
    QVERIFY(m_files->exec(QStringLiteral(
        "CREATE TABLE Typed (cInt INTEGER, cSmall SMALLINT, cVar VARCHAR(20), cNVar NVARCHAR(40), "
        "cChar CHAR(3), cText TEXT, cDateTime DATETIME, cDate DATE, cStamp TIMESTAMP, cReal REAL, "
        "cDouble DOUBLE, cNumeric NUMERIC(10,2), cDecimal DECIMAL, cBlob BLOB, cLower varchar ( 7 ), "
        "cBig UNSIGNED BIG INT, cVary VARYING CHARACTER(9), cFix FIXCHAR(12), ID INTEGER PRIMARY KEY)")));
    // A value of another kind in the column must not change what the column says.
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO Typed (cInt, cVar, cDateTime) VALUES ('text', 12, 'x')")));
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    // The table is named in lower case and in back-quotes, and the statement has a bound value.
    // None of this may keep the declared types from being found.
    rs.open(connection, QStringLiteral("SELECT * FROM `typed` WHERE (`ID` > ?)"), LockMode::ReadOnly, {0});
    const int index = rs.fieldIndex(column);
    QVERIFY(index >= 0);
    const FieldInfo field = rs.fields().at(index);
    QCOMPARE(field.name, column);
    QCOMPARE(field.type, type);
    QCOMPARE(field.definedSize, size);
    // The fields keep the order in which the table declares its columns, where ID stands last.
    QCOMPARE(rs.fields().last().name, QStringLiteral("ID"));
}

// The declared types are read once per connection; a table made again through
// the connection, or by someone else while it was closed, shows its new types.
void TestDbLayer::fieldMetadataFollowsTableChanges()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    // Opens the recordset anew on each call, so the returned field reflects what the connection
    // knows at that moment.
    const auto typeOfNoPair1 = [&] {
        rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer"), LockMode::ReadOnly);
        return rs.fields().at(rs.fieldIndex(QStringLiteral("NoPair1")));
    };
    QCOMPARE(typeOfNoPair1().type, FieldType::Integer);
    // Asked twice on purpose: the repeated open must give the same answer as the first.
    QCOMPARE(typeOfNoPair1().type, FieldType::Integer);

    // This change goes through the connection itself, which must not answer from the types it read
    // before.
    connection.execute(QStringLiteral("DROP TABLE ZENTServer"));
    connection.execute(QStringLiteral("CREATE TABLE ZENTServer (Description TEXT, NoPair1 VARCHAR(8), ID INTEGER PRIMARY KEY)"));
    QCOMPARE(typeOfNoPair1().type, FieldType::VarWChar);
    QCOMPARE(typeOfNoPair1().definedSize, 8);

    rs.close();
    connection.close();
    // Made by the fixture, so the connection under test never sees these statements. The new type
    // has to show once it has been opened again.
    QVERIFY(m_files->exec(QStringLiteral("DROP TABLE ZENTServer")));
    QVERIFY(m_files->exec(QStringLiteral("CREATE TABLE ZENTServer (NoPair1 SMALLINT, ID INTEGER PRIMARY KEY)")));
    openDb(connection);
    QCOMPARE(typeOfNoPair1().type, FieldType::SmallInt);
}

void TestDbLayer::fieldMetadataWithoutOneTable()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    // Aggregate columns are not in the table: their kind comes from the value.
    rs.open(connection, QStringLiteral("SELECT COUNT(*) AS n, MAX(Description) AS d FROM ZENTServer"),
            LockMode::ReadOnly);
    QCOMPARE(rs.value(QStringLiteral("n")).toInt(), 3);
    // Only the kind is checked, not one exact code, because the type is taken from the value and
    // not from a declaration.
    QVERIFY(FieldType::isInteger(rs.fields().at(0).type));
    // A join reads the declared types of no single table and cannot be written back.
    rs.open(connection, QStringLiteral("SELECT a.Description, b.Port FROM ZENTServer a JOIN ZENTServer b "
                                       "ON a.ID = b.ID ORDER BY a.ID"),
            LockMode::Optimistic);
    // Opening a join for optimistic writing is allowed; the refusal comes later, when update() is
    // called.
    QCOMPARE(rs.rowCount(), 3);
    QCOMPARE(rs.fields().size(), 2);
    QVERIFY(rs.tableName().isEmpty());
}

// Calls the mapping functions directly with type names and codes, so neither a PostgreSQL server
// nor an ODBC source is needed.
void TestDbLayer::postgresAndOdbcTypeCodes()
{
    // Mappings for the other engines; their live metadata is exercised by the store's tests.
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("character varying"), 30).type, 200);
    // The last argument is the declared length and comes back as the defined size; types without a
    // length pass 0.
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("character varying"), 30).definedSize,
             30);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("character"), 4).type, 129);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("text"), 0).type, 201);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("timestamp without time zone"), 0)
                 .type,
             135);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("date"), 0).type, 135);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("smallint"), 0).type, 2);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("integer"), 0).type, 3);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("bigint"), 0).type, 20);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("numeric"), 0).type, 131);
    QCOMPARE(FieldMetadata::fromPostgresType(QStringLiteral("a"), QStringLiteral("bytea"), 0).type, 128);

    // One field is used for three checks. Its Qt type stays QString while the SQL type changes, so
    // the different results 200, 202 and 129 show that the SQL type decides.
    QSqlField varchar(QStringLiteral("Site"), QMetaType(QMetaType::QString));
    varchar.setLength(50);
    varchar.setSqlType(12); // SQL_VARCHAR
    QCOMPARE(FieldMetadata::fromOdbcField(varchar).type, 200);
    QCOMPARE(FieldMetadata::fromOdbcField(varchar).definedSize, 50);
    varchar.setSqlType(-9); // SQL_WVARCHAR
    QCOMPARE(FieldMetadata::fromOdbcField(varchar).type, 202);
    varchar.setSqlType(1); // SQL_CHAR
    QCOMPARE(FieldMetadata::fromOdbcField(varchar).type, 129);
    QSqlField stamp(QStringLiteral("DateSaved"), QMetaType(QMetaType::QDateTime));
    stamp.setSqlType(93); // SQL_TYPE_TIMESTAMP
    QCOMPARE(FieldMetadata::fromOdbcField(stamp).type, 135);
    QSqlField number(QStringLiteral("PacketID"), QMetaType(QMetaType::Int));
    number.setSqlType(4); // SQL_INTEGER
    QCOMPARE(FieldMetadata::fromOdbcField(number).type, 3);
}

void TestDbLayer::readOnlyRefusesChanges()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer ORDER BY Description"), LockMode::ReadOnly);
    QVERIFY(rs.isReadOnly());
    QCOMPARE(rs.lockMode(), LockMode::ReadOnly);
    // No stored row has port 1, so the count of 0 at the end proves that nothing was written.
    QVERIFY_THROWS_EXCEPTION(DbError, rs.setValue(QStringLiteral("Port"), QStringLiteral("1")));
    QVERIFY_THROWS_EXCEPTION(DbError, rs.update());
    QVERIFY_THROWS_EXCEPTION(DbError, rs.updateBatch());
    // A refused setValue() must not leave a pending change behind.
    QVERIFY(!rs.hasChanges());
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM ZENTServer WHERE Port = '1'")).toInt(), 0);
}

// The mode travels through the test data as an int and is cast back to LockMode in the test.
void TestDbLayer::updateWritesRowById_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("pessimistic") << int(LockMode::Pessimistic);
    QTest::newRow("optimistic") << int(LockMode::Optimistic);
}

void TestDbLayer::updateWritesRowById()
{
    QFETCH(int, mode);
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    rs.open(connection, QStringLiteral("SELECT * FROM `ZENTServer` ORDER BY `Description`"), LockMode(mode));
    QVERIFY(!rs.isReadOnly());
    rs.moveTo(1); // Depot B, stored third
    const QString value = QStringLiteral("it's \"quoted\"");
    // Changes are held in the recordset and reach the table only with update().
    rs.setValue(QStringLiteral("Active"), value);
    rs.setValue(QStringLiteral("NoPair1"), QVariant());
    QVERIFY(rs.isChanged(1));
    QVERIFY(!rs.isChanged(0));
    // ID is what finds the row again when it is written, so it cannot be changed.
    QVERIFY_THROWS_EXCEPTION(DbError, rs.setValue(QStringLiteral("ID"), 99));
    rs.update();
    QVERIFY(!rs.hasChanges());
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Active FROM ZENTServer WHERE ID = 3")).toString(), value);
    QVERIFY(m_files->scalar(QStringLiteral("SELECT NoPair1 FROM ZENTServer WHERE ID = 3")).isNull());
    // Depot C and Depot A must still hold Y, which shows that the write touched only the row with
    // ID 3.
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM ZENTServer WHERE Active = 'Y'")).toInt(), 2);
    // A second change of the same row is checked against what the first wrote.
    rs.setValue(QStringLiteral("NoPair1"), 7);
    // NoPair1 was 2 when read and is NULL since the first update. A check against the 2 would
    // refuse this write, and a plain SQL comparison with NULL never matches, so the optimistic
    // case covers both.
    rs.update();
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT NoPair1 FROM ZENTServer WHERE ID = 3")).toInt(), 7);
}

void TestDbLayer::optimisticRefusesOverwritingAnotherWriter()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer ORDER BY Description"), LockMode::Optimistic);
    // Another writer changes the port of Depot A (ID 2) after it was read.
    QVERIFY(m_files->exec(QStringLiteral("UPDATE ZENTServer SET Port = '6001' WHERE ID = 2")));
    rs.setValue(QStringLiteral("Port"), QStringLiteral("7001"));
    // Port was read as 5001 but now holds 6001, so the optimistic check must refuse the write and
    // leave 6001 in place.
    QVERIFY_THROWS_EXCEPTION(DbError, rs.update());
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Port FROM ZENTServer WHERE ID = 2")).toString(),
             QStringLiteral("6001"));
    // The refused change stays pending and is not thrown away.
    QVERIFY(rs.isChanged(0));
    // A change of a column the other writer left alone goes through.
    rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer ORDER BY Description"), LockMode::Optimistic);
    // This time Port still holds the 6001 that was read and only Active differs. Just the changed
    // columns are compared, so the write succeeds and both writers' values remain, giving 7001N.
    QVERIFY(m_files->exec(QStringLiteral("UPDATE ZENTServer SET Active = 'N' WHERE ID = 2")));
    rs.setValue(QStringLiteral("Port"), QStringLiteral("7001"));
    rs.update();
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Port || Active FROM ZENTServer WHERE ID = 2")).toString(),
             QStringLiteral("7001N"));
}

void TestDbLayer::pessimisticWritesOverAnotherWriter()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer ORDER BY Description"), LockMode::Pessimistic);
    QVERIFY(m_files->exec(QStringLiteral("UPDATE ZENTServer SET Port = '6001' WHERE ID = 2")));
    rs.setValue(QStringLiteral("Port"), QStringLiteral("7001"));
    // The same steps as in the optimistic test, but here the stored value is not compared and 7001
    // replaces 6001.
    rs.update();
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Port FROM ZENTServer WHERE ID = 2")).toString(),
             QStringLiteral("7001"));
    // A row deleted meanwhile is reported, not silently lost.
    QVERIFY(m_files->exec(QStringLiteral("DELETE FROM ZENTServer WHERE ID = 3")));
    // Row 1 is Depot B with ID 3. The recordset still holds it after the delete, but the update
    // finds no row to change and must throw.
    rs.moveTo(1);
    rs.setValue(QStringLiteral("Port"), QStringLiteral("7002"));
    QVERIFY_THROWS_EXCEPTION(DbError, rs.update());
}

void TestDbLayer::updateBatchIsAllOrNone()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    rs.open(connection, QStringLiteral("SELECT * FROM ZENTServer ORDER BY Description"), LockMode::Optimistic);
    const int port = rs.fieldIndex(QStringLiteral("Port"));
    const int description = rs.fieldIndex(QStringLiteral("Description"));
    // Changes two rows by index without moving: row 0 is Depot A with ID 2, and row 2 is Depot C
    // with ID 1.
    rs.setValueAt(0, port, QStringLiteral("9001"));
    rs.setValueAt(2, description, QVariant()); // refused: Description is NOT NULL
    QVERIFY_THROWS_EXCEPTION(DbError, rs.updateBatch());
    // The valid change of row 0 must not survive the failure of row 2, so the port is still 5001.
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Port FROM ZENTServer WHERE ID = 2")).toString(),
             QStringLiteral("5001"));
    QVERIFY(rs.isChanged(0));
    QVERIFY(rs.isChanged(2));
    // The changes stay for another try.
    rs.setValueAt(2, description, QStringLiteral("Depot Z"));
    rs.updateBatch();
    QVERIFY(!rs.hasChanges());
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Port FROM ZENTServer WHERE ID = 2")).toString(),
             QStringLiteral("9001"));
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Description FROM ZENTServer WHERE ID = 1")).toString(),
             QStringLiteral("Depot Z"));
    // The connection is out of the transaction again.
    connection.execute(QStringLiteral("UPDATE ZENTServer SET Active = 'Q'"));
    // The fixture reads from outside the connection, so it would not see this update if a
    // transaction were still open.
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM ZENTServer WHERE Active = 'Q'")).toInt(), 3);
}

void TestDbLayer::updateNeedsOneTableAndId()
{
    DbConnection connection(QStringLiteral("test"));
    openDb(connection);
    Recordset rs;
    // Reads one table but leaves out ID, so a changed row could not be found again. The second
    // query below has an ID but reads two tables, and is refused as well.
    rs.open(connection, QStringLiteral("SELECT Description, Port FROM ZENTServer"), LockMode::Optimistic);
    rs.setValue(QStringLiteral("Port"), QStringLiteral("1"));
    QVERIFY_THROWS_EXCEPTION(DbError, rs.update());
    rs.open(connection, QStringLiteral("SELECT a.ID, a.Port FROM ZENTServer a, ZENTServer b WHERE a.ID = b.ID"),
            LockMode::Optimistic);
    rs.setValue(QStringLiteral("Port"), QStringLiteral("1"));
    QVERIFY_THROWS_EXCEPTION(DbError, rs.update());
    // Neither refused update may have written port 1 to any row.
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM ZENTServer WHERE Port = '1'")).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestDbLayer)
#include "TestDbLayer.moc"
