// Whole hub: started with its SQL store up, its servers grid gives field help only with ZENTServerDesc.

#include "app/Hub.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "operator/GridEditing.h"
#include "operator/TableGridEdit.h"
#include "store/SqlStore.h"
#include "util/ConfigFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

// A SQLite store file with the shipped tables, so that the store connects.
bool createStoreFile(const QString &path)
{
    // The variable must name the source tree. When it is unset the path becomes relative to the
    // current directory, and if no script is found there the function returns false.
    const QString source = qEnvironmentVariable("ZENTHUB_SOURCE_DIR");
    QFile ddl(QDir(source).filePath(QStringLiteral("sql/sqlite.sql")));
    if (!ddl.open(QIODevice::ReadOnly))
        return false;
    // Comment lines go before the split, since a semicolon in one would cut a statement in two.
    // The script must keep semicolons out of literals and trailing comments.
    QStringList lines;
    for (const QString &line : QString::fromUtf8(ddl.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QStringLiteral("--")))
            lines.append(line);
    bool ok = true;
    {
        // A named connection leaves the default one alone. The block ends the life of the handle
        // before removeDatabase(), which must not run while the connection is in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("store-maker"));
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'))) {
            // After the first failure ok stays false and the remaining statements are skipped. The
            // blank piece behind the last semicolon is not executed.
            if (ok && !statement.trimmed().isEmpty())
                ok = QSqlQuery(db).exec(statement);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("store-maker"));
    return ok;
}

}

class TestRecordsetsInHub : public QObject
{
    Q_OBJECT

private slots:
    void withoutServerDescriptions_data();
    void withoutServerDescriptions();
};

void TestRecordsetsInHub::withoutServerDescriptions_data()
{
    QTest::addColumn<bool>("dropTable");
    QTest::addColumn<QString>("helpCaption");

    QTest::newRow("with ZENTServerDesc") << false << QStringLiteral("Field: NoPair1   Size: 4");
    QTest::newRow("without ZENTServerDesc") << true << QString();
}

// Without ZENTServerDesc (error event 312 at the loading of the recordsets:
// TestConfigRecordsets) the hub runs on without field help in its servers
// grid, though its SQL store is up.
void TestRecordsetsInHub::withoutServerDescriptions()
{
    QFETCH(bool, dropTable);
    QFETCH(QString, helpCaption);

    ConfigFixture files;
    QString error;
    QVERIFY2(ConfigFileCreator::create(files.path(), &error), qPrintable(error));
    QVERIFY(createStoreFile(files.path(QStringLiteral("store.db"))));
    const QString config = files.path();
    QVERIFY(files.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, NoPair1) "
                                      "VALUES ('Site A', 'N', '127.0.0.1', '1', 30)"),
                       {}, config));
    // An UPDATE adds no row, so these keys must already be in StartUp. The values are bound as
    // value, then key, in the order of the placeholders.
    for (const auto &[key, value] : {std::pair{QStringLiteral("SQLDriver"), QStringLiteral("SQLite")},
                                     std::pair{QStringLiteral("SQLServerLoc"), files.path(QStringLiteral("store.db"))},
                                     std::pair{QStringLiteral("SQLEnabled"), QStringLiteral("True")}})
        QVERIFY(files.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = ?"), {value, key},
                           config));
    // Must happen before the hub starts, because its start loads the recordsets.
    if (dropTable)
        QVERIFY(files.exec(QStringLiteral("DROP TABLE ZENTServerDesc"), {}, config));

    ManualClock clock(QDateTime(QDate(2024, 12, 17), QTime(10, 0, 0)));
    HeadlessOperator operatorInterface;
    operatorInterface.setQuiet(true);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(files.directory());
    {
        // The block destroys the hub before the current directory is set back and before the
        // clock, the operator and the files it works with go.
        Hub hub(clock, operatorInterface, files.directory());
        QVERIFY(hub.startUp());
        // Makes sure the store is up, so that absent help can only come from the dropped table.
        QVERIFY(hub.parts().sqlStore.isConnected());
        TableGridEdit &grid = hub.parts().gridEditing.servers();
        grid.clickEdit();
        // The caption shows that the grid is now in editing, the state in which the move below is
        // tested.
        QCOMPARE(grid.caption(), QStringLiteral("Commit"));
        // The column is found by name, so a changed column order does not break the test.
        const int noPair1 = hub.parts().recordsets.servers().fieldIndex(QStringLiteral("NoPair1"));
        // Moves the clock off the moment the edit began; without this the check of editStart()
        // would pass even if the move restarted nothing.
        clock.advanceSeconds(20);
        grid.moveToCell(noPair1);
        QCOMPARE(grid.helpCaption(), helpCaption);
        QCOMPARE(grid.helpText().isEmpty(), dropTable);
        // The move restarts the edit period with or without help.
        QCOMPARE(grid.editStart(), clock.now());
        hub.shutDown();
    }
    QDir::setCurrent(previous);
}

QTEST_GUILESS_MAIN(TestRecordsetsInHub)
#include "TestRecordsetsInHub.moc"
