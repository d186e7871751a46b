/*
 * Exercises ConfigDatabase against real SQLite files: reading and writing StartUp values, the
 * lookup tables, the rows kept in memory, failures, and opening. Qt Test runs init() and cleanup()
 * around every data row, so a row starts with its own fixture, recorder and unopened
 * ConfigDatabase. Tests usually call open(), change the file through the fixture rather than
 * through the class under test, call ConfigDatabase, and then compare both its result and what the
 * recorder collected. The recorder holds two separate things, logged lines and numbered events,
 * and it accumulates them until it is cleared. The ConfigDatabase works with a raw pointer to the
 * recorder, so it has to be destroyed first.
 */
#include "config/ConfigDatabase.h"
#include "config/dblayer/DbError.h"
#include "util/ConfigFixture.h"
#include "util/ConfigRecorder.h"

#include <QDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Marker for the "stored" columns meaning that no row is inserted at all. It is needed because a
// null QVariant already stands for a row whose Key_Data is null, and the two cases have different
// expected results.
const QString absent = QStringLiteral("<absent>");

// An operation under test: its text for reads, nothing for the others.
using Operation = std::function<std::optional<QString>(ConfigDatabase &)>;
using LookupRow = std::function<const Recordset *(ConfigDatabase &)>;

// Builds the 2048 bytes of a file that must be recognised as Jet: 4 leading bytes, the 15
// characters of the name, then 2029 filler bytes. The filler length is computed from the current
// size, so a change to the leading part keeps the total.
QByteArray jetHeader()
{
    // The explicit length is required: the literal starts with a zero byte, and without the 4 the
    // constructor would stop there and give an empty array.
    QByteArray data("\x00\x01\x00\x00", 4);
    data += "Standard Jet DB";
    data += QByteArray(2048 - data.size(), '\x5a');
    return data;
}

} // namespace

// Lets the two std::function types travel through addColumn() and QFETCH, which carry values by
// metatype. The macro has to stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(LookupRow)

class TestConfigDatabase : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test before and after each data row, not once per test function, so no row sees
    // the file or the recorded lines of another.
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending. Qt
    // Test pairs them by name, so both must be renamed together.
    void getStartUp_data();
    void getStartUp();
    void startUpNumbers_data();
    void startUpNumbers();
    void startUpNumbersWithoutCheck_data();
    void startUpNumbersWithoutCheck();
    void keysMatchWithoutLetterCase_data();
    void keysMatchWithoutLetterCase();
    void setStartUpStoresExactly_data();
    void setStartUpStoresExactly();
    void toolTips_data();
    void toolTips();
    void processCodeDescription();
    void lookupRows();
    void rowsFromMemory();
    void memoryTableFailures_data();
    void memoryTableFailures();

    // The tests from here on cover a closed connection, failing statements and files that cannot
    // be opened.
    void closedConnectionDoesNothing();
    void failuresRaiseTheirEvents_data();
    void failuresRaiseTheirEvents();
    void setStartUpRefusedKeepsTheTable();

    void openFailsAndLeavesTheFile_data();
    void openFailsAndLeavesTheFile();
    void reopens();

private:
    // Kept out of the slots section, as Qt Test would otherwise run it as a test of its own.
    void open();

    // The order matters: members are destroyed from the last to the first, so the ConfigDatabase
    // goes before the recorder it reports to and before the directory holding its file.
    std::unique_ptr<ConfigFixture> m_files;
    std::unique_ptr<ConfigRecorder> m_recorder;
    std::unique_ptr<ConfigDatabase> m_config;
};

// Prepares the objects but neither creates tables nor opens the file. Tests of the opening itself,
// and those that need a special StartUp table, rely on this to arrange the file first.
void TestConfigDatabase::init()
{
    m_files = std::make_unique<ConfigFixture>();
    m_recorder = std::make_unique<ConfigRecorder>();
    QVERIFY(m_files->isValid());
    m_config = std::make_unique<ConfigDatabase>(m_files->directory());
    // One recorder serves as both reporters, so its lines and its events together show everything
    // that was reported.
    m_config->setReporters(m_recorder.get(), m_recorder.get());
}

// Frees in the reverse order of init(): the ConfigDatabase may still use the recorder and the file
// while it is being destroyed.
void TestConfigDatabase::cleanup()
{
    m_config.reset();
    m_recorder.reset();
    m_files.reset();
}

// The usual start of a test: creates the lookup tables, opens the file and checks that opening
// raised no event. The tables have to exist first, because a file without a StartUp table is
// refused, as openFailsAndLeavesTheFile() shows.
void TestConfigDatabase::open()
{
    QVERIFY2(m_files->createLookupTables(), qPrintable(m_files->lastError()));
    QCOMPARE(m_config->openConfigDatabase(), ConfigState::Open);
    QVERIFY(m_config->isOpen());
    QVERIFY(m_recorder->events.isEmpty());
}

