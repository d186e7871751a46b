/*
 * Checks the SQLite configuration file that ConfigFileCreator::create writes: its tables and
 * column types, its default rows, and its refusal to replace what is already there. Qt Test runs
 * init() before each test and each data row, so every run starts from a file of its own, opened
 * through ConfigDatabase with a recorder that collects events and log lines. Some tests read
 * through ConfigDatabase or Recordset as a client would, others send plain SQL over the same
 * connection. The tests that compare the file with the source tree find it through
 * ZENTHUB_SOURCE_DIR and are skipped when that is not set.
 */
#include "base/ErrorNumbers.h"
#include "base/NotificationNumbers.h"
#include "base/ProcessCodes.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/dblayer/DbConnection.h"
#include "config/dblayer/Recordset.h"
#include "rules/NoPair2Outcomes.h"
#include "util/ConfigFixture.h"
#include "util/ConfigRecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <memory>

namespace {

struct DeclaredColumn
{
    QString name;
    QString type;
    bool notNull = false;
    bool primaryKey = false;
};

// Given to getStartUp() as the fallback value. Getting it back proves that the key has no row,
// which an empty result could not show, because some keys do have a row with an empty value.
const QString missing = QStringLiteral("<missing>");

struct KeyDefault
{
    const char *key;
    bool check; // read with the positive-number check
    // The marker `missing` for a key without a row, QString() for a row whose value is empty.
    QString expected;
    const char *says; // what its tool tip must name (none for a key a new file leaves out)
};

QStringList names(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *name : list)
        result << QString::fromLatin1(name);
    return result;
}

// Every key the hub reads, with what a new file gives for it.
QList<KeyDefault> keyDefaults()
{
    // Drives both startUpDefaults() and startUpHasExactlyTheseKeys(). A key added to the creator
    // needs an entry here as well, and the fixed count in the second test has to follow.
    return {
        {"WindowWidth", false, QStringLiteral("10332"), "twips"},
        {"WindowHeight", false, QStringLiteral("8304"), "twips"},
        {"HubID", false, missing, ""},
        {"LogName", false, QStringLiteral("default_ZENTHUB.mdb"), "log file"},
        {"LogsDIR", false, QStringLiteral(".\\"), "LOGS folder"},
        {"BackUpPeriod", true, QStringLiteral("24"), "Hours"},
        {"LastBackUp", false, missing, ""},
        {"BackUpTime", false, QStringLiteral("3:01:00 AM"), "Time of day"},
        {"PausePeriod", true, QStringLiteral("30"), "Seconds"},
        {"EditPeriod", true, QStringLiteral("30"), "Seconds"},
        {"NoPair2", true, QStringLiteral("20"), "Seconds"},
        {"NoPairSlots", true, QStringLiteral("1000"), "next start"},
        {"ShellPeriodError", true, QStringLiteral("600"), "Seconds"},
        {"ShellPeriodErrorRate", true, QStringLiteral("600"), "seconds"},
        {"ShellPeriodNotifyRate", true, QStringLiteral("600"), "seconds"},
        {"ShellRateErrorThreshold", true, QStringLiteral("3"), "more than"},
        {"ShellRateNotifyThreshold", true, QStringLiteral("3"), "more than"},
        {"NotifyShellRatePeriod", true, QStringLiteral("600"), "Seconds"},
        {"EC_EmailPeriod", true, QStringLiteral("600"), "Seconds"},
        {"EC_NoEvents", true, QStringLiteral("10"), "Error events"},
        {"EC_ShellPeriod", true, QStringLiteral("600"), "Seconds"},
        {"SQLServerLoc", false, QString(), "SQLite"},
        {"SQLCatalog", false, QStringLiteral("ZENTHub"), "Database"},
        {"SQLEnabled", false, QStringLiteral("False"), "True"},
        {"SQLRetryPeriod", true, QStringLiteral("60"), "Seconds"},
        {"SQLDriver", false, QStringLiteral("SQLServer"), "PostgreSQL"},
        {"EnableEmail", false, QStringLiteral("False"), "True"},
        {"MailServer", false, QStringLiteral("no server details in database"), "SMTP"},
        {"EmailPort", true, QStringLiteral("25"), "port"},
        {"EmailFrom", false, missing, ""},
        {"EmailOut", false, QStringLiteral("no details in database"), "separated by ;"},
        {"CCEmailOut", false, QString(), "copy"},
        {"EmailToName", false, QString(), "To line"},
        {"OutputBindAddress", false, QString(), "127.0.0.1"},
        {"StatusAddress", false, QStringLiteral("127.0.0.1"), "reverse proxy"},
        {"StatusPort", false, QStringLiteral("8470"), "0 switches"},
        {"NotifyShellCmd", false, QString(), "three arguments"},
        {"DGStartUpCol", false, QStringLiteral("Empty"), "Column widths"},
        {"DGServersCol", false, QStringLiteral("Empty"), "Column widths"},
        {"DGOutputsCol", false, QStringLiteral("Empty"), "Column widths"},
        {"FGPairingCol", false, QStringLiteral("Empty"), "Column widths"},
        {"FGServerCol", false, QStringLiteral("Empty"), "Column widths"},
        {"FGOutputCol", false, QStringLiteral("Empty"), "Column widths"},
    };
}

} // namespace

