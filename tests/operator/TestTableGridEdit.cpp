/*
 * Drives the outputs, servers and StartUp grids through their edit button against a configuration
 * database that is created afresh for each test. A test builds its own EditFixture; a first
 * clickEdit opens the edit mode, cells are written through the grid's model, and a second
 * clickEdit commits. Outcomes are read from the edit mode, the button caption and the help text,
 * and in some tests by a query on the file itself. Time moves only when a test advances the manual
 * clock, so the edit period can be checked to the second.
 */
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "config/RecordsetTableModel.h"
#include "config/dblayer/DbError.h"
#include "log/LogChannels.h"
#include "notify/ErrorEvents.h"
#include "operator/GridEditing.h"
#include "operator/InfoBox.h"
#include "operator/SettingsPages.h"
#include "operator/StartUpGridEdit.h"
#include "operator/TableGridEdit.h"
#include "store/SqlStore.h"
#include "util/ConfigFixture.h"
#include "util/FlushTurn.h"

#include <QTest>

#include <memory>

namespace {

// The grid editing over a file with one output row and one server row, with
// the parts it works through built from their constructors and started in the
// order of the hub's start-up; the SQL store is down (not enabled).
class EditFixture
{
public:
    // Runs in a fixed order: create and fill the file, build the parts, connect them, open the
    // database, then load and bind. The rows are inserted before the open, so the recordsets
    // already find them when they load.
    EditFixture()
        : clock(QDateTime(QDate(2024, 12, 17), QTime(10, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        QString error;
        // A failed set-up ends the process through qFatal. QVERIFY would only return from the
        // constructor, and the test would go on with a half-built fixture.
        if (!ConfigFileCreator::create(files.path(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        // The tests rely on these values: 'CAD A' is expected unchanged after a refused edit, and
        // port 5001 differs from the 5002 that other tests write.
        exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('CAD A', 'N', '5001')"));
        exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port) "
                            "VALUES ('Depot A', 'N', '127.0.0.1', '1')"));
        // The log file in the test's directory (the hub's ".\" is its working directory).
        exec(QStringLiteral("UPDATE StartUp SET Key_Data = '") + files.directory()
            + QStringLiteral("' WHERE Key_Description = 'LogsDIR'"));
        config = std::make_unique<ConfigDatabase>(files.directory());
        // Each part is given references to parts made above it. Moving a line up would dereference
        // a unique_ptr that is still null.
        logs = std::make_unique<LogChannels>(clock, *config);
        errors = std::make_unique<ErrorEvents>(clock, *config, *logs);
        infoBox = std::make_unique<InfoBox>(logs.get());
        sqlStore = std::make_unique<SqlStore>(clock, *config, *errors, *logs, operatorInterface);
        layouts = std::make_unique<GridLayouts>(*config);
        recordsets = std::make_unique<ConfigRecordsets>(*config, *errors, *layouts);
        settingsPages = std::make_unique<SettingsPages>(*config, *logs);
        // The links are not built here; a test may give the outputs a link update of its own.
        gridEditing = std::make_unique<GridEditing>(*recordsets, *layouts, *settingsPages, *logs, *infoBox,
            *errors, clock, [] {}, [this] {
                // The callback looks at outputsLinkUpdate when it is called, not when it is built,
                // so a test can set it after the fixture exists. The check is needed because
                // calling an empty std::function throws.
                if (outputsLinkUpdate)
                    outputsLinkUpdate();
            });
        // As the hub tells the servers grid whether the store is up.
        QObject::connect(
            sqlStore.get(), &SqlStore::connectedChanged, gridEditing.get(), &GridEditing::setStoreConnected);
        // The reporters come through a setter because errors and logs themselves need config to be
        // built. They are set before the open so that they are in place while it runs.
        config->setReporters(errors.get(), logs.get());
        if (config->openConfigDatabase() != ConfigState::Open)
            qFatal("the configuration file did not open");
        logs->initLogs();
        errors->loadErrorParameters();
        recordsets->loadConfigRecordsets();
        layouts->applyGridColumns(GridLayouts::Grid::StartUp);
        recordsets->bindGrid(recordsets->serversGrid(), recordsets->servers());
        // The column layout of the outputs grid is applied only when bindGrid reports success.
        if (recordsets->bindGrid(recordsets->outputsGrid(), recordsets->outputs()))
            layouts->applyGridColumns(GridLayouts::Grid::Outputs);
        sqlStore->loadSQLSettings();
        // Called after the connection to setStoreConnected is made, so a change of state during
        // the open would reach the servers grid.
        sqlStore->openSQL();
        settingsPages->loadSettingsPages();
        // Kept last, so that the clicks and errors of a test fall after the start-up and not
        // within it.
        errors->setStartupInProgress(false);
    }
    // gridEditing goes first because it refers to nearly all the other parts, then the store. The
    // database is closed while errors and logs still exist, since config was given plain pointers
    // to them. The remaining members follow in reverse order of declaration.
    ~EditFixture()
    {
        gridEditing.reset();
        sqlStore.reset();
        config->closeConfigDatabase();
    }
    // Runs a statement on the configuration file without going through config. The constructor
    // uses it before the database is open, and tests use it to change the tables beneath an open
    // edit.
    void exec(const QString &sql)
    {
        if (!files.exec(sql, {}, ConfigDatabase::fileName()))
            qFatal("%s", qPrintable(files.lastError()));
    }
    TableGridEdit &outputs() { return gridEditing->outputs(); }
    TableGridEdit &servers() { return gridEditing->servers(); }
    RecordsetTableModel &outputsGrid() { return recordsets->outputsGrid(); }
    // Finds a column by its header text, so the tests do not depend on the order of the layout. A
    // missing name ends the process, so callers need not check for -1.
    int column(RecordsetTableModel &grid, const QString &name)
    {
        for (int c = 0; c < grid.columnCount(); ++c)
            if (grid.headerData(c, Qt::Horizontal).toString() == name)
                return c;
        qFatal("no column %s", qPrintable(name));
    }

    // The declaration order matters: files, clock, operatorInterface and outputsLinkUpdate stand
    // before the parts that refer to them and so are destroyed after them.
    ConfigFixture files;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::function<void()> outputsLinkUpdate;
    std::unique_ptr<ConfigDatabase> config;
    std::unique_ptr<LogChannels> logs;
    std::unique_ptr<ErrorEvents> errors;
    std::unique_ptr<InfoBox> infoBox;
    std::unique_ptr<SqlStore> sqlStore;
    std::unique_ptr<GridLayouts> layouts;
    std::unique_ptr<ConfigRecordsets> recordsets;
    std::unique_ptr<SettingsPages> settingsPages;
    std::unique_ptr<GridEditing> gridEditing;
};

}

// The slots share no state, so they can be run singly or in another order. The slot ending in
// _data fills the table for its namesake, which then runs once for each row with a new fixture.
class TestTableGridEdit : public QObject
{
    Q_OBJECT

private slots:
    void requiredColumnLeftEmptyIsTheGridsOwnError();
    void otherGridErrorsNameTheirNumber();
    void cellMoveExplainsTheFieldAndRestartsThePeriod();
    void serversExplainNothingWhileTheStoreIsDown();
    void failedCommitStaysInEditMode();
    void failedStartUpCommitRaisesItsEvent();
    void cellCheckAtTheTypesBounds_data();
    void cellCheckAtTheTypesBounds();
    void failedLinkUpdateFailsTheCommit();
};

void TestTableGridEdit::requiredColumnLeftEmptyIsTheGridsOwnError()
{
    EditFixture f;
    f.outputs().clickEdit();
    QVERIFY(f.outputs().isEditMode());
    const int description = f.column(f.outputsGrid(), QStringLiteral("Description"));
    // The model itself refuses the empty text: setData returns false and the help appears at once,
    // before a commit is tried.
    QVERIFY(!f.outputsGrid().setData(f.outputsGrid().index(0, description), QString()));
    QVERIFY(f.outputs().helpVisible());
    QCOMPARE(f.outputs().helpText(),
        QStringLiteral("The database can not be updated. Please re-enter the data taking note of the type of "
                       "field it is. This field cannot be NULL or empty"));
    // The refused text does not block the commit. The second click leaves the edit mode, and the
    // file still holds the old description.
    f.outputs().clickEdit();
    QVERIFY(!f.outputs().isEditMode());
    QCOMPARE(f.files.scalar(QStringLiteral("SELECT Description FROM HubOutput"), {}, ConfigDatabase::fileName()),
        QVariant(QStringLiteral("CAD A")));
}

void TestTableGridEdit::otherGridErrorsNameTheirNumber()
{
    EditFixture f;
    // The error is raised directly, without an edit or a bad cell, because only the wording around
    // the number is checked.
    f.outputs().dataError(7011);
    QCOMPARE(f.outputs().helpText(),
        QStringLiteral("Unexpected Datagrid Error:   7011    Try re-entering the data. "
                       "Make sure the data matches the field type."));
}

void TestTableGridEdit::cellMoveExplainsTheFieldAndRestartsThePeriod()
{
    EditFixture f;
    f.outputs().clickEdit();
    // The 20 seconds separate the click from the move. The edit opens at 10:00:00 and the move
    // comes at 10:00:20, so the first check below falls 49 seconds after the click but only 29
    // after the move. A period counted from the click would already be over.
    f.clock.advanceSeconds(20);
    f.outputs().moveToCell(f.column(f.outputsGrid(), QStringLiteral("Port")));
    QCOMPARE(f.outputs().helpCaption(), QStringLiteral("Field: Port     Size: 5"));
    QVERIFY(!f.outputs().helpText().isEmpty());
    QCOMPARE(f.outputs().editStart(), f.clock.now());
    // 29 seconds after the move: still open; 31: committed by the tick's step
    // (the hub's own tick: TestGridEditInHub).
    f.clock.advanceSeconds(29);
    f.outputs().checkEditPeriod();
    QVERIFY(f.outputs().isEditMode());
    // Now 10:00:51, which is 31 seconds after the move.
    f.clock.advanceSeconds(2);
    f.outputs().checkEditPeriod();
    QVERIFY(!f.outputs().isEditMode());
}

void TestTableGridEdit::serversExplainNothingWhileTheStoreIsDown()
{
    EditFixture f;
    // Confirms the premise of the test: the fixture's store did not connect.
    QVERIFY(!f.sqlStore->isConnected());
    f.servers().clickEdit();
    // Without this step the click and the move would share one time, and the comparison of
    // editStart at the end could not tell which of them set it.
    f.clock.advanceSeconds(10);
    RecordsetTableModel &grid = f.recordsets->serversGrid();
    f.servers().moveToCell(f.column(grid, QStringLiteral("NoPair1")));
    // Help text and caption stay empty while the store is down, but the move still restarts the
    // edit period.
    QCOMPARE(f.servers().helpText(), QString());
    QCOMPARE(f.servers().helpCaption(), QString());
    QCOMPARE(f.servers().editStart(), f.clock.now());
}

void TestTableGridEdit::failedCommitStaysInEditMode()
{
    EditFixture f;
    f.outputs().clickEdit();
    const int port = f.column(f.outputsGrid(), QStringLiteral("Port"));
    QVERIFY(f.outputsGrid().setData(f.outputsGrid().index(0, port), QStringLiteral("5002")));
    // The table is dropped after the cell was accepted, so the failure arises in the commit of the
    // second click and not in setData.
    f.exec(QStringLiteral("DROP TABLE HubOutput"));
    f.outputs().clickEdit();
    QVERIFY(f.outputs().isEditMode());
    QCOMPARE(f.outputs().caption(), QStringLiteral("Commit"));
    QVERIFY(f.outputs().helpVisible());
    QVERIFY2(
        f.outputs().helpText().startsWith(QStringLiteral("Windows reports:  ")), qPrintable(f.outputs().helpText()));
    // The wording after the prefix comes from the database, so the test only requires that some
    // reason follows.
    QVERIFY(f.outputs().helpText().size() > QStringLiteral("Windows reports:  ").size());
}

// A write the file refuses: the StartUp grid still returns to read-only with
// the stored rows, and the refusal is error event 302 with the file's reason.
void TestTableGridEdit::failedStartUpCommitRaisesItsEvent()
{
    EditFixture f;
    StartUpGridEdit &edit = f.gridEditing->startUp();
    edit.clickEdit();
    QCOMPARE(edit.caption(), QStringLiteral("Commit"));
    RecordsetTableModel &grid = f.recordsets->startUpGrid();
    const int data = f.column(grid, QStringLiteral("Key_Data"));
    // Read from the file rather than the grid, so the comparison after the commit shows what is
    // really stored.
    const QVariant before = f.files.scalar(
        QStringLiteral("SELECT Key_Data FROM StartUp ORDER BY Key_Description"), {}, ConfigDatabase::fileName());
    QVERIFY(grid.setData(grid.index(0, data), QStringLiteral("changed")));
    // The trigger aborts each UPDATE of StartUp but leaves reading possible, so the grid can still
    // fetch the stored rows. It is created only now because the fixture itself had to update the
    // LogsDIR row.
    f.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON StartUp BEGIN SELECT RAISE(ABORT, "
                          "'StartUp is write-protected'); END"));
    // Flushed before counting, so that lines left over from the set-up are not taken for lines of
    // the commit.
    flushTurn();
    const qsizetype linesBefore = f.logs->system().lines().size();