// The default passed in is 30 throughout, so an expected "30" means that the stored text was
// refused or that there was no row. With the check on, an accepted text comes back exactly as
// stored, not as a reformatted number.
void TestConfigDatabase::getStartUp_data()
{
    QTest::addColumn<QVariant>("stored"); // absent: no row; null QVariant: a null Key_Data
    QTest::addColumn<bool>("check");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("logged"); // "", "numeric" or "positive"

    QTest::newRow("abc, check on") << QVariant(QStringLiteral("abc")) << true << "30" << "numeric";
    // With the check off the same text is returned unchanged and nothing is logged.
    QTest::newRow("abc, check off") << QVariant(QStringLiteral("abc")) << false << "abc" << "";
    QTest::newRow("0") << QVariant(QStringLiteral("0")) << true << "30" << "positive";
    QTest::newRow("-5") << QVariant(QStringLiteral("-5")) << true << "30" << "positive";
    // Minus zero counts as zero: it is a number, so the line logged is the one about positive
    // values and not the numeric one.
    QTest::newRow("-0.0") << QVariant(QStringLiteral("-0.0")) << true << "30" << "positive";
    // Blanks around a number are tolerated by the check, yet they stay in the returned text.
    QTest::newRow("blanks around 7") << QVariant(QStringLiteral(" 7 ")) << true << " 7 " << "";
    QTest::newRow("2.5") << QVariant(QStringLiteral("2.5")) << true << "2.5" << "";
    // The check asks for more than zero, not for at least 1, so 0.5 passes.
    QTest::newRow("0.5") << QVariant(QStringLiteral("0.5")) << true << "0.5" << "";
    QTest::newRow(".5") << QVariant(QStringLiteral(".5")) << true << ".5" << "";
    QTest::newRow("+3") << QVariant(QStringLiteral("+3")) << true << "+3" << "";
    QTest::newRow("600") << QVariant(QStringLiteral("600")) << true << "600" << "";
    // Exponent and hexadecimal forms are refused as not numeric although common number parsers
    // accept them. A parser swapped in behind the check must keep refusing both.
    QTest::newRow("exponent") << QVariant(QStringLiteral("1e3")) << true << "30" << "numeric";
    QTest::newRow("hex") << QVariant(QStringLiteral("0x10")) << true << "30" << "numeric";
    QTest::newRow("two numbers") << QVariant(QStringLiteral("1 2")) << true << "30" << "numeric";
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << true << "30" << "numeric";
    // A null Key_Data is not the same as a missing row: neither logs a line, but only the missing
    // row yields the default.
    QTest::newRow("null, check on") << QVariant() << true << "" << "";
    QTest::newRow("null, check off") << QVariant() << false << "" << "";
    QTest::newRow("absent, check on") << QVariant(absent) << true << "30" << "";
    QTest::newRow("absent, check off") << QVariant(absent) << false << "30" << "";
}

// Stores one value under a key, reads it back as text and compares the result, the logged lines
// and the table afterwards.
void TestConfigDatabase::getStartUp()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, check);
    QFETCH(QString, expected);
    QFETCH(QString, logged);
    open();
    const QString key = QStringLiteral("PausePeriod");
    if (stored != QVariant(absent))
        QVERIFY(m_files->addStartUp(key, stored));

    QCOMPARE(m_config->getStartUp(check, key, QStringLiteral("30")), expected);

    // The expected lines are compared as a whole list. With none expected the list stays empty, so
    // the comparison also proves that nothing was logged.
    QStringList lines;
    if (logged == QLatin1String("numeric"))
        lines << QStringLiteral("GetStartUp parameter bad: This is a numeric field. Field [PausePeriod] is not a "
                                "numeric value. Reverting back to default value of 30");
    if (logged == QLatin1String("positive"))
        lines << QStringLiteral("GetStartUp parameter bad: This is a positive numeric field. Field [PausePeriod] is "
                                "not a positive numeric value (twit). Reverting back to default value of 30");
    QCOMPARE(m_recorder->lines, lines);
    QVERIFY(m_recorder->events.isEmpty());
    // A read never changes the table: a rejected value stays, a missing row stays missing.
    const QVariant count = m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM StartUp"));
    // Catches a read that would insert the default for a missing key (count 1 instead of 0) or
    // remove a refused row (count 0 instead of 1).
    QCOMPARE(count.toInt(), stored == QVariant(absent) ? 0 : 1);
    if (stored != QVariant(absent) && !stored.isNull())
        QCOMPARE(m_files->scalar(QStringLiteral("SELECT Key_Data FROM StartUp")).toString(), stored.toString());
}

namespace {

// Expected log line for a text that is not a number. The typed readers log the same wording when a
// number passes the check but is out of range. getStartUp() above spells the text out itself, so a
// change of wording has to be made in both places.
QString numericLine(const QString &key, const QString &fallback)
{
    return QStringLiteral("GetStartUp parameter bad: This is a numeric field. Field [") + key
           + QStringLiteral("] is not a numeric value. Reverting back to default value of ") + fallback;
}

// Expected log line for a number that is zero or negative. The fallback is the default as text,
// here "30" for the number 30 given to the typed readers.
QString positiveLine(const QString &key, const QString &fallback)
{
    return QStringLiteral("GetStartUp parameter bad: This is a positive numeric field. Field [") + key
           + QStringLiteral("] is not a positive numeric value (twit). Reverting back to default value of ")
           + fallback;
}

} // namespace

