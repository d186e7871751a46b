/*
 * Runs the loading of the configuration's recordsets against a real file: which error event a
 * missing table raises, in what order rows come, what a reopening counts, and what happens when
 * the configuration was never opened. Most tests use a fixture that creates the file but leaves it
 * closed, so that a test can first change it with plain SQL and then open and load it. Raised
 * events collect in a recorder, and the row count reaches the link table through a signal, so both
 * are checked after the load. The test of the missing description table builds the same objects
 * itself.
 */
#include "base/ErrorNumbers.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/OutputLinkTable.h"
#include "links/ServerLinkTable.h"
#include "util/ConfigFixture.h"
#include "util/ConfigRecorder.h"

#include <QTest>

#include <algorithm>

#include <memory>

class TestConfigRecordsets : public QObject
{
    Q_OBJECT

private slots:
    void withoutServerDescriptions_data();
    void withoutServerDescriptions();
    void missingTableRaisesItsEvent_data();
    void missingTableRaisesItsEvent();
    void reopeningKeepsTheLoadedCountAndDescriptionOrder();
    void closedConfigurationOpensNothing();
    void textSortsWithoutLetterCase_data();
    void textSortsWithoutLetterCase();
};

namespace {

// The recordsets over a file made as --init-config makes it.
class RecordsetFixture
{
public:
    RecordsetFixture()
        : config(files.directory())
        , recordsets(config, recorder, layouts)
    {
        // As the hub counts the links' rows.
        QObject::connect(&recordsets, &ConfigRecordsets::serversCounted, [this](int rows) {
            // The old count is kept before the new one overwrites it. With 2 rows loaded and 3
            // found on reopening, the loaded count becomes 2 and the current one 3; in the other
            // order both would be 3.
            servers.keepLoadedCount();
            servers.setServerCount(rows);
        });
        QString error;
        // The file is created here but not opened, which gives a test room to add rows or drop
        // tables first. A QVERIFY would only leave the constructor and let the test run on without
        // a file, hence qFatal.
        if (!ConfigFileCreator::create(files.path(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
    }
    void open()
    {
        // Set before the opening, so that an event raised while the file opens is recorded too.
        config.setReporters(&recorder, &recorder);
        config.openConfigDatabase();
    }
    bool addServer(const QString &description)
    {
        // Writes to the file directly, not through the recordsets, so it serves both before open()
        // and while they are open. The result is false when the SQL failed, so callers wrap it in
        // QVERIFY.
        return files.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active) VALUES (?, 'Y')"),
                          {description}, ConfigDatabase::fileName());
    }

    // Members are constructed in this order: config takes the directory of files, layouts takes
    // config, and recordsets takes config, recorder and layouts. Keep each one below what it uses.
    ConfigFixture files;
    ConfigRecorder recorder;
    ConfigDatabase config;
    ServerLinkTable servers;
    GridLayouts layouts{config};
    ConfigRecordsets recordsets;
};

}

void TestConfigRecordsets::missingTableRaisesItsEvent_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("event");
    // Each table has its own event number, so a recordset that reports under another's number
    // fails its row.
    QTest::newRow("ZENTServer") << QStringLiteral("ZENTServer") << 305;
    QTest::newRow("HubOutput") << QStringLiteral("HubOutput") << 304;
    QTest::newRow("ErrorCodes") << QStringLiteral("ErrorCodes") << 301;
    QTest::newRow("Notifications") << QStringLiteral("Notifications") << 303;
    QTest::newRow("HubOutputDesc") << QStringLiteral("HubOutputDesc") << 313;
}

void TestConfigRecordsets::missingTableRaisesItsEvent()
{
    QFETCH(QString, table);
    QFETCH(int, event);
    RecordsetFixture f;
    // The table goes before the file is opened and loaded. Its name is joined into the text
    // because SQL parameters stand for values, not for table names.
    QVERIFY(f.files.exec(QStringLiteral("DROP TABLE ") + table, {}, ConfigDatabase::fileName()));
    f.open();
    f.recordsets.loadConfigRecordsets();
    // Comparing the whole list also proves that no other recordset raised an event.
    QCOMPARE(f.recorder.numbers(), QList<int>{event});
    QVERIFY(f.recorder.events.first().source.isEmpty());
    QVERIFY(!f.recorder.events.first().detail.isEmpty());
    // The others are open all the same.
    QVERIFY(f.recordsets.startUp().isOpen());
}