// The `_data` slots fill the rows for the slot of the same name without the suffix, and Qt Test
// pairs them by that name. Renaming one means renaming both.
class TestConfigFileCreator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void tablesAndDeclaredTypes_data();
    void tablesAndDeclaredTypes();
    void fieldMetadataOfTheNewFile();
    void startUpDefaults_data();
    void startUpDefaults();
    void startUpHasExactlyTheseKeys();
    void sqlDriverToolTip();
    void errorCodeRows();
    void notificationRows();
    void processCodeRows();
    void defaultRowsAsBefore_data();
    void defaultRowsAsBefore();
    void everyNumberTheHubRaisesHasItsRow();
    void noEventIsRaisedByABareNumber();
    void descriptionRows_data();
    void descriptionRows();
    void valuesFitTheirColumns();
    void textColumnsCompareWithoutLetterCase();

    void refusesToOverwrite();
    void directoryTarget();
    void failureLeavesNothing();

private:
    // The three helpers query the connection of m_config, so they work only while the
    // configuration database is open.
    QList<DeclaredColumn> declared(const QString &table);
    QStringList texts(const QString &sql);
    QStringList quotedRows(const QString &table);

    // Declared in order of dependence: m_config works on a file in the fixture's directory and
    // reports to the recorder, so it comes last and is destroyed first.
    std::unique_ptr<ConfigFixture> m_files;
    std::unique_ptr<ConfigRecorder> m_recorder;
    std::unique_ptr<ConfigDatabase> m_config;
};

void TestConfigFileCreator::init()
{
    m_files = std::make_unique<ConfigFixture>();
    m_recorder = std::make_unique<ConfigRecorder>();
    QVERIFY(m_files->isValid());
    // Starts with a text so that the isEmpty() check below proves that a successful create()
    // clears the string, not merely that it left it alone.
    QString error = QStringLiteral("unset");
    QVERIFY2(ConfigFileCreator::create(m_files->path(), &error), qPrintable(error));
    QVERIFY(error.isEmpty());
    m_config = std::make_unique<ConfigDatabase>(m_files->directory());
    // Set before opening, so that anything reported while the file is opened is recorded too. The
    // recorder is handed over as a raw pointer and stays owned by the test.
    m_config->setReporters(m_recorder.get(), m_recorder.get());
    QCOMPARE(m_config->openConfigDatabase(), ConfigState::Open);
}

void TestConfigFileCreator::cleanup()
{
    // The database goes first, while the recorder it points to and the fixture that holds its file
    // still exist.
    m_config.reset();
    m_recorder.reset();
    m_files.reset();
}

