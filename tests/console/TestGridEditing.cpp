/*
 * Tests the edit cycle of the outputs and servers grids through the window: a click opens a grid,
 * changed cells are checked, and a second click or the end of the edit period commits them. Each
 * test fills the file through GridFixture, makes its own changes to it, and then starts the hub.
 * The results are read from the grid, the log channels and, once something is committed, the file
 * itself. One data-driven test takes both grids through the same steps, and its rows say whether
 * the first Commit goes through.
 */
#include "GridTestSupport.h"

#include "operator/TableGridEdit.h"
#include "util/FlushTurn.h"

#include <QColor>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSignalSpy>

namespace {

// Looks for the text anywhere in the joined lines, so whatever stands before a message does not
// matter. The flush lets lines still on their way arrive before the channel is read.
bool logHas(const LogChannel &channel, const QString &text)
{
    flushTurn();
    return channel.lines().join(QLatin1Char('\n')).contains(text);
}

// A kind other than Outputs gives the servers edit; channelOf() chooses in the same way, so the
// two agree for one kind.
TableGridEdit &editOf(Hub &hub, TableGridEdit::Kind kind)
{
    return kind == TableGridEdit::Kind::Outputs ? hub.parts().gridEditing.outputs() : hub.parts().gridEditing.servers();
}

// Each table grid logs on its own channel.
LogChannel &channelOf(Hub &hub, TableGridEdit::Kind kind)
{
    return kind == TableGridEdit::Kind::Outputs ? hub.parts().logs.outputs() : hub.parts().logs.servers();
}

}

class TestGridEditing : public QObject
{
    Q_OBJECT

private slots:
    void outputsEditTurnsEditableAndDarkRed();
    // Qt Test pairs this with changedCells() by name and runs that slot once for each row, with a
    // new fixture every time.
    void changedCells_data();
    void changedCells();
    void editPeriodExpiryCommits();
};

void TestGridEditing::outputsEditTurnsEditableAndDarkRed()
{
    GridFixture f;
    QVERIFY2(f.rowsAdded, qPrintable(f.file.lastError()));
    QVERIFY(f.start());
    QTableView *grid = f.grid(QStringLiteral("dgOutputs"));
    const QModelIndex cell = grid->model()->index(0, 0);
    QCOMPARE(cell.data().toString(), QStringLiteral("Output A"));
    // Blue text marks a grid that is closed for editing; the dark red checked after the click
    // marks one that is open.
    QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    QVERIFY(!(cell.flags() & Qt::ItemIsEditable));
    // ID stays hidden: the three columns of the table only.
    QCOMPARE(grid->model()->columnCount(), 3);

    QTest::mouseClick(f.button(QStringLiteral("cmdEditOuputs")), Qt::LeftButton);

    QCOMPARE(f.button(QStringLiteral("cmdEditOuputs"))->text(), QStringLiteral("Commit"));
    // The index is taken again because one obtained before the click need not survive a change of
    // the model.
    const QModelIndex editable = grid->model()->index(0, 0);
    QVERIFY(editable.flags() & Qt::ItemIsEditable);
    QCOMPARE(editable.data(Qt::ForegroundRole).value<QColor>(), QColor(192, 0, 0));
    // This test selects no tab, and isVisible() is false for a label on a page that is not in
    // front. isHidden() asks about the label itself.
    QVERIFY(!f.control(QStringLiteral("lbOpenOutputs"))->isHidden());
    QVERIFY(logHas(f.hub->parts().logs.outputs(), QStringLiteral("Event: Outputs opened for EDIT")));
}