// Each stored text read by all three typed readers with the check on (default 30).
// checkLine is what the check itself logs; a value that passes it but does not fit
// the reader's type logs the numeric-field line once more for that reader.
void TestConfigDatabase::startUpNumbers_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("checkLine"); // "", "numeric" or "positive"
    QTest::addColumn<qint32>("asLong");     // 30 with longRange: out of range
    QTest::addColumn<bool>("longRange");
    QTest::addColumn<qint16>("asShort");
    QTest::addColumn<bool>("shortRange");
    QTest::addColumn<double>("asNumber");

    // The typed parameters give each cell the exact type of its column. Qt Test refuses a cell of
    // another type, and a bare 2 streamed into the qint16 column would be an int.
    auto row = [](const char *name, const QVariant &stored, const char *line, qint32 l, bool lr, qint16 s, bool sr,
                  double n) {
        QTest::newRow(name) << stored << QString::fromLatin1(line) << l << lr << s << sr << n;
    };
    // A value halfway between two whole numbers goes to the even one: 2.5 becomes 2 and 3.5
    // becomes 4. The double reader returns the fraction untouched.
    row("2.5 to even 2", QStringLiteral("2.5"), "", 2, false, 2, false, 2.5);
    row("3.5 to even 4", QStringLiteral("3.5"), "", 4, false, 4, false, 3.5);
    // The positive check looks at the number before rounding. 0.5 is above zero and passes, so the
    // whole-number readers return 0 without a line.
    row("0.5 passes, rounds to 0", QStringLiteral("0.5"), "", 0, false, 0, false, 0.5);
    row("2.6 rounds up", QStringLiteral("2.6"), "", 3, false, 3, false, 2.6);
    row("blanks around", QStringLiteral(" 7 "), "", 7, false, 7, false, 7);
    row("32767", QStringLiteral("32767"), "", 32767, false, 32767, false, 32767);
    // Rounding comes before the range test: 32767.5 lies halfway, goes to the even 32768, and that
    // is one more than 16 bits can hold. The short reader therefore gives 30 with a line, while
    // the long reader gives 32768.
    row("32767.5 rounds out of 16 bits", QStringLiteral("32767.5"), "", 32768, false, 30, true, 32767.5);
    row("32768", QStringLiteral("32768"), "", 32768, false, 30, true, 32768);
    row("2147483647", QStringLiteral("2147483647"), "", 2147483647, false, 30, true, 2147483647.0);
    // One above the largest 32-bit value: both whole-number readers fall back to 30, and only the
    // double reader still returns the number.
    row("2147483648", QStringLiteral("2147483648"), "", 30, true, 30, true, 2147483648.0);
    row("huge", QStringLiteral("99999999999999999999999"), "", 30, true, 30, true, 1e23);
    // The range flags stay false here although 30 comes back: the check has already logged its own
    // line, and no second one may follow.
    row("abc", QStringLiteral("abc"), "numeric", 30, false, 30, false, 30);
    row("0", QStringLiteral("0"), "positive", 30, false, 30, false, 30);
    row("-5", QStringLiteral("-5"), "positive", 30, false, 30, false, 30);
    // A null gives the typed readers their default, unlike getStartUp(), which does not return the
    // default for a null.
    row("null", QVariant(), "", 30, false, 30, false, 30);
    row("absent", QVariant(absent), "", 30, false, 30, false, 30);
}

// Puts one stored text through the typed readers in turn. The recorder is cleared between the
// calls, because otherwise the lines of one reader would be counted against the next.
void TestConfigDatabase::startUpNumbers()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, checkLine);
    QFETCH(qint32, asLong);
    QFETCH(bool, longRange);
    QFETCH(qint16, asShort);
    QFETCH(bool, shortRange);
    QFETCH(double, asNumber);
    open();
    const QString key = QStringLiteral("EC_NoEvents");
    if (stored != QVariant(absent))
        QVERIFY(m_files->addStartUp(key, stored));
    const QString fallback = QStringLiteral("30");
    QStringList checkLines;
    if (checkLine == QLatin1String("numeric"))
        checkLines << numericLine(key, fallback);
    if (checkLine == QLatin1String("positive"))
        checkLines << positiveLine(key, fallback);

    QCOMPARE(m_config->getStartUpLong(key, 30), asLong);
    // In the rows with a range flag the check itself passes, so the one numeric line is the entire
    // expectation and replaces an empty checkLines.
    QCOMPARE(m_recorder->lines, longRange ? QStringList{numericLine(key, fallback)} : checkLines);
    m_recorder->clear();
    // Shares the expected value of the long reader. Only the value is compared here; the lines are
    // cleared before the short reader runs.
    QCOMPARE(m_config->getStartUpSeconds(key, 30), asLong);
    m_recorder->clear();
    QCOMPARE(m_config->getStartUpShort(key, 30), asShort);
    QCOMPARE(m_recorder->lines, shortRange ? QStringList{numericLine(key, fallback)} : checkLines);
    m_recorder->clear();
    QCOMPARE(m_config->getStartUpNumber(key, 30), asNumber);
    // No range flag applies to the double reader, so it may log what the check logs and nothing
    // more, even for 2147483648.
    QCOMPARE(m_recorder->lines, checkLines);
    QVERIFY(m_recorder->events.isEmpty());
    // The stored text must survive also when the readers returned the default in its place.
    if (stored != QVariant(absent) && !stored.isNull())
        QCOMPARE(m_files->scalar(QStringLiteral("SELECT Key_Data FROM StartUp")).toString(), stored.toString());
}

// Without the check (the window sizes): the number as stored and rounded, any sign;
// what is not a number or does not fit gives the default without a line.
void TestConfigDatabase::startUpNumbersWithoutCheck_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<qint32>("asLong");
    QTest::addColumn<qint16>("asShort");

    QTest::newRow("8304") << "8304" << 8304 << qint16(8304);
    // Negative numbers and zero come back as they are, since without the check nothing demands a
    // positive value.
    QTest::newRow("-5") << "-5" << -5 << qint16(-5);
    QTest::newRow("0") << "0" << 0 << qint16(0);
    // Rounding works as in the checked readers: 12.5 is halfway and goes to the even 12.
    QTest::newRow("12.5") << "12.5" << 12 << qint16(12);
    QTest::newRow("abc") << "abc" << 30 << qint16(30);
    // The two readers part here: 40000 fits into 32 bits but exceeds 32767, so only the short
    // reader gives the default.
    QTest::newRow("40000") << "40000" << 40000 << qint16(30);
    // One below the smallest 32-bit value, so both readers give the default.
    QTest::newRow("-2147483649") << "-2147483649" << 30 << qint16(30);
}

// Reads one stored number with NumberCheck::None. No line is allowed at the end, not even for a
// value out of range, which the checked readers would log.
void TestConfigDatabase::startUpNumbersWithoutCheck()
{
    QFETCH(QString, stored);
    QFETCH(qint32, asLong);
    QFETCH(qint16, asShort);
    open();
    QVERIFY(m_files->addStartUp(QStringLiteral("WindowWidth"), stored));
    QCOMPARE(m_config->getStartUpLong(QStringLiteral("WindowWidth"), 30, ConfigDatabase::NumberCheck::None), asLong);
    QCOMPARE(m_config->getStartUpShort(QStringLiteral("WindowWidth"), 30, ConfigDatabase::NumberCheck::None), asShort);
    QVERIFY(m_recorder->lines.isEmpty());
}