QList<DeclaredColumn> TestConfigFileCreator::declared(const QString &table)
{
    // An unknown table gives no rows and a failed query returns the same empty list. Callers
    // notice through the column count, or in quotedRows() through a SELECT without columns, which
    // fails.
    QList<DeclaredColumn> columns;
    QSqlQuery query(m_config->connection().database());
    if (!query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return columns;
    // table_info gives cid, name, type, notnull, dflt_value and pk in that order, hence the
    // indexes 1, 2, 3 and 5. The pk value is the column's position within the primary key, counted
    // from 1, so anything but 0 means that it belongs to the key.
    while (query.next())
        columns.append({query.value(1).toString(), query.value(2).toString(), query.value(3).toInt() != 0,
                        query.value(5).toInt() != 0});
    return columns;
}

QStringList TestConfigFileCreator::texts(const QString &sql)
{
    QStringList result;
    QSqlQuery query(m_config->connection().database());
    // The failed statement is returned as if it were a result, so the caller's comparison fails
    // and prints the SQL. Only the first column of a result is read, which is why callers join
    // several values into one expression.
    if (!query.exec(sql))
        return {QStringLiteral("query failed: ") + sql};
    while (query.next())
        result.append(query.value(0).toString());
    return result;
}

void TestConfigFileCreator::tablesAndDeclaredTypes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns"); // name:TYPE, the text columns as VARCHAR
    // Name of the one column that must be declared NOT NULL. For ZENTServer and HubOutput that is
    // Description.
    QTest::addColumn<QString>("notNull");

    const QStringList servers = names({"Description:VARCHAR", "Active:VARCHAR", "Address:VARCHAR", "Port:VARCHAR",
                                 "Store:VARCHAR", "NoPair1:INTEGER", "NoEvents:SMALLINT", "EmailPeriod:SMALLINT",
                                 "ShellPeriod:SMALLINT", "EmailEnabled:VARCHAR", "ShellEnabled:VARCHAR"});
    // The description table has the same column names, but all of them hold text:
    // "NoPair1:INTEGER" is cut at the colon to "NoPair1" and becomes "NoPair1:VARCHAR". The
    // columns of HubOutput are all text already, so its list serves for both tables.
    QStringList serverHelp;
    for (const QString &column : servers)
        serverHelp << column.section(QLatin1Char(':'), 0, 0) + QStringLiteral(":VARCHAR");
    const QStringList outputs = names({"Description:VARCHAR", "Active:VARCHAR", "Port:VARCHAR"});

    QTest::newRow("StartUp") << "StartUp"
                             << names({"Key_Description:VARCHAR", "Key_Data:VARCHAR", "Description:VARCHAR"}) << "";
    QTest::newRow("ZENTServer") << "ZENTServer" << servers << "Description";
    QTest::newRow("ZENTServerDesc") << "ZENTServerDesc" << serverHelp << "";
    QTest::newRow("HubOutput") << "HubOutput" << outputs << "Description";
    QTest::newRow("HubOutputDesc") << "HubOutputDesc" << outputs << "";
    QTest::newRow("ErrorCodes") << "ErrorCodes"
                                << names({"ErrorNumber:SMALLINT", "Function:VARCHAR", "Description:VARCHAR",
                                               "SMTP:VARCHAR", "Shell:VARCHAR", "ShellText:VARCHAR"})
                                << "";
    QTest::newRow("Notifications") << "Notifications"
                                   << names({"ErrorNumber:SMALLINT", "NotifyMessage:VARCHAR",
                                                  "Description:VARCHAR", "ShellText:VARCHAR"})
                                   << "";
    QTest::newRow("ProcessCodes") << "ProcessCodes" << names({"ProcessCode:SMALLINT", "Description:VARCHAR"})
                                  << "";
}

void TestConfigFileCreator::tablesAndDeclaredTypes()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    QFETCH(QString, notNull);
    const QList<DeclaredColumn> actual = declared(table);
    // One more than listed, because each table ends with an ID column that the lists leave out:
    // HubOutput lists 3 and must have 4. The check also keeps at(i) within range in the loop.
    QCOMPARE(actual.size(), columns.size() + 1);
    for (int i = 0; i < columns.size(); ++i) {
        const QString name = columns.at(i).section(QLatin1Char(':'), 0, 0);
        const QString type = columns.at(i).section(QLatin1Char(':'), 1);
        QCOMPARE(actual.at(i).name, name);
        // The lists give no length, so any VARCHAR(n) is accepted here. Whether n is large enough
        // for the default texts is checked in valuesFitTheirColumns().
        if (type == QLatin1String("VARCHAR"))
            QVERIFY2(QRegularExpression(QStringLiteral("^VARCHAR\\(\\d+\\)$")).match(actual.at(i).type).hasMatch(),
                     qPrintable(name + QLatin1Char(' ') + actual.at(i).type));
        else
            QCOMPARE(actual.at(i).type, type);
        QCOMPARE(actual.at(i).notNull, name == notNull);
        QVERIFY(!actual.at(i).primaryKey);
    }
    QCOMPARE(actual.last().name, QStringLiteral("ID"));
    QCOMPARE(actual.last().type, QStringLiteral("INTEGER"));
    QVERIFY(actual.last().primaryKey);
    // One for each data row above, so a table added to the creator fails here until it is listed.
    // An AUTOINCREMENT key would fail too, since SQLite then adds its own sqlite_sequence table to
    // sqlite_master.
    QCOMPARE(texts(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'")),
             QStringList{QStringLiteral("8")});
}

