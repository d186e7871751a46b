#include "base/Clock.h"
#include "base/GridColour.h"
#include "base/OperatorInterface.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/LinkCounts.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"
#include "links/RecordIntake.h"
#include "links/ServerLinks.h"
#include "log/LogChannels.h"
#include "operator/LinkStatusDisplay.h"
#include "util/ConfigRecorder.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The status grids over a file whose servers table holds two rows, filed out
// of Description order, with the server links that write to them, started as
// start-up starts them.
// No record arrives in these tests: the links' intake takes what comes.
class TakeAllIntake final : public RecordIntake
{
public:
    bool acceptRecord(int, const QString &) override { return true; }
    void rulePass() override { }
};

class StatusFixture
{
public:
    StatusFixture()
        : clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)))
    {
        operatorInterface.setQuiet(true);
        QString error;
        const QString path = dir.filePath(ConfigDatabase::fileName());
        if (!ConfigFileCreator::create(path, &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("status"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery query(db);
            for (const char *name : { "Zulu", "Alpha" }) {
                query.prepare(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, "
                                             "NoPair1) VALUES (?, 'N', '127.0.0.1', '1', 'N', 5)"));
                query.addBindValue(QString::fromLatin1(name));
                if (!query.exec())
                    qFatal("fixture row not added");
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("status"));
        config = std::make_unique<ConfigDatabase>(dir.path());
        if (config->openConfigDatabase() != ConfigState::Open)
            qFatal("the configuration file did not open");
        logs = std::make_unique<LogChannels>(clock, *config);
        layouts = std::make_unique<GridLayouts>(*config);
        recordsets = std::make_unique<ConfigRecordsets>(*config, errors, *layouts);
        countLinksFrom(*recordsets, serverLinks, outputLinks);
        linkStatus = std::make_unique<LinkStatusDisplay>(
            clock, *recordsets, serverLinks, outputLinks, *layouts, operatorInterface);
        serverSockets
            = std::make_unique<ServerLinks>(clock, *recordsets, serverLinks, *logs, *linkStatus, errors, *layouts, intake);
        recordsets->loadConfigRecordsets();
        linkStatus->layoutOutputStatusGrid();
        linkStatus->layoutServerStatusGrid();
        serverSockets->loadServerClients();
        serverSockets->checkServerPostUpdate();
    }
    ~StatusFixture()
    {
        serverSockets.reset();
        config->closeConfigDatabase();
    }

    CellGridModel &servers() { return linkStatus->serverStatus(); }

    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    ConfigRecorder errors;
    ServerLinkTable serverLinks;
    OutputLinkTable outputLinks;
    std::unique_ptr<ConfigDatabase> config;
    std::unique_ptr<LogChannels> logs;
    std::unique_ptr<GridLayouts> layouts;
    std::unique_ptr<ConfigRecordsets> recordsets;
    std::unique_ptr<LinkStatusDisplay> linkStatus;
    TakeAllIntake intake;
    std::unique_ptr<ServerLinks> serverSockets;
};

}

class TestLinkStatusDisplay : public QObject
{
    Q_OBJECT

private slots:
    void layoutNamesLinksInDescriptionOrder();
    void statusGoesToTheLinksRowInItsColour_data();
    void statusGoesToTheLinksRowInItsColour();
    void unknownTableDoesNothing();
    void rowOutsideTheGridIsReportedNotThrown_data();
    void rowOutsideTheGridIsReportedNotThrown();
    void layoutKeepsStatusAndFollowsActive();
};

void TestLinkStatusDisplay::layoutNamesLinksInDescriptionOrder()
{
    StatusFixture f;
    CellGridModel &grid = f.servers();
    QCOMPARE(grid.rows(), 3);
    QCOMPARE(grid.cols(), 3);
    QCOMPARE(grid.text(0, 0), QStringLiteral("ZENT Site"));
    QCOMPARE(grid.text(0, 1), QStringLiteral("Last Update"));
    QCOMPARE(grid.text(0, 2), QStringLiteral("Status"));
    QCOMPARE(grid.text(1, 0), QStringLiteral("Alpha"));
    QCOMPARE(grid.text(2, 0), QStringLiteral("Zulu"));
    // Reset links are inactive: grey names.
    QCOMPARE(grid.colour(1, 0), std::optional<unsigned>(GridColour::Grey));
    QCOMPARE(f.linkStatus->outputStatus().text(0, 0), QStringLiteral("Upload Site"));
    QCOMPARE(f.linkStatus->outputStatus().rows(), 1);
}