    edit.clickEdit();

    // Unlike the outputs grid, whose button stays at "Commit" after a failure, this one goes back
    // to "Edit" and drops the change.
    QCOMPARE(edit.caption(), QStringLiteral("Edit"));
    QVERIFY(f.recordsets->startUp().isReadOnly());
    QCOMPARE(f.files.scalar(QStringLiteral("SELECT Key_Data FROM StartUp ORDER BY Key_Description"), {},
                 ConfigDatabase::fileName()),
        before);
    flushTurn();
    const QStringList lines = f.logs->system().lines();
    QVERIFY(lines.size() > linesBefore);
    const QString system = lines.join(QLatin1Char('\n'));
    QVERIFY2(system.contains(QStringLiteral("OpenStartUpRecordset")), qPrintable(system));
    QVERIFY2(system.contains(QStringLiteral(":  Opening or committing the StartUp table failed.")), qPrintable(system));
}

// The check before a servers cell is written, in the core: integer columns by
// the range of their type, text columns by their defined size (text "<size>":
// exactly as many characters as the column takes, "<size+1>": one more).
void TestTableGridEdit::cellCheckAtTheTypesBounds_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");

    // The limits of a signed 16-bit value are -32768 and 32767. Each limit is accepted and its
    // neighbour outside is refused.
    QTest::newRow("16-bit 32767") << "NoEvents"
                                  << "32767" << true;
    QTest::newRow("16-bit 32768") << "NoEvents"
                                  << "32768" << false;
    QTest::newRow("16-bit -32768") << "NoEvents"
                                   << "-32768" << true;
    QTest::newRow("16-bit -32769") << "NoEvents"
                                   << "-32769" << false;
    // Three characters for a value that is stored in two bytes: integer columns are judged by
    // range, not by the length of the text.
    QTest::newRow("16-bit 600, more than two bytes") << "EmailPeriod"
                                                     << "600" << true;
    QTest::newRow("16-bit -1") << "ShellPeriod"
                               << "-1" << true;
    // Empty text is refused in an integer column; it is not read as zero.
    QTest::newRow("16-bit empty") << "NoEvents"
                                  << "" << false;
    QTest::newRow("32-bit 2147483647") << "NoPair1"
                                       << "2147483647" << true;
    QTest::newRow("32-bit 2147483648") << "NoPair1"
                                       << "2147483648" << false;
    QTest::newRow("32-bit -1") << "NoPair1"
                               << "-1" << true;
    QTest::newRow("32-bit empty") << "NoPair1"
                                  << "" << false;
    // Leading digits are not enough; the whole text must be a number.
    QTest::newRow("32-bit not a number") << "NoPair1"
                                         << "12a" << false;
    // The size is known only from the recordset's field list, and there is no fixture while this
    // table is filled. The test therefore replaces the placeholder itself.
    QTest::newRow("text as long as allowed") << "Description"
                                             << "<size>" << true;
    QTest::newRow("text one longer") << "Description"
                                     << "<size+1>" << false;
}