void TestConfigFileCreator::fieldMetadataOfTheNewFile()
{
    Recordset servers;
    servers.open(m_config->connection(), QStringLiteral("SELECT * FROM `ZENTServer` ORDER BY `Description`"),
                 LockMode::ReadOnly);
    // The table has no rows, so the types and the size below must come from the declarations and
    // not from stored values.
    QVERIFY(servers.eof());
    const QList<FieldInfo> fields = servers.fields();
    QCOMPARE(fields.at(servers.fieldIndex(QStringLiteral("NoPair1"))).type, FieldType::Integer);
    QCOMPARE(fields.at(servers.fieldIndex(QStringLiteral("NoEvents"))).type, FieldType::SmallInt);
    QCOMPARE(fields.at(servers.fieldIndex(QStringLiteral("Description"))).type, FieldType::VarWChar);
    QCOMPARE(fields.at(servers.fieldIndex(QStringLiteral("Description"))).definedSize, 50);
    QCOMPARE(fields.last().name, QStringLiteral("ID"));
}

void TestConfigFileCreator::startUpDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("says");
    // The key doubles as the row's tag, so a failure names the key and a single key can be run
    // from the command line.
    for (const KeyDefault &entry : keyDefaults())
        QTest::newRow(entry.key) << QString::fromLatin1(entry.key) << entry.check << entry.expected
                                 << QString::fromLatin1(entry.says);
}

void TestConfigFileCreator::startUpDefaults()
{
    QFETCH(QString, key);
    QFETCH(bool, check);
    QFETCH(QString, expected);
    QFETCH(QString, says);
    // `check` chooses the way the key is read. With `missing` as the fallback, a default that was
    // left out cannot pass for an empty one.
    QCOMPARE(m_config->getStartUp(check, key, missing), expected);
    const QString tip = m_config->getStartUpToolTip(key);
    // A key without a row gets a fixed tool tip. For the others the tip must hold the word from
    // the table, in any letter case, and must not be that fixed text.
    if (expected == missing) {
        QCOMPARE(tip, QStringLiteral("No entry in StartUp table"));
    } else {
        QVERIFY2(tip.contains(says, Qt::CaseInsensitive), qPrintable(tip));
        QVERIFY(!tip.contains(QLatin1String("No entry")));
    }
    // Reading a default, or a key that has no row, must neither raise an event nor write a log
    // line.
    QVERIFY(m_recorder->events.isEmpty());
    QVERIFY(m_recorder->lines.isEmpty());
}

void TestConfigFileCreator::startUpHasExactlyTheseKeys()
{
    // Built from the same table as startUpDefaults(), without the keys marked `missing`. Together
    // the two tests catch a wrong value, a key left out and a key nobody listed.
    QStringList expected;
    for (const KeyDefault &entry : keyDefaults())
        if (entry.expected != missing)
            expected << QString::fromLatin1(entry.key);
    QStringList keys = texts(QStringLiteral("SELECT Key_Description FROM StartUp"));
    // The SELECT has no ORDER BY, so both lists are sorted before they are compared. A key stored
    // twice stays in the list twice and fails the comparison.
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected); // one row per key; our own beyond them: SQLDriver, OutputBindAddress, NoPairSlots,
                              // StatusAddress, StatusPort
    QCOMPARE(keys.size(), 40);
}

void TestConfigFileCreator::sqlDriverToolTip()
{
    // startUpDefaults() looks for one word per tip. This tip has to name all three driver values
    // and the two keys that go with them.
    const QString tip = m_config->getStartUpToolTip(QStringLiteral("SQLDriver"));
    for (const char *word : {"SQLServer", "PostgreSQL", "SQLite", "SQLServerLoc", "SQLCatalog"})
        QVERIFY2(tip.contains(QLatin1String(word)), qPrintable(tip));
}

// Each row as SQLite's quote() writes its values, in ID order: types and texts exactly.
QStringList TestConfigFileCreator::quotedRows(const QString &table)
{
    // Builds one expression per row, such as quote(`ProcessCode`) || ',' || quote(`Description`)
    // and so on up to ID. quote() writes a number bare and a text in quotation marks, so 100 and
    // '100' differ. It also turns NULL into the word NULL, without which a single NULL would make
    // the whole joined row NULL.
    QStringList columns;
    for (const DeclaredColumn &column : declared(table))
        columns.append(QStringLiteral("quote(`%1`)").arg(column.name));
    // Both values go into one arg() call, which fills the two places at once, so nothing in the
    // joined column list can be taken for a placeholder.
    return texts(QStringLiteral("SELECT %1 FROM `%2` ORDER BY ID")
                     .arg(columns.join(QStringLiteral(" || ',' || ")), table));
}