void TestGridEditing::changedCells_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("kind"); // TableGridEdit::Kind: the grid's edit in the core
    QTest::addColumn<QString>("gridName");
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("infoName"); // the text box of the grid's help
    QTest::addColumn<QString>("commitLine");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("columnName");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("helpText"); // empty: the cell is taken
    // False means that the first click on Commit leaves the grid open with the help text shown,
    // and a second click commits.
    QTest::addColumn<bool>("firstCommitCommits");
    // What the file holds at the end. The QVariant has to match the type SQLite returns, text for
    // Port and a number for NoPair1.
    QTest::addColumn<QVariant>("stored");

    // Fills the first seven columns, tab to table, and returns the row so that the caller can
    // stream the other five. The values must keep the order of the addColumn() calls above.
    auto outputs = [](const char *name) -> QTestData & {
        return QTest::newRow(name) << int(MainWindow::OutputsTab) << int(TableGridEdit::Kind::Outputs)
                                   << QStringLiteral("dgOutputs") << QStringLiteral("cmdEditOuputs")
                                   << QStringLiteral("txbOutputError")
                                   << QStringLiteral("Event: HubOutputs database commited")
                                   << QStringLiteral("HubOutput");
    };
    auto servers = [](const char *name) -> QTestData & {
        return QTest::newRow(name) << int(MainWindow::ServersTab) << int(TableGridEdit::Kind::Servers)
                                   << QStringLiteral("dgServers") << QStringLiteral("cmdOpenServers")
                                   << QStringLiteral("txbZENTServerInfo")
                                   << QStringLiteral("Event: Servers database commited")
                                   << QStringLiteral("ZENTServer");
    };
    // Six characters exceed the limit of 5 named in the help text, so the first Commit is held
    // back and 5000 stays in the file.
    outputs("outputs: longer than its column")
        << QStringLiteral("Port") << QStringLiteral("123456") << TableGridEdit::textFieldText(5) << false
        << QVariant(QStringLiteral("5000"));
    outputs("outputs: a new description is committed") << QStringLiteral("Description") << QStringLiteral("Output B")
                                                       << QString() << true << QVariant(QStringLiteral("Output B"));
    // A wrong number does not hold back the commit: the help text is sent, the cell returns to 30,
    // and the first click commits.
    servers("servers: abc into NoPair1") << QStringLiteral("NoPair1") << QStringLiteral("abc")
                                         << TableGridEdit::numericFieldText(QStringLiteral("abc")) << true
                                         << QVariant(30);
    // 600 replaces the 60 from the fixture and is accepted without a reverting text.
    servers("servers: 600 into EmailPeriod")
        << QStringLiteral("EmailPeriod") << QStringLiteral("600") << QString() << true << QVariant(600);
}

