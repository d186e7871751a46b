/*
 * Tests how column widths travel between the StartUp keys, which hold twips joined by '|', and the
 * grids, which use pixels. Each test changes or deletes keys in the file before start() and then
 * compares the widths the grids show. Two of them go on to close the hub, because shut-down writes
 * the keys, and read the file after that.
 */
#include "GridTestSupport.h"

#include "config/GridLayouts.h"
#include "console/Twips.h"

#include <QHeaderView>

namespace {

QList<int> widthsOf(const QTableView *grid)
{
    QList<int> widths;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        widths.append(grid->columnWidth(c));
    return widths;
}

}

class TestGridWidths : public QObject
{
    Q_OBJECT

private slots:
    void outputsWidthsAtStartEditAndCommit();
    void firstRunCreatesTheWidthKeys();
    void smallWidthsAreKeptAsStored_data();
    void smallWidthsAreKeptAsStored();
};

void TestGridWidths::outputsWidthsAtStartEditAndCommit()
{
    GridFixture f;
    QVERIFY2(f.rowsAdded, qPrintable(f.file.lastError()));
    QVERIFY(f.file.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = 'DGOutputsCol'"),
                        {QStringLiteral("1500|800|2000")}));
    QVERIFY(f.start());
    QTableView *grid = f.grid(QStringLiteral("dgOutputs"));
    // The expected widths go through the same conversion as the stored ones, so the test fixes no
    // pixel size.
    const QList<int> stored = {Twips::toPixels(1500), Twips::toPixels(800), Twips::toPixels(2000)};
    QCOMPARE(widthsOf(grid), stored);

    QPushButton *button = f.button(QStringLiteral("cmdEditOuputs"));
    // The first click opens the grid and the second commits it. Before each one the columns are
    // set to 40, 41 and 42, so the check passes only if the click itself brings the stored widths
    // back.
    for (const QString &caption : {QStringLiteral("Commit"), QStringLiteral("Edit")}) {
        for (int c = 0; c < 3; ++c)
            grid->setColumnWidth(c, 40 + c);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->text(), caption);
        QCOMPARE(widthsOf(grid), stored);
    }
}

// With no width keys the grids keep their widths; shut-down stores all six,
// each with the widths the grid has.
void TestGridWidths::firstRunCreatesTheWidthKeys()
{
    GridFixture f;
    QVERIFY2(f.rowsAdded, qPrintable(f.file.lastError()));
    // The keys follow the order of GridLayouts::grids(). The list of grid names below has to keep
    // that order, since keys and expected widths are compared by position.
    QStringList keys;
    for (GridLayouts::Grid grid : GridLayouts::grids())
        keys.append(GridLayouts::key(grid));
    for (const QString &key : keys)
        QVERIFY(f.file.exec(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = ?"), {key}));
    QVERIFY(f.start());

    const QList<std::pair<QString, int>> grids = {
        {QStringLiteral("dgStartup"), 3},  {QStringLiteral("dgOutputs"), 3},  {QStringLiteral("dgServers"), 11},
        {QStringLiteral("fgdPairing"), 5}, {QStringLiteral("fgdServers"), 3}, {QStringLiteral("fgdOutputs"), 3},
    };
    QStringList expected;
    for (const auto &[name, columns] : grids) {
        QTableView *grid = f.grid(name);
        QVERIFY(grid);
        QCOMPARE(grid->model()->columnCount(), columns);
        // With no key to apply, the first column still has the header's default width.
        QCOMPARE(grid->columnWidth(0), grid->horizontalHeader()->defaultSectionSize());
        QStringList widths;
        for (int c = 0; c < columns; ++c)
            widths.append(QString::number(Twips::fromPixels(grid->columnWidth(c))));
        expected.append(widths.join(QLatin1Char('|')));
    }
    // Starting must not create the keys: an invalid value means that there is no such row yet.
    for (const QString &key : keys)
        QVERIFY(!f.file.key(key).isValid());

    QVERIFY(f.hub->requestClose());

    for (int i = 0; i < keys.size(); ++i)
        QCOMPARE(f.file.key(keys.at(i)).toString(), expected.at(i));
}

// Widths below the header's own minimum, and twips that whole pixels cannot
// show, are applied as stored and written back as stored.
void TestGridWidths::smallWidthsAreKeptAsStored_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("saved"); // three columns: the text is taken again from its start
    QTest::newRow("outputs") << "dgOutputs" << "DGOutputsCol" << "100|200|100";
    QTest::newRow("StartUp") << "dgStartup" << "DGStartUpCol" << "100|200|100";
    QTest::newRow("server status") << "fgdServers" << "FGServerCol" << "100|200|100";
}

void TestGridWidths::smallWidthsAreKeptAsStored()
{
    QFETCH(QString, grid);
    QFETCH(QString, key);
    QFETCH(QString, saved);
    GridFixture f;
    QVERIFY2(f.rowsAdded, qPrintable(f.file.lastError()));
    // Two widths for a grid of three columns: the third column takes the first width again, giving
    // 100, 200, 100.
    QVERIFY(f.file.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = ?"),
                        {QStringLiteral("100|200"), key}));
    QVERIFY(f.start());
    QTableView *view = f.grid(grid);
    QVERIFY(view);
    QCOMPARE(widthsOf(view), (QList<int>{Twips::toPixels(100), Twips::toPixels(200), Twips::toPixels(100)}));
    QVERIFY(f.hub->requestClose());
    // At 96 dots per inch a pixel is 15 twips, so 100 twips are about 6.7 pixels, and whole pixels
    // turned back would give 90 or 105. Finding 100 again shows that the stored twips were kept.
    QCOMPARE(f.file.key(key).toString(), saved);
}

QTEST_MAIN(TestGridWidths)
#include "TestGridWidths.moc"