void TestConfigFileCreator::errorCodeRows()
{
    // 42 numbers, with gaps such as 311 and 601. One row found for each, together with the equal
    // total below, means that the table holds exactly these numbers.
    const QList<int> numbers = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 200, 201, 202, 203,
                                204, 205, 206, 207, 300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310,
                                312, 313, 314, 315, 400, 600, 602, 603, 604, 700, 900, 901, 902};
    for (int number : numbers) {
        // The find call selects the row that errorCodeRow() then returns, so the row is fetched
        // anew after each search.
        m_config->findErrorCode(number);
        const Recordset &row = m_config->errorCodeRow();
        QVERIFY2(row.rowCount() == 1, qPrintable(QString::number(number)));
        QVERIFY(!row.value(QStringLiteral("Function")).toString().isEmpty());
        // More than 20 characters asks for a real sentence, not a placeholder word.
        QVERIFY(row.value(QStringLiteral("Description")).toString().size() > 20);
        QCOMPARE(row.value(QStringLiteral("SMTP")).toString(), QStringLiteral("N"));
        QCOMPARE(row.value(QStringLiteral("Shell")).toString(), QStringLiteral("N"));
        // Passes for NULL as well as for an empty text, since a null QString equals an empty one.
        QCOMPARE(row.value(QStringLiteral("ShellText")).toString(), QString());
    }
    QCOMPARE(texts(QStringLiteral("SELECT COUNT(*) FROM ErrorCodes")), QStringList{QString::number(numbers.size())});
    // Each number says something of its own.
    const QStringList descriptions = texts(QStringLiteral("SELECT Function || Description FROM ErrorCodes"));
    // Equal texts fall together in a set, so two numbers sharing both function and description
    // would leave 41 instead of 42.
    QCOMPARE(QSet<QString>(descriptions.begin(), descriptions.end()).size(), numbers.size());
    QVERIFY(m_recorder->events.isEmpty());
}

void TestConfigFileCreator::notificationRows()
{
    // 3 and 6 have no row. As with the error codes, one row for each number plus the total of 8
    // pins down the whole table.
    const QList<int> numbers = {1, 2, 4, 5, 7, 8, 9, 10};
    for (int number : numbers) {
        m_config->findNotification(number);
        const Recordset &row = m_config->notificationRow();
        QVERIFY2(row.rowCount() == 1, qPrintable(QString::number(number)));
        QVERIFY(!row.value(QStringLiteral("NotifyMessage")).toString().isEmpty());
        QVERIFY(row.value(QStringLiteral("Description")).toString().size() > 20);
        // Unlike the error codes, whose ShellText starts empty, each notification comes with a
        // text here.
        QVERIFY(!row.value(QStringLiteral("ShellText")).toString().isEmpty());
    }
    QCOMPARE(texts(QStringLiteral("SELECT COUNT(*) FROM Notifications")), QStringList{QStringLiteral("8")});
    const QStringList descriptions = texts(QStringLiteral("SELECT Description FROM Notifications"));
    QCOMPARE(QSet<QString>(descriptions.begin(), descriptions.end()).size(), numbers.size());
}

void TestConfigFileCreator::processCodeRows()
{
    // The codes with a row are 1 to 10 and the 20 multiples of 16 from 16 to 320, 30 in all. A sum
    // of the two groups, such as 17 = 16 + 1 or 84 = 80 + 4, has no row of its own, and neither
    // has 336 = 21 * 16, which lies past the last multiple.
    QList<int> codes;
    for (int code = 1; code <= 10; ++code)
        codes << code;
    for (int code = 16; code <= 320; code += 16)
        codes << code;
    QSet<QString> seen;
    for (int code : codes) {
        const QString description = m_config->getProcessCodeDescription(code);
        // "BAD" is the answer for a code without a row, as the last loop of this test shows, so it
        // must not appear here.
        QVERIFY2(description != QLatin1String("BAD") && description.size() > 10, qPrintable(QString::number(code)));
        seen.insert(description);
    }
    QCOMPARE(seen.size(), codes.size());
    // Each part is its own row: no combined codes, nothing past the NoPair2 outcomes.
    for (int code : {11, 15, 17, 84, 117, 336, 496})
        QCOMPARE(m_config->getProcessCodeDescription(code), QStringLiteral("BAD"));
    // Asking for an unknown code is answered with "BAD" alone and raises no event.
    QVERIFY(m_recorder->events.isEmpty());
}

void TestConfigFileCreator::defaultRowsAsBefore_data()
{
    // The names serve both as SQL table names and as section names in the data file, so they must
    // be spelled the same in both.
    QTest::addColumn<QString>("table");
    for (const char *table : {"ErrorCodes", "Notifications", "ProcessCodes"})
        QTest::newRow(table) << QString::fromLatin1(table);
}