// A cell typed into and left by clicking Commit: the check runs as the click
// takes the focus from the cell.
void TestGridEditing::changedCells()
{
    QFETCH(int, tab);
    QFETCH(int, kind);
    QFETCH(QString, gridName);
    QFETCH(QString, buttonName);
    QFETCH(QString, infoName);
    QFETCH(QString, commitLine);
    QFETCH(QString, table);
    QFETCH(QString, columnName);
    QFETCH(QString, typed);
    QFETCH(QString, helpText);
    QFETCH(bool, firstCommitCommits);
    QFETCH(QVariant, stored);

    GridFixture f;
    QVERIFY2(f.rowsAdded, qPrintable(f.file.lastError()));
    QVERIFY(f.start());
    f.tabs()->setCurrentIndex(tab);
    // Keyboard focus belongs to the active window, and the check of the cell depends on the focus
    // leaving its editor.
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTableView *grid = f.grid(gridName);
    QPushButton *button = f.button(buttonName);
    TableGridEdit &edit = editOf(*f.hub, TableGridEdit::Kind(kind));
    // Column and table names cannot be bound as values, so they are put into the text, for example
    // SELECT Port FROM HubOutput. The fixture adds a single row to each table, so the first row
    // found is the edited one.
    const QString select = QStringLiteral("SELECT %1 FROM %2").arg(columnName, table);
    const QVariant before = f.file.scalar(select);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("Commit"));
    const int column = GridFixture::column(grid, columnName);
    // A wrong column name gives -1, which would make an invalid index in the typing step.
    QVERIFY(column >= 0);
    // The spy is made after the grid was opened, so texts sent by the opening are not counted.
    QSignalSpy helpTexts(&edit, &TableGridEdit::helpTextChanged);
    QVERIFY(GridFixture::typeIntoCell(grid, 0, column, typed));

    QTest::mouseClick(button, Qt::LeftButton);

    // Every text sent is kept, because the one looked for may have been replaced by a later one
    // before the click returns.
    const QStringList shown = [&] {
        QStringList texts;
        for (const QList<QVariant> &signal : helpTexts)
            texts.append(signal.at(0).toString());
        return texts;
    }();
    // An accepted cell may still cause other help texts, so just the word of a reverted value is
    // ruled out.
    if (helpText.isEmpty())
        QVERIFY2(!shown.join(QLatin1Char('\n')).contains(QStringLiteral("Reverting")), qPrintable(shown.join(u'\n')));
    else
        QVERIFY2(shown.contains(helpText), qPrintable(shown.join(u'\n')));

    // After a refused cell the grid is still open, the reason is on view and the file is
    // untouched. The second click then commits the row with its former value.
    if (!firstCommitCommits) {
        QCOMPARE(button->text(), QStringLiteral("Commit"));
        QCOMPARE(f.control<QPlainTextEdit>(infoName)->toPlainText(), helpText);
        QVERIFY(!f.control(QStringLiteral("frmOutputError"))->isHidden());
        QCOMPARE(f.file.scalar(select), before);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(button->text(), QStringLiteral("Edit"));
    QCOMPARE(grid->model()->index(0, column).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    // Compared as text, since the grid and the file may hold the value in different types.
    QCOMPARE(grid->model()->index(0, column).data().toString(), stored.toString());
    QCOMPARE(f.file.scalar(select), stored);
    QVERIFY(logHas(channelOf(*f.hub, TableGridEdit::Kind(kind)), commitLine));
}

// Left alone for the edit period, the outputs grid commits by itself on the system tick.
void TestGridEditing::editPeriodExpiryCommits()
{
    GridFixture f;
    QVERIFY2(f.rowsAdded, qPrintable(f.file.lastError()));
    // Set before start(), so that the hub begins with a period of 30 seconds.
    QVERIFY(f.file.exec(QStringLiteral("UPDATE StartUp SET Key_Data = '30' WHERE Key_Description = 'EditPeriod'")));
    QVERIFY(f.start());
    f.tabs()->setCurrentIndex(MainWindow::OutputsTab);
    QPushButton *button = f.button(QStringLiteral("cmdEditOuputs"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->text(), QStringLiteral("Commit"));
    QTableView *grid = f.grid(QStringLiteral("dgOutputs"));
    // Writes to the model directly, so no editor is open and the change does not wait for a focus
    // change. setData() returns false if the cell refuses it.
    QVERIFY(grid->model()->setData(
        grid->model()->index(0, GridFixture::column(grid, QStringLiteral("Port"))), QStringLiteral("5001")));

    const QString expired
        = QStringLiteral("System: Edit period for Edit Outputs has expired. Returning database to read only");
    // The clock is moved by hand and the tick called directly, so nothing really waits. At exactly
    // 30 seconds the period has not yet expired and the grid stays open.
    f.clock.advanceSeconds(30);
    f.hub->parts().timers.systemTick();
    QCOMPARE(button->text(), QStringLiteral("Commit"));
    QVERIFY(!logHas(f.hub->parts().logs.system(), expired));

    // At 31 seconds a single tick reports the expiry on the system channel, commits on the outputs
    // channel and closes the grid.
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.systemTick();
    QVERIFY(logHas(f.hub->parts().logs.system(), expired));
    QVERIFY(logHas(f.hub->parts().logs.outputs(), QStringLiteral("Event: HubOutputs database commited")));
    QCOMPARE(button->text(), QStringLiteral("Edit"));
    QCOMPARE(f.file.scalar(QStringLiteral("SELECT Port FROM HubOutput")), QVariant(QStringLiteral("5001")));
}

QTEST_MAIN(TestGridEditing)
#include "TestGridEditing.moc"