void TestLinkStatusDisplay::statusGoesToTheLinksRowInItsColour_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<unsigned>("colour");
    QTest::newRow("green") << 1 << GridColour::Green;
    QTest::newRow("red") << 2 << GridColour::Red;
    QTest::newRow("grey") << 3 << GridColour::Grey;
    // Codes outside 1 to 3 fall back to black, tried below the range with 0 and above it with 9.
    QTest::newRow("other is black") << 0 << GridColour::Black;
    QTest::newRow("large is black") << 9 << GridColour::Black;
}

void TestLinkStatusDisplay::statusGoesToTheLinksRowInItsColour()
{
    QFETCH(int, code);
    QFETCH(unsigned, colour);
    StatusFixture f;
    CellGridModel &grid = f.servers();
    // Start-up has written the links' own statuses.
    const QString otherRow = grid.text(2, 2);
    f.linkStatus->showLinkStatus(LinkStatusDisplay::Servers, 0, QStringLiteral("Connected"), ColourCode(code));
    QCOMPARE(grid.text(1, 1), QStringLiteral("2024-05-06 07:08:09"));
    QCOMPARE(grid.text(1, 2), QStringLiteral("Connected"));
    QCOMPARE(grid.colour(1, 1), std::optional<unsigned>(colour));
    QCOMPARE(grid.colour(1, 2), std::optional<unsigned>(colour));
    QCOMPARE(grid.text(0, 2), QStringLiteral("Status"));
    QCOMPARE(grid.text(2, 2), otherRow);
}

void TestLinkStatusDisplay::unknownTableDoesNothing()
{
    StatusFixture f;
    const QString before = f.servers().text(1, 2);
    f.linkStatus->showLinkStatus(2, 0, QStringLiteral("x"), ColourCode::Green);
    QCOMPARE(f.servers().text(1, 2), before);
    QVERIFY(f.operatorInterface.messages().isEmpty());
}

void TestLinkStatusDisplay::rowOutsideTheGridIsReportedNotThrown_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    const QString pastTheGrid = QStringLiteral(
        "problem in grid Subscript out of range: the grid has no cell at row %1, column 1 (3 rows, 3 columns)");
    const QString beforeTheLinks = QStringLiteral("problem in grid Subscript out of range: no link row for index %1");
    QTest::newRow("past the last link") << 7 << pastTheGrid.arg(8);
    QTest::newRow("just past") << 2 << pastTheGrid.arg(3);
    QTest::newRow("-1, the heading row") << -1 << beforeTheLinks.arg(-1);
    QTest::newRow("-2") << -2 << beforeTheLinks.arg(-2);
}

void TestLinkStatusDisplay::rowOutsideTheGridIsReportedNotThrown()
{
    QFETCH(int, index);
    QFETCH(QString, message);
    StatusFixture f;
    CellGridModel &grid = f.servers();
    QStringList before;
    for (int row = 0; row < grid.rows(); ++row)
        for (int col = 0; col < 3; ++col)
            before << grid.text(row, col);
    f.linkStatus->showLinkStatus(LinkStatusDisplay::Servers, qint16(index), QStringLiteral("x"), ColourCode::Green);
    QCOMPARE(f.operatorInterface.messages().size(), 1);
    QCOMPARE(f.operatorInterface.messages().first(), message);
    QStringList after;
    for (int row = 0; row < grid.rows(); ++row)
        for (int col = 0; col < 3; ++col)
            after << grid.text(row, col);
    QCOMPARE(after, before);
}

void TestLinkStatusDisplay::layoutKeepsStatusAndFollowsActive()
{
    StatusFixture f;
    f.linkStatus->showLinkStatus(LinkStatusDisplay::Servers, 1, QStringLiteral("Lost"), ColourCode::Red);
    f.serverLinks.at(0).Active = true;
    f.linkStatus->layoutServerStatusGrid();
    CellGridModel &grid = f.servers();
    QCOMPARE(grid.colour(1, 0), std::optional<unsigned>(GridColour::Black));
    QCOMPARE(grid.colour(2, 0), std::optional<unsigned>(GridColour::Grey));
    QCOMPARE(grid.text(2, 2), QStringLiteral("Lost"));
}

QTEST_GUILESS_MAIN(TestLinkStatusDisplay)
#include "TestLinkStatusDisplay.moc"