// The rows of a file made before the numbers had names (sqlite3 with the same
// quote() query), so that a new file is as it always was.
void TestConfigFileCreator::defaultRowsAsBefore()
{
    QFETCH(QString, table);
    const QString top = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    if (top.isEmpty())
        QSKIP("ZENTHUB_SOURCE_DIR is not set (ctest sets it)");
    QFile file(top + QStringLiteral("/tests/config/data/default-rows.txt"));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
    // The file holds a "[table]" line followed by that table's rows, one per line: "[ErrorCodes]"
    // has 12 characters, and mid(1, 10) leaves the name. In these tables the first column is a
    // number, so a row cannot start with a bracket. A default text with a line break in it would
    // be split here and no longer match.
    QStringList expected;
    QString section;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('[')))
            section = line.mid(1, line.size() - 2);
        else if (section == table)
            expected.append(line);
    }
    // Reports a section that is absent or misspelled before the rows are compared.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(quotedRows(table), expected);
}

namespace {

// The names of `space` (ErrorNumber::RulePass) the hub's sources use outside
// the headers that define them.
QSet<QString> namesUsedInSources(const QString &space)
{
    QSet<QString> names;
    // Only names starting with a capital letter count, so a call such as ErrorNumber::defaultRowOf
    // is passed over. Comments in the sources are searched too, so a name mentioned there counts
    // as used.
    const QRegularExpression use(QStringLiteral("\\b%1::([A-Z]\\w*)").arg(space));
    QDirIterator it(qEnvironmentVariable("ZENTHUB_SOURCE_DIR") + QStringLiteral("/src"),
                    {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Skips files that lie directly in a directory called "base", wherever it is below src.
        // Files in a subdirectory of it are still read.
        if (QFileInfo(file).dir().dirName() == QLatin1String("base"))
            continue;
        // Returns the problem in place of a name. No default row is called that, so the caller's
        // comparison fails and shows which file it was.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {QStringLiteral("unreadable ") + file.fileName()};
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch &match : use.globalMatch(text))
            names.insert(match.captured(1));
    }
    // The types of the header, not numbers.
    for (const char *type : {"Number", "Code", "DefaultRow", "DefaultRows"})
        names.remove(QString::fromLatin1(type));
    return names;
}

// A template because each header has its own row type. All it needs is a range whose rows have a
// `name` in Latin-1 characters.
template <typename Rows> QSet<QString> rowNames(const Rows &rows)
{
    QSet<QString> names;
    for (const auto &row : rows)
        names.insert(QString::fromLatin1(row.name));
    return names;
}

}

// Every error event, notification and process code the hub can give finds its
// row in a new file, by the name it is raised with.
void TestConfigFileCreator::everyNumberTheHubRaisesHasItsRow()
{
    // Has to come before the scan: with the variable unset, the path would become "/src" at the
    // root of the file system.
    if (qEnvironmentVariable("ZENTHUB_SOURCE_DIR").isEmpty())
        QSKIP("ZENTHUB_SOURCE_DIR is not set (ctest sets it)");
    const QSet<QString> errorNames = namesUsedInSources(QStringLiteral("ErrorNumber"));
    // Shows that the scan works. If the path or the pattern were wrong, the set would be empty,
    // and the difference below would be empty too and pass.
    QVERIFY(errorNames.contains(QStringLiteral("RulePass")));
    // The difference keeps the names that are used but have no default row. It works in one
    // direction only: a row whose name is not used in the sources is accepted.
    QCOMPARE(errorNames - rowNames(ErrorNumber::DefaultRows), QSet<QString>());
    QSet<QString> notificationNames = namesUsedInSources(QStringLiteral("NotificationNumber"));
    // None stands for "no notification", as the loop over the outcomes below treats it, so it has
    // no row to find.
    notificationNames.remove(QStringLiteral("None"));
    QCOMPARE(notificationNames - rowNames(NotificationNumber::DefaultRows), QSet<QString>());
    QCOMPARE(namesUsedInSources(QStringLiteral("ProcessCode")) - rowNames(ProcessCode::DefaultRows), QSet<QString>());

    for (const ErrorNumber::DefaultRow &row : ErrorNumber::DefaultRows) {
        // Compares the header's table with the written file, so a row that create() left out or
        // stored with another function fails under its name.
        const std::optional<ConfigRow> found = m_config->errorCode(row.number);
        QVERIFY2(found, row.name);
        QCOMPARE(found->value(QStringLiteral("Function")).toString(), QString::fromLatin1(row.function));
    }
    // From here on the check goes by number: the constants named here, and then whatever the
    // NoPair2 outcome table can give.
    QList<int> notifications = {NotificationNumber::MultipleSites};
    QList<int> codes = {ProcessCode::TNotForwarded, ProcessCode::CNotPaired, ProcessCode::CPairedWithR,
                        ProcessCode::CPairedForwarded, ProcessCode::RNotForwarded, ProcessCode::OtherSource,
                        ProcessCode::OtherSourceAlone};
    for (const NoPair2::Outcome &outcome : NoPair2::Outcomes) {
        codes.append(outcome.code);
        if (outcome.notification != NotificationNumber::None)
            notifications.append(outcome.notification);
    }
    for (int number : std::as_const(notifications)) {
        // The number must be known in both places, as a row of the new file and in the default
        // rows of the header.
        QVERIFY2(m_config->notification(number), qPrintable(QString::number(number)));
        QVERIFY(NotificationNumber::defaultRowOf(number));
    }
    for (int code : std::as_const(codes)) {
        QVERIFY2(m_config->getProcessCodeDescription(code) != QLatin1String("BAD"), qPrintable(QString::number(code)));
        QVERIFY(ProcessCode::defaultRowOf(code));
    }
    QVERIFY(m_recorder->events.isEmpty());
}