void TestTableGridEdit::cellCheckAtTheTypesBounds()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    EditFixture f;
    f.servers().clickEdit();
    // beforeCellUpdate is given the position in the recordset's field list, so the name is looked
    // up there and not among the grid's headers.
    const QList<FieldInfo> fields = f.recordsets->servers().fields();
    int field = -1;
    for (int i = 0; i < fields.size(); ++i)
        if (fields.at(i).name == column)
            field = i;
    // A column name that is not found leaves -1, which must be caught before fields.at() is
    // called.
    QVERIFY(field >= 0);
    const int size = fields.at(field).definedSize;
    if (text == QLatin1String("<size>"))
        text = QString(size, QLatin1Char('x'));
    else if (text == QLatin1String("<size+1>"))
        text = QString(size + 1, QLatin1Char('x'));

    // The return value means "cancel the update", so it is the opposite of accepted. For "32768"
    // in NoEvents it is true, and the cell would not be written.
    QCOMPARE(f.servers().beforeCellUpdate(field, QVariant(), text), !accepted);
    const bool isText = column == QLatin1String("Description");
    // An accepted value leaves the help empty. A refused text is explained by the size of the
    // column, a refused number by the text that was entered.
    const QString help = accepted ? QString()
        : isText                  ? TableGridEdit::textFieldText(size)
                                  : TableGridEdit::numericFieldText(text);
    QCOMPARE(f.servers().helpText(), help);
}