// Two spellings, each against two kinds of StartUp table, make four rows. The tests ask for
// "EditPeriod", so neither spelling equals the key letter for letter.
void TestConfigDatabase::keysMatchWithoutLetterCase_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("madeBefore");
    for (const char *key : {"editperiod", "EDITPERIOD"}) {
        QTest::newRow(key) << QString::fromLatin1(key) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, file made before").arg(QLatin1String(key))))
            << QString::fromLatin1(key) << true;
    }
}

// The file's own collation (or none, in files made before it) decides nothing.
void TestConfigDatabase::keysMatchWithoutLetterCase()
{
    QFETCH(QString, stored);
    QFETCH(bool, madeBefore);
    // open() is not used here because it would open the file before the StartUp table could be
    // replaced.
    QVERIFY2(m_files->createLookupTables(), qPrintable(m_files->lastError()));
    // Replaces the fixture's StartUp table by one whose text columns compare without letter case.
    // The "made before" rows keep the table as the fixture creates it.
    if (!madeBefore) {
        QVERIFY(m_files->exec(QStringLiteral("DROP TABLE StartUp")));
        QVERIFY(m_files->exec(QStringLiteral("CREATE TABLE StartUp (Key_Description VARCHAR(50) COLLATE NOCASE, "
                                             "Key_Data VARCHAR(255) COLLATE NOCASE, Description VARCHAR(255) "
                                             "COLLATE NOCASE, ID INTEGER PRIMARY KEY)")));
    }
    QVERIFY(m_files->addStartUp(stored, QStringLiteral("45"), QStringLiteral("How long a grid stays open")));
    QCOMPARE(m_config->openConfigDatabase(), ConfigState::Open);

    const QString key = QStringLiteral("EditPeriod");
    QCOMPARE(m_config->getStartUp(true, key, QStringLiteral("30")), QStringLiteral("45"));
    QCOMPARE(m_config->getStartUpSeconds(key, 30), 45);
    QCOMPARE(m_config->getStartUpToolTip(key), QStringLiteral("How long a grid stays open"));
    // Writing has to find the row under its other spelling too. If it compared exactly, it would
    // insert a second row and the count below would be 2.
    m_config->setStartUp(key, QStringLiteral("50"));
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM StartUp")).toInt(), 1);
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Key_Data FROM StartUp")).toString(), QStringLiteral("50"));
    QVERIFY(m_recorder->events.isEmpty());
}

// Covers both ways of writing, changing an existing row and adding a new one, with texts that
// would alter an SQL statement if they were pasted into it.
void TestConfigDatabase::setStartUpStoresExactly_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("value");

    QTest::newRow("existing row, apostrophe") << true << QStringLiteral("O'Brien");
    QTest::newRow("absent row, apostrophe") << false << QStringLiteral("O'Brien");
    // The apostrophe would end a text literal and the rest would run as a statement of its own.
    // The whole text has to arrive in the table as data instead.
    QTest::newRow("absent row, quotes and statement")
        << false << QStringLiteral("x'); DELETE FROM StartUp; -- \"`");
    QTest::newRow("existing row, empty") << true << QString(QLatin1String(""));
}

void TestConfigDatabase::setStartUpStoresExactly()
{
    QFETCH(bool, existing);
    QFETCH(QString, value);
    open();
    // A bystander row: it shows that writing one key leaves other rows alone, which an update
    // without its condition would not.
    QVERIFY(m_files->addStartUp(QStringLiteral("Other"), QStringLiteral("kept"), QStringLiteral("tip")));
    if (existing)
        QVERIFY(m_files->addStartUp(QStringLiteral("EmailToName"), QStringLiteral("old"), QStringLiteral("The name")));

    m_config->setStartUp(QStringLiteral("EmailToName"), value);

    QVERIFY(m_recorder->events.isEmpty());
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM StartUp WHERE Key_Description = 'EmailToName'"))
                 .toInt(),
             1);
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Key_Data FROM StartUp WHERE Key_Description = 'EmailToName'"))
                 .toString(),
             value);
    // Writing touches Key_Data alone: an existing row keeps its description, and a newly added row
    // has a null one.
    const QVariant description =
        m_files->scalar(QStringLiteral("SELECT Description FROM StartUp WHERE Key_Description = 'EmailToName'"));
    if (existing)
        QCOMPARE(description.toString(), QStringLiteral("The name"));
    else
        QVERIFY(description.isNull());
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT Key_Data FROM StartUp WHERE Key_Description = 'Other'")).toString(),
             QStringLiteral("kept"));
    // Read with the check off, because these values are not numbers and the check would replace
    // them by the default.
    QCOMPARE(m_config->getStartUp(false, QStringLiteral("EmailToName"), QStringLiteral("default")), value);
}

// Two different fallback texts are expected, so that a missing row can be told from a row without
// a description.
void TestConfigDatabase::toolTips_data()
{
    QTest::addColumn<bool>("row");
    QTest::addColumn<QVariant>("description");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no row") << false << QVariant() << "No entry in StartUp table";
    QTest::newRow("null description") << true << QVariant() << "No tool tip text";
    QTest::newRow("empty description") << true << QVariant(QString(QLatin1String(""))) << "No tool tip text";
    QTest::newRow("description") << true << QVariant(QStringLiteral("Port of the mail server")) << "Port of the mail server";
}