// An event is raised by its name: no raise site in src/ passes a number.
void TestConfigFileCreator::noEventIsRaisedByABareNumber()
{
    const QString top = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    if (top.isEmpty())
        QSKIP("ZENTHUB_SOURCE_DIR is not set (ctest sets it)");
    // Matches digits given as the second argument of createError or guarded, as the first of
    // raise, or as a later argument of findIn, when a comma or closing bracket follows: raise(101)
    // is found, raise(ErrorNumber::RulePass) is not. A new function that takes an event number has
    // to be added to the alternatives.
    const QRegularExpression bare(QStringLiteral(
        "(createError\\([^,;]*,\\s*|guarded\\([^,;]*,\\s*|\\braise\\(\\s*|findIn\\([^;]*,\\s*)\\d+\\s*[,)]"));
    QStringList found;
    QDirIterator it(top + QStringLiteral("/src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Lines that are only a comment may show a number. The index starts at 0, so i + 1 gives
        // the line number an editor shows.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (!lines.at(i).trimmed().startsWith(QLatin1String("//")) && bare.match(lines.at(i)).hasMatch())
                found.append(QStringLiteral("%1:%2: %3").arg(file.fileName()).arg(i + 1).arg(lines.at(i).trimmed()));
    }
    // All places are collected first, so one run lists every one of them.
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
}

void TestConfigFileCreator::descriptionRows_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("help");
    QTest::newRow("servers") << "ZENTServer" << "ZENTServerDesc";
    QTest::newRow("outputs") << "HubOutput" << "HubOutputDesc";
}

void TestConfigFileCreator::descriptionRows()
{
    QFETCH(QString, table);
    QFETCH(QString, help);
    Recordset data;
    data.open(m_config->connection(), QStringLiteral("SELECT * FROM `%1`").arg(table), LockMode::ReadOnly);
    // Hides the member function texts() for the rest of this test.
    Recordset texts;
    texts.open(m_config->connection(), QStringLiteral("SELECT * FROM `%1`").arg(help), LockMode::ReadOnly);
    // One row holds all the help texts, one per column, so it must be the only one.
    QCOMPARE(texts.rowCount(), 1);
    QCOMPARE(texts.fields().size(), data.fields().size());
    // Column c of a table is explained by column c of its description table.
    for (int c = 0; c < data.fields().size(); ++c) {
        QCOMPARE(texts.fields().at(c).name, data.fields().at(c).name);
        // ID is the row's own key in the description table and holds no help text.
        if (data.fields().at(c).name != QLatin1String("ID"))
            QVERIFY2(texts.valueAt(0, c).toString().size() > 20, qPrintable(data.fields().at(c).name));
    }
}

void TestConfigFileCreator::valuesFitTheirColumns()
{
    // Each table listed must have rows, so ZENTServer, which starts empty, is not among them.
    for (const char *table : {"StartUp", "ZENTServerDesc", "HubOutputDesc", "ErrorCodes", "Notifications",
                              "ProcessCodes"}) {
        Recordset rs;
        rs.open(m_config->connection(), QStringLiteral("SELECT * FROM `%1`").arg(QLatin1String(table)),
                LockMode::ReadOnly);
        QVERIFY(rs.rowCount() > 0);
        for (int r = 0; r < rs.rowCount(); ++r)
            for (int c = 0; c < rs.fields().size(); ++c) {
                const FieldInfo field = rs.fields().at(c);
                // Numeric columns have no length in characters to compare with.
                if (!FieldType::isCharacter(field.type))
                    continue;
                const QString value = rs.valueAt(r, c).toString();
                // SQLite does not enforce the length in VARCHAR(n) and stores a longer text whole,
                // so only this check finds a default that is too long. With a size of 50, a text
                // of 50 characters passes and one of 51 fails. The value is filled into the
                // message last, because a sequence like %1 inside it would otherwise be replaced
                // by a later arg().
                QVERIFY2(value.size() <= field.definedSize,
                         qPrintable(QStringLiteral("%1.%2 row %3 has %4 characters for %5: %6")
                                        .arg(QLatin1String(table), field.name)
                                        .arg(r)
                                        .arg(value.size())
                                        .arg(field.definedSize)
                                        .arg(value)));
            }
    }
}