void TestConfigRecordsets::reopeningKeepsTheLoadedCountAndDescriptionOrder()
{
    RecordsetFixture f;
    // Added in reverse of the expected order, so that rows coming back as inserted would fail.
    QVERIFY(f.addServer(QStringLiteral("Zulu")));
    QVERIFY(f.addServer(QStringLiteral("Alpha")));
    f.open();
    f.recordsets.loadConfigRecordsets();
    QCOMPARE(f.servers.serverCount(), 2);
    QVERIFY(f.recordsets.servers().isReadOnly());
    // Read without a moveFirst(): loading must leave the recordset on its first row.
    QCOMPARE(f.recordsets.servers().value(QStringLiteral("Description")).toString(), QStringLiteral("Alpha"));

    QVERIFY(f.addServer(QStringLiteral("Mike")));
    // Reopening must pick up the row added meanwhile and, with the optimistic lock, turn the
    // read-only recordset into a writable one.
    f.recordsets.openServersRecordset(LockMode::Optimistic);
    QCOMPARE(f.servers.loadedServerCount(), 2);
    QCOMPARE(f.servers.serverCount(), 3);
    QVERIFY(!f.recordsets.servers().isReadOnly());
    QStringList order;
    // The reference moves the recordset's own cursor, and the loop relies on the reopening having
    // put it on the first row.
    for (Recordset &rows = f.recordsets.servers(); !rows.eof(); rows.moveNext())
        order << rows.value(QStringLiteral("Description")).toString();
    QCOMPARE(order, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Mike"), QStringLiteral("Zulu")}));
    // Error codes come in number order.
    Recordset &codes = f.recordsets.errorCodes();
    // Starts below zero so that an error number of 0 would pass; the strict comparison below also
    // rejects duplicates.
    int previous = -1;
    for (codes.moveFirst(); !codes.eof(); codes.moveNext()) {
        const int number = codes.value(QStringLiteral("ErrorNumber")).toInt();
        QVERIFY(number > previous);
        previous = number;
    }
}

void TestConfigRecordsets::closedConfigurationOpensNothing()
{
    RecordsetFixture f;
    // Loading without open() must be silent: no recordset opens, no event is raised and the server
    // count stays 0.
    f.recordsets.loadConfigRecordsets();
    QVERIFY(!f.recordsets.servers().isOpen());
    QVERIFY(!f.recordsets.startUp().isOpen());
    QVERIFY(f.recorder.events.isEmpty());
    QCOMPARE(f.servers.serverCount(), 0);
}

void TestConfigRecordsets::textSortsWithoutLetterCase_data()
{
    QTest::addColumn<bool>("madeBefore");
    QTest::newRow("file made by --init-config") << false;
    QTest::newRow("file made before the collation") << true;
}

void TestConfigRecordsets::textSortsWithoutLetterCase()
{
    QFETCH(bool, madeBefore);
    RecordsetFixture f;
    const QString file = ConfigDatabase::fileName();
    // Letter case decides here: by character code the order would be Alpha, Charlie, bravo,
    // without case it is Alpha, bravo, Charlie.
    for (const char *name : {"Charlie", "bravo", "Alpha"}) {
        QVERIFY(f.addServer(QString::fromLatin1(name)));
        QVERIFY(f.files.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active) VALUES (?, 'Y')"),
                             {QString::fromLatin1(name)}, file));
    }
    // By character code aAa_C would come before aaa_b; without case it comes after.
    QVERIFY(f.files.exec(QStringLiteral("INSERT INTO StartUp (Key_Description) VALUES ('aaa_b'), ('AAA_A'), ('aAa_C')"),
                         {}, file));
    // The collations are dropped after the rows are in and before the file is opened, so the load
    // meets a file whose columns lack them and must still sort alike.
    if (madeBefore) {
        for (const char *table : {"ZENTServer", "HubOutput", "StartUp"})
            QVERIFY2(f.files.dropCollations(QString::fromLatin1(table), file), qPrintable(f.files.lastError()));
    }
    f.open();
    f.recordsets.loadConfigRecordsets();
    QVERIFY(f.recorder.events.isEmpty());

    const QStringList links = {QStringLiteral("Alpha"), QStringLiteral("bravo"), QStringLiteral("Charlie")};
    for (Recordset *rows : {&f.recordsets.servers(), &f.recordsets.outputs()}) {
        QStringList order;
        for (rows->moveFirst(); !rows->eof(); rows->moveNext())
            order << rows->value(QStringLiteral("Description")).toString();
        QCOMPARE(order, links);
    }
    QStringList keys;
    for (Recordset &rows = f.recordsets.startUp(); !rows.eof(); rows.moveNext())
        keys << rows.value(QStringLiteral("Key_Description")).toString();
    // StartUp may hold other keys from the file's creation, so only the first three are compared
    // by name.
    QCOMPARE(keys.mid(0, 3), (QStringList{QStringLiteral("AAA_A"), QStringLiteral("aaa_b"), QStringLiteral("aAa_C")}));
    QStringList sorted = keys;
    // Checks the complete key list against a caseless sort. Two keys that differ only in case
    // count as equal here and std::sort may swap them, so do not add such a pair.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(keys, sorted);
}

void TestConfigRecordsets::withoutServerDescriptions_data()
{
    QTest::addColumn<bool>("dropTable");

    QTest::newRow("with ZENTServerDesc") << false;
    QTest::newRow("without ZENTServerDesc") << true;
}

// Error event 312 at the loading of the recordsets (the hub that runs on
// without field help: TestRecordsetsInHub).
void TestConfigRecordsets::withoutServerDescriptions()
{
    QFETCH(bool, dropTable);

    ConfigFixture files;
    QString error;
    QVERIFY2(ConfigFileCreator::create(files.path(), &error), qPrintable(error));
    const QString config = files.path();
    QVERIFY(files.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, NoPair1) "
                                      "VALUES ('Site A', 'N', '127.0.0.1', '1', 30)"),
                       {}, config));
    if (dropTable)
        QVERIFY(files.exec(QStringLiteral("DROP TABLE ZENTServerDesc"), {}, config));

    ConfigRecorder recorder;
    ConfigDatabase database(files.directory());
    database.setReporters(&recorder, &recorder);
    QCOMPARE(database.openConfigDatabase(), ConfigState::Open);
    GridLayouts layouts(database);
    ConfigRecordsets recordsets(database, recorder, layouts);
    recordsets.loadConfigRecordsets();
    // Exactly one event without the table and none with it; the outputs' descriptions must open in
    // both cases.
    QCOMPARE(recorder.numbers(), dropTable ? QList<int>{ErrorNumber::ServerDescOpen} : QList<int>{});
    QCOMPARE(recordsets.serverDesc().isOpen(), !dropTable);
    QVERIFY(recordsets.outputDesc().isOpen());
    database.closeConfigDatabase();
}

QTEST_GUILESS_MAIN(TestConfigRecordsets)
#include "TestConfigRecordsets.moc"