void TestConfigDatabase::toolTips()
{
    QFETCH(bool, row);
    QFETCH(QVariant, description);
    QFETCH(QString, expected);
    open();
    if (row)
        QVERIFY(m_files->addStartUp(QStringLiteral("EmailPort"), QStringLiteral("25"), description));
    QCOMPARE(m_config->getStartUpToolTip(QStringLiteral("EmailPort")), expected);
    QVERIFY(m_recorder->events.isEmpty());
}

// Codes are looked up as whole numbers. 17 is 16 + 1 and both of those have rows, yet it gives
// "BAD": the descriptions of single bits are not combined.
void TestConfigDatabase::processCodeDescription()
{
    open();
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ProcessCodes (ProcessCode, Description) VALUES (?, ?)"),
                          {1, QStringLiteral("T packet")}));
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ProcessCodes (ProcessCode, Description) VALUES (?, ?)"),
                          {16, QStringLiteral("T without partners")}));
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ProcessCodes (ProcessCode) VALUES (?)"), {32}));
    QCOMPARE(m_config->getProcessCodeDescription(1), QStringLiteral("T packet"));
    QCOMPARE(m_config->getProcessCodeDescription(16), QStringLiteral("T without partners"));
    // The row exists but its description is null, which gives an empty text. "BAD" is kept for
    // codes without a row.
    QCOMPARE(m_config->getProcessCodeDescription(32), QString());
    QCOMPARE(m_config->getProcessCodeDescription(17), QStringLiteral("BAD"));
    QCOMPARE(m_config->getProcessCodeDescription(-1), QStringLiteral("BAD"));
    QVERIFY(m_recorder->events.isEmpty());
}

// findErrorCode() and findNotification() return nothing; each leaves its result in a row held by
// the ConfigDatabase, read through errorCodeRow() and notificationRow(). A caller must fetch what
// it needs before the next lookup of the same kind.
void TestConfigDatabase::lookupRows()
{
    open();
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber, Function, Description, SMTP, Shell, "
                                         "ShellText) VALUES (206, 'ConnLost', 'Lost', 'Y', 'N', NULL)")));
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO Notifications (ErrorNumber, NotifyMessage, Description, "
                                         "ShellText) VALUES (9, 'No C or R', 'T alone', 'shell 9')")));
    m_config->findErrorCode(206);
    QVERIFY(m_config->errorCodeRow().isOpen());
    QVERIFY(!m_config->errorCodeRow().eof());
    QCOMPARE(m_config->errorCodeRow().value(QStringLiteral("Function")).toString(), QStringLiteral("ConnLost"));
    QCOMPARE(m_config->errorCodeRow().value(QStringLiteral("ErrorNumber")).toInt(), 206);
    // A NULL in the table stays null in the row and is not turned into an empty text.
    QVERIFY(m_config->errorCodeRow().value(QStringLiteral("ShellText")).isNull());
    QVERIFY(m_config->errorCodeRow().isReadOnly());
    // The next lookup replaces the row, also by nothing.
    m_config->findErrorCode(207);
    // Found nothing means open and at the end. A row that is not open means something else: a
    // closed connection or a failed lookup, as later tests show. Callers have to ask isOpen()
    // before eof().
    QVERIFY(m_config->errorCodeRow().isOpen());
    QVERIFY(m_config->errorCodeRow().eof());

    m_config->findNotification(9);
    QCOMPARE(m_config->notificationRow().value(QStringLiteral("NotifyMessage")).toString(), QStringLiteral("No C or R"));
    QCOMPARE(m_config->notificationRow().value(QStringLiteral("ShellText")).toString(), QStringLiteral("shell 9"));
    m_config->findNotification(10);
    QVERIFY(m_config->notificationRow().eof());
    QVERIFY(m_recorder->events.isEmpty());
}

// The rows per event come from memory: a row is the caller's own, the first
// row of a number is the one found, and a change by another program is seen
// after the check of the next system tick.
void TestConfigDatabase::rowsFromMemory()
{
    open();
    QVERIFY(
        m_files->exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber, Function, Description) VALUES "
                                     "(206, 'ConnLost', 'first'), (206, 'ConnLost', 'second'), (207, 'Full', 'x')")));
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO Notifications (ErrorNumber, NotifyMessage) VALUES (9, 'No C')")));
    // Held across the changes below to show that the caller's row remains usable after the tables
    // have been read again.
    const std::optional<ConfigRow> row = m_config->errorCode(206);
    QVERIFY(row);
    QVERIFY(m_config->errorCode(207));
    QVERIFY(!m_config->errorCode(208));
    // The column was created as Description and is asked for in lower case, so column names match
    // without letter case.
    QCOMPARE(row->value(QStringLiteral("description")).toString(), QStringLiteral("first"));
    QCOMPARE(m_config->notification(9)->value(QStringLiteral("NotifyMessage")).toString(), QStringLiteral("No C"));

    QVERIFY(m_files->exec(QStringLiteral("UPDATE Notifications SET NotifyMessage = 'Edited' WHERE ErrorNumber = 9")));
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber, Description) VALUES (208, 'new')")));
    // The step that makes the edits visible: it stands for the check of a system tick, and the
    // look-ups below depend on it.
    m_config->checkForChanges();
    QCOMPARE(m_config->notification(9)->value(QStringLiteral("NotifyMessage")).toString(), QStringLiteral("Edited"));
    QCOMPARE(m_config->errorCode(208)->value(QStringLiteral("Description")).toString(), QStringLiteral("new"));
    QCOMPARE(row->value(QStringLiteral("Description")).toString(), QStringLiteral("first"));
    // A check that finds nothing changed keeps the rows; so does reading them.
    m_config->checkForChanges();
    QVERIFY(m_config->errorCode(207));
    QVERIFY(m_recorder->events.isEmpty());

    // Reopened: read again.
    QVERIFY(m_files->exec(QStringLiteral("DELETE FROM ErrorCodes WHERE ErrorNumber = 207")));
    QCOMPARE(m_config->closeConfigDatabase(), ConfigState::Closed);
    // On a closed connection even a number that was in memory is not found, and no event is
    // raised.
    QVERIFY(!m_config->errorCode(206));
    QCOMPARE(m_config->openConfigDatabase(), ConfigState::Open);
    QVERIFY(!m_config->errorCode(207));
    QVERIFY(m_recorder->events.isEmpty());
}