// The file's own text columns compare without regard to letter case, so that
// tools of the installation's own see the file as the hub does.
void TestConfigFileCreator::textColumnsCompareWithoutLetterCase()
{
    // SQLite compares text by its exact bytes unless the column is declared otherwise. The key is
    // stored as EditPeriod, so finding it in capitals depends on the column's own collation. Plain
    // SQL is used so that no code of ConfigDatabase can even out the letter case.
    QCOMPARE(texts(QStringLiteral("SELECT Key_Data FROM StartUp WHERE Key_Description = 'EDITPERIOD'")),
             QStringList{QStringLiteral("30")});
    // errorCodeRows() shows that SMTP is "N" in each row, so the search for "n" must count all of
    // them.
    QCOMPARE(texts(QStringLiteral("SELECT COUNT(*) FROM ErrorCodes WHERE SMTP = 'n'")),
             texts(QStringLiteral("SELECT COUNT(*) FROM ErrorCodes")));
}

void TestConfigFileCreator::refusesToOverwrite()
{
    // Closed first, so that no open connection is using the file while its content is replaced.
    m_config->closeConfigDatabase();
    QVERIFY(m_files->writeBytes(QByteArray("not to be touched")));
    QString error;
    QVERIFY(!ConfigFileCreator::create(m_files->path(), &error));
    QVERIFY2(error.contains(QLatin1String("already exists")), qPrintable(error));
    QCOMPARE(m_files->bytes(), QByteArray("not to be touched"));
    // Hidden files are listed too, so a temporary file left behind by the refused attempt would
    // show up under any name.
    QCOMPARE(QDir(m_files->directory()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zenthubsys.mdb")});
}

void TestConfigFileCreator::directoryTarget()
{
    // When the target is a directory, create() puts the file into it under its fixed name, the
    // same one ConfigDatabase looks for when it is given that directory.
    const QString sub = m_files->path(QStringLiteral("site"));
    QVERIFY(QDir().mkdir(sub));
    QString error;
    QVERIFY2(ConfigFileCreator::create(sub, &error), qPrintable(error));
    QVERIFY(QFile::exists(QDir(sub).filePath(QStringLiteral("zenthubsys.mdb"))));
    // Nothing beside it: the temporary name and the journal are gone.
    QCOMPARE(QDir(sub).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("zenthubsys.mdb")});
    // The refusal must also work when only the directory is named and the existing file is found
    // inside it.
    QVERIFY(!ConfigFileCreator::create(sub, &error));
    QVERIFY(error.contains(QLatin1String("already exists")));
    ConfigDatabase other(sub);
    QCOMPARE(other.openConfigDatabase(), ConfigState::Open);
    // The fallback is QString(), so "20" can only have come from the file just created.
    QCOMPARE(other.getStartUp(true, QStringLiteral("NoPair2"), QString()), QStringLiteral("20"));
}

void TestConfigFileCreator::failureLeavesNothing()
{
    QString error;
    // create() does not make the directories on the way to its target; it fails and says that they
    // do not exist.
    const QString nowhere = m_files->path(QStringLiteral("no/such/dir/zenthubsys.mdb"));
    QVERIFY(!ConfigFileCreator::create(nowhere, &error));
    QVERIFY2(error.contains(QLatin1String("does not exist")), qPrintable(error));
    QVERIFY(!QFile::exists(nowhere));
    // A dangling link is not replaced either.
    const QString link = m_files->path(QStringLiteral("linked.mdb"));
    // The link points to a file that is not there. QFile::exists() follows links and would report
    // false for it, so a check by that call alone would take the name as free. Had create()
    // written through the link, gone.mdb would exist afterwards.
    QVERIFY(QFile::link(m_files->path(QStringLiteral("gone.mdb")), link));
    QVERIFY(!ConfigFileCreator::create(link, &error));
    QVERIFY(!QFile::exists(m_files->path(QStringLiteral("gone.mdb"))));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigFileCreator)
#include "TestConfigFileCreator.moc"
