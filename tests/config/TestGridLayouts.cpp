/*
 * Checks how a stored text of widths becomes the pairing grid's column widths. Each data row is
 * written to a fresh configuration, the grid's layout is applied, and the result is read from the
 * signal this emits.
 */
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/GridLayouts.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets the list travel in a QVariant, as the data column and the spy's arguments need.
Q_DECLARE_METATYPE(QList<ColumnWidth>)

class TestGridLayouts : public QObject
{
    Q_OBJECT

private slots:
    void pairingWidths_data();
    void pairingWidths();
};

void TestGridLayouts::pairingWidths_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<ColumnWidth>>("applied");

    // Column 3 takes width 3 mod 3 = 0, so 1500, and column 4 takes width 1, so 800.
    QTest::newRow("three widths cycle over five columns") << QStringLiteral(
        "1500|800|2000") << QList<ColumnWidth> { { 0, 1500 }, { 1, 800 }, { 2, 2000 }, { 3, 1500 }, { 4, 800 } };
    // The bad entry keeps its place in the cycle: columns 1 and 4 both fall on it and get no
    // width.
    QTest::newRow("a width that is not a number leaves its column")
        << QStringLiteral("1500|wide|2000") << QList<ColumnWidth> { { 0, 1500 }, { 2, 2000 }, { 3, 1500 } };
}

// The pairing grid's widths: the stored key cycled over its five columns.
void TestGridLayouts::pairingWidths()
{
    QFETCH(QString, stored);
    QFETCH(QList<ColumnWidth>, applied);

    QTemporaryDir dir;
    QString error;
    QVERIFY2(ConfigFileCreator::create(dir.path(), &error), qPrintable(error));
    ConfigDatabase config(dir.path());
    QCOMPARE(config.openConfigDatabase(), ConfigState::Open);
    config.setStartUp(QStringLiteral("FGPairingCol"), stored);

    GridLayouts layouts(config);
    // The spy must be connected before the call, or it would miss the signal.
    QSignalSpy spy(&layouts, &GridLayouts::columnWidthsApplied);
    layouts.applyGridColumns(GridLayouts::Grid::Pairing);

    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<GridLayouts::Grid>(), GridLayouts::Grid::Pairing);
    QCOMPARE(spy.at(0).at(1).value<QList<ColumnWidth>>(), applied);
    config.closeConfigDatabase();
}

QTEST_GUILESS_MAIN(TestGridLayouts)
#include "TestGridLayouts.moc"