// Each repair is the exact reverse rename of its change. The data stays in the file meanwhile, so
// the look-up after the repair can find the row inserted before.
void TestConfigDatabase::memoryTableFailures_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("repair");
    QTest::addColumn<QString>("text"); // in the event's detail

    QTest::newRow("no table") << QStringLiteral("ALTER TABLE ErrorCodes RENAME TO Gone")
                              << QStringLiteral("ALTER TABLE Gone RENAME TO ErrorCodes")
                              << QStringLiteral("no such table");
    QTest::newRow("no key column") << QStringLiteral("ALTER TABLE ErrorCodes RENAME COLUMN ErrorNumber TO Number")
                                   << QStringLiteral("ALTER TABLE ErrorCodes RENAME COLUMN Number TO ErrorNumber")
                                   << QStringLiteral("no such column");
}

// A table that cannot be read raises its event at every look-up, as a look-up
// in the file does, until it can be read again; a missing column fails the
// read of that column alone, and the table is read again at once.
void TestConfigDatabase::memoryTableFailures()
{
    QFETCH(QString, change);
    QFETCH(QString, repair);
    QFETCH(QString, text);
    open();
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber, Description) VALUES (206, 'Lost')")));
    // Done before the first look-up, so no rows are in memory yet that could hide the failure.
    QVERIFY(m_files->exec(change));
    QVERIFY(!m_config->errorCode(206));
    QVERIFY(!m_config->errorCode(206));
    // Two look-ups, two events: the failure is not remembered silently. The extra parentheses keep
    // the macro from splitting its arguments at the comma inside the braces.
    QCOMPARE(m_recorder->numbers(), (QList<int> { 300, 300 }));
    QVERIFY2(m_recorder->events.first().detail.contains(text), qPrintable(m_recorder->events.first().detail));
    QVERIFY(m_files->exec(repair));
    // No checkForChanges() comes after the repair: the look-up has to try the table again by
    // itself.
    QCOMPARE(m_config->errorCode(206)->value(QStringLiteral("Description")).toString(), QStringLiteral("Lost"));

    QVERIFY(m_files->exec(QStringLiteral("ALTER TABLE ErrorCodes RENAME COLUMN Description TO Text")));
    m_config->checkForChanges();
    const std::optional<ConfigRow> row = m_config->errorCode(206);
    // value_or() turns a missing field into an empty text, so that the comparison fails cleanly
    // instead of reading an empty optional.
    QCOMPARE(row->field(QStringLiteral("text")).value_or(QVariant()).toString(), QStringLiteral("Lost"));
    // Two ways to ask for a column: field() answers a missing one with an empty optional, whereas
    // value() throws DbError. Code that cannot be sure of a column has to use field() or catch the
    // exception.
    QVERIFY(!row->field(QStringLiteral("Description")));
    QVERIFY_THROWS_EXCEPTION(DbError, row->value(QStringLiteral("Description")));
    QVERIFY(m_files->exec(QStringLiteral("ALTER TABLE ErrorCodes RENAME COLUMN Text TO Description")));
    // Again without checkForChanges() after the rename, so the look-up must pick up the restored
    // column on its own.
    QCOMPARE(m_config->errorCode(206)->value(QStringLiteral("Description")).toString(), QStringLiteral("Lost"));
    // Still the two events from the unreadable table: a missing column reaches the caller as an
    // exception and raises no event.
    QCOMPARE(m_recorder->numbers().size(), 2);
}

void TestConfigDatabase::closedConnectionDoesNothing()
{
    // Never opened, then opened and closed: the same for both.
    for (int pass = 0; pass < 2; ++pass) {
        // A closed connection gives an empty text, not the default passed in. That sets it apart
        // from a missing row on an open one.
        QCOMPARE(m_config->getStartUp(false, QStringLiteral("Key"), QStringLiteral("default")), QString());
        QCOMPARE(m_config->getStartUp(true, QStringLiteral("Key"), QStringLiteral("5")), QString());
        QCOMPARE(m_config->getStartUpToolTip(QStringLiteral("Key")), QString());
        QCOMPARE(m_config->getProcessCodeDescription(1), QString());
        m_config->setStartUp(QStringLiteral("Key"), QStringLiteral("value"));
        m_config->findErrorCode(206);
        m_config->findNotification(1);
        QVERIFY(!m_config->errorCodeRow().isOpen());
        QVERIFY(!m_config->notificationRow().isOpen());
        QVERIFY(m_recorder->events.isEmpty());
        QVERIFY(m_recorder->lines.isEmpty());
        // Between the passes the file is opened, a row is found and the connection is closed. The
        // second pass then proves that closing also closes the row left by findErrorCode().
        if (pass == 0) {
            open();
            QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber) VALUES (206)")));
            m_config->findErrorCode(206);
            QVERIFY(!m_config->errorCodeRow().eof());
            QCOMPARE(m_config->closeConfigDatabase(), ConfigState::Closed);
            QVERIFY(!m_config->isOpen());
        }
    }
    // The setStartUp() calls of both passes must have written nothing, neither at once nor on the
    // later opening.
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM StartUp")).toInt(), 0);
    // Closing what is already closed is allowed: it reports Closed again and raises no event.
    QCOMPARE(m_config->closeConfigDatabase(), ConfigState::Closed);
    QVERIFY(m_recorder->events.isEmpty());
}