// The links are brought in line by the edit's link update; when that throws,
// the operator sees why and the button still offers the commit.
void TestTableGridEdit::failedLinkUpdateFailsTheCommit()
{
    EditFixture f;
    // The exception passes through the fixture's callback into the commit, which has to catch it
    // and turn it into help text.
    f.outputsLinkUpdate = [] { throw DbError(QStringLiteral("links refused")); };
    f.outputs().clickEdit();
    const int port = f.column(f.outputsGrid(), QStringLiteral("Port"));
    QVERIFY(f.outputsGrid().setData(f.outputsGrid().index(0, port), QStringLiteral("5002")));
    // This click first writes port 5002 and then asks for the link update. The throw makes the
    // commit count as failed although the row is already changed.
    f.outputs().clickEdit();
    QCOMPARE(f.outputs().caption(), QStringLiteral("Commit"));
    QVERIFY(f.outputs().helpVisible());
    QCOMPARE(f.outputs().helpText(), TableGridEdit::windowsReports(QStringLiteral("links refused")));
    // The edit itself was written before the links were asked.
    QCOMPARE(f.recordsets->outputs().value(QStringLiteral("Port")).toString(), QStringLiteral("5002"));
}

// Runs the tests with a QCoreApplication, without a display. The moc include below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTableGridEdit)
#include "TestTableGridEdit.moc"