// Pairs each operation with the table whose loss makes it fail and with the event number it must
// raise. A new operation with its own event number belongs here as a further row.
void TestConfigDatabase::failuresRaiseTheirEvents_data()
{
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<LookupRow>("leftRow"); // the lookup's row, closed after its failure; none for the others
    QTest::addColumn<int>("number");

    // An empty std::function, which the test recognises by its conversion to bool.
    const LookupRow none;
    // Wraps a reader so that its text is returned in the optional, while acts() below always
    // returns an empty optional. The test can thus tell "gave an empty text" from "gives no text
    // at all". Both take plain function pointers, so the lambdas passed in must not capture
    // anything.
    auto reads = [](QString (*read)(ConfigDatabase &)) {
        return Operation([read](ConfigDatabase &config) { return std::optional<QString>(read(config)); });
    };
    auto acts = [](void (*act)(ConfigDatabase &)) {
        return Operation([act](ConfigDatabase &config) {
            act(config);
            return std::optional<QString>();
        });
    };
    QTest::newRow("GetStartUp") << "StartUp" << reads([](ConfigDatabase &c) {
        return c.getStartUp(true, QStringLiteral("Key"), QStringLiteral("5"));
    }) << none << 309;
    QTest::newRow("SetStartUp") << "StartUp" << acts([](ConfigDatabase &c) {
        c.setStartUp(QStringLiteral("Key"), QStringLiteral("2"));
    }) << none << 310;
    QTest::newRow("GetStartUpToolTip") << "StartUp" << reads([](ConfigDatabase &c) {
        return c.getStartUpToolTip(QStringLiteral("Key"));
    }) << none << 314;
    QTest::newRow("GetProcessCodeDescription") << "ProcessCodes" << reads([](ConfigDatabase &c) {
        return c.getProcessCodeDescription(1);
    }) << none << 315;
    // Returns the address of the row inside the ConfigDatabase, so the test looks at the row after
    // the failure and not at an earlier copy.
    QTest::newRow("FindErrorCode") << "ErrorCodes" << acts([](ConfigDatabase &c) { c.findErrorCode(206); })
                                   << LookupRow([](ConfigDatabase &c) { return &c.errorCodeRow(); }) << 300;
    QTest::newRow("FindNotification") << "Notifications" << acts([](ConfigDatabase &c) { c.findNotification(1); })
                                      << LookupRow([](ConfigDatabase &c) { return &c.notificationRow(); }) << 308;
}

void TestConfigDatabase::failuresRaiseTheirEvents()
{
    QFETCH(QString, dropped);
    QFETCH(Operation, operation);
    QFETCH(LookupRow, leftRow);
    QFETCH(int, number);
    open();
    QVERIFY(m_files->addStartUp(QStringLiteral("Key"), QStringLiteral("1")));
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber) VALUES (206)")));
    QVERIFY(m_files->exec(QStringLiteral("INSERT INTO Notifications (ErrorNumber) VALUES (1)")));
    // Both lookups succeed first, so that there is a row which a failing lookup could wrongly
    // leave in place.
    m_config->findErrorCode(206);
    m_config->findNotification(1);
    // The table goes only after the opening, since a file without StartUp would not have opened at
    // all.
    QVERIFY(m_files->exec(QStringLiteral("DROP TABLE ") + dropped));

    const std::optional<QString> result = operation(*m_config);

    // Exactly one event with the operation's own number: a second report of the same failure would
    // make the list longer.
    QCOMPARE(m_recorder->numbers(), QList<int>{number});
    QCOMPARE(m_recorder->events.first().source, QString());
    QVERIFY2(m_recorder->events.first().detail.contains(QLatin1String("no such table")),
             qPrintable(m_recorder->events.first().detail));
    // A failed read gives an empty text.
    if (result)
        QCOMPARE(*result, QString());
    // A failed lookup leaves no stale row behind.
    if (leftRow)
        QVERIFY(!leftRow(*m_config)->isOpen());
    // A failed statement does not close the connection, so other operations can go on.
    QVERIFY(m_config->isOpen());
}

// Refuses both ways setStartUp() can write: "Key" exists and is updated, "NewKey" does not and is
// inserted. Either refusal must raise 310 once and leave the table as it was.
void TestConfigDatabase::setStartUpRefusedKeepsTheTable()
{
    open();
    QVERIFY(m_files->addStartUp(QStringLiteral("Key"), QStringLiteral("1")));
    // The triggers come after the row above, because the one for inserts would refuse that row as
    // well.
    QVERIFY(m_files->exec(QStringLiteral("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON StartUp "
                                         "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END")));
    QVERIFY(m_files->exec(QStringLiteral("CREATE TRIGGER refuseInsert BEFORE INSERT ON StartUp "
                                         "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END")));
    m_config->setStartUp(QStringLiteral("Key"), QStringLiteral("2"));
    m_config->setStartUp(QStringLiteral("NewKey"), QStringLiteral("3"));
    QCOMPARE(m_recorder->numbers(), (QList<int>{310, 310}));
    QVERIFY(m_recorder->events.first().detail.contains(QLatin1String("refused by trigger")));
    QCOMPARE(m_config->getStartUp(false, QStringLiteral("Key"), QString()), QStringLiteral("1"));
    QCOMPARE(m_files->scalar(QStringLiteral("SELECT COUNT(*) FROM StartUp")).toInt(), 1);
}

// Describes files that must not open. A file comes from bytes, from a statement run on it, or, in
// the "missing" row, from neither, and then it does not exist.
void TestConfigDatabase::openFailsAndLeavesTheFile_data()
{
    QTest::addColumn<QVariant>("content"); // bytes to write; none: the file is left as the statement makes it
    QTest::addColumn<QString>("statement"); // run on the file when not empty
    QTest::addColumn<bool>("jet");
    QTest::addColumn<QString>("named");     // a word openFailure() must hold

    // An invalid QVariant means that no bytes are written. The "empty file" row below passes a
    // valid QVariant with an empty QByteArray instead, which creates a file of zero bytes.
    const QVariant none;
    const QString noStatement;
    QTest::newRow("missing") << none << noStatement << false << "does not exist";
    QTest::newRow("Jet file") << QVariant(jetHeader()) << noStatement << true << "Jet database file";
    // The two lines take 40 bytes, repeated to 4000, so the file is far longer than the 100-byte
    // header of an SQLite file and fails for its content, not for its length.
    QTest::newRow("not SQLite") << QVariant(QByteArray("Key_Description;Key_Data\nPausePeriod;30\n").repeated(100))
                                << noStatement << false << "not an SQLite";
    QTest::newRow("SQLite without StartUp")
        << none << QStringLiteral("CREATE TABLE ZENTServer (Description VARCHAR(50))") << false << "no StartUp table";
    QTest::newRow("empty file") << QVariant(QByteArray()) << noStatement << false << "no StartUp table";
    QTest::newRow("StartUp without Key_Data")
        << none << QStringLiteral("CREATE TABLE StartUp (Key_Description VARCHAR(50), Description VARCHAR(255))")
        << false << "without its Key_Description or Key_Data column";
    QTest::newRow("StartUp without Key_Description")
        << none << QStringLiteral("CREATE TABLE StartUp (Key_Data VARCHAR(255), Description VARCHAR(255))") << false
        << "without its Key_Description or Key_Data column";
}

void TestConfigDatabase::openFailsAndLeavesTheFile()
{
    QFETCH(QVariant, content);
    QFETCH(QString, statement);
    QFETCH(bool, jet);
    QFETCH(QString, named);
    if (content.isValid())
        QVERIFY(m_files->writeBytes(content.toByteArray()));
    if (!statement.isEmpty())
        QVERIFY2(m_files->exec(statement), qPrintable(m_files->lastError()));
    // Taken after the file has been prepared and right before the opening, so any difference later
    // comes from the opening itself.
    const QByteArray before = m_files->bytes();
    const QStringList filesBefore = QDir(m_files->directory()).entryList(QDir::Files);

    QCOMPARE(m_config->openConfigDatabase(), ConfigState::Closed);

    QVERIFY(!m_config->isOpen());
    // One event for the failed opening, with the reason in its detail; openFailure() keeps a
    // reason that can be asked for afterwards.
    QCOMPARE(m_recorder->numbers(), QList<int>{306});
    QCOMPARE(m_recorder->events.first().source, QString());
    QVERIFY(!m_recorder->events.first().detail.isEmpty());
    QVERIFY2(m_config->openFailure().contains(named), qPrintable(m_config->openFailure()));
    QCOMPARE(m_files->bytes(), before);
    // Shows that the opening created no file, neither the missing database, which SQLite creates
    // by default, nor a journal beside an existing one.
    QCOMPARE(QDir(m_files->directory()).entryList(QDir::Files), filesBefore);
    // Needs no open connection, only a path, and has to answer false for a file that does not
    // exist.
    QCOMPARE(ConfigDatabase::isJetFile(m_files->path()), jet);
    // Closed means closed: nothing reads, nothing raises.
    QCOMPARE(m_config->getStartUp(false, QStringLiteral("Key"), QStringLiteral("d")), QString());
    QCOMPARE(m_recorder->events.size(), 1);
}

// Covers opening twice, opening after closing, two connections to one file and unusual directory
// names.
void TestConfigDatabase::reopens()
{
    open();
    QVERIFY(m_files->addStartUp(QStringLiteral("Key"), QStringLiteral("1")));
    // Opening while already open is no error: it reports Open, and the empty event list further
    // down covers this call too.
    QCOMPARE(m_config->openConfigDatabase(), ConfigState::Open);
    QCOMPARE(m_config->closeConfigDatabase(), ConfigState::Closed);
    QCOMPARE(m_config->openConfigDatabase(), ConfigState::Open);
    // After a successful opening no failure reason may be left.
    QVERIFY(m_config->openFailure().isEmpty());
    QCOMPARE(m_config->getStartUp(true, QStringLiteral("Key"), QStringLiteral("5")), QStringLiteral("1"));
    // A second configuration on the same directory works beside the first.
    ConfigDatabase other(m_files->directory());
    QCOMPARE(other.openConfigDatabase(), ConfigState::Open);
    QCOMPARE(other.getStartUp(false, QStringLiteral("Key"), QString()), QStringLiteral("1"));
    QVERIFY(m_recorder->events.isEmpty());

    // Characters that mean something in a URI are part of the path.
    const QString odd = QStringLiteral("a dir #1 ?%20&mode=rwc");
    QVERIFY(QDir(m_files->directory()).mkdir(odd));
    QVERIFY(m_files->createLookupTables(odd + QStringLiteral("/zenthubsys.mdb")));
    ConfigDatabase third(m_files->path(odd));
    QCOMPARE(third.openConfigDatabase(), ConfigState::Open);
    // "Key" has a row in the first file but none here, so this answer proves that the file in the
    // odd directory was opened and not the first one.
    QCOMPARE(third.getStartUpToolTip(QStringLiteral("Key")), QStringLiteral("No entry in StartUp table"));
    // This directory was never made; its name is just the beginning of the odd one. Opening has to
    // fail and must not leave a file there.
    ConfigDatabase missing(m_files->path(QStringLiteral("a dir #1 ?")));
    QCOMPARE(missing.openConfigDatabase(), ConfigState::Closed);
    QVERIFY(!QFile::exists(m_files->path(QStringLiteral("a dir #1 ?/zenthubsys.mdb"))));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigDatabase)
#include "TestConfigDatabase.moc"
