#include "base/Clock.h"
#include "app/Hub.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "store/SqlStore.h"
#include "util/FreePorts.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// A hub in a fresh working directory made as --init-config makes it.
class HubFixture
{
public:
    // Without a configuration the directory stays empty, for the tests of a missing or unusable
    // file. The Hub can be made either way; the file matters only once startUp is called.
    explicit HubFixture(bool withConfig = true)
        : clock(QDateTime(QDate(2024, 12, 17), QTime(10, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        if (withConfig) {
            QString error;
            if (!ConfigFileCreator::create(configPath(), &error))
                qFatal("cannot create the configuration file: %s", qPrintable(error));
        }
        // startUp is left to the test, as presets written after it would come too late for the
        // start.
        hub = std::make_unique<Hub>(clock, operatorInterface, dir.path());
    }

    QString configPath() const { return dir.filePath(ConfigDatabase::fileName()); }
    QString logPath() const { return dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb")); }
    QString logText() const
    {
        // The tests also read the log while the hub runs, so they rely on its lines reaching the
        // file at once and not only at the close.
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Sets a StartUp value in the file before the hub starts.
    void preset(const QString &key, const QString &value)
    {
        // Opens and closes the file by itself and shares nothing with the hub's own configuration
        // object.
        ConfigDatabase config(dir.path());
        config.openConfigDatabase();
        config.setStartUp(key, value);
        config.closeConfigDatabase();
    }
    QString stored(const QString &key)
    {
        ConfigDatabase config(dir.path());
        config.openConfigDatabase();
        // No setting has the text <absent>, so a missing key cannot pass for a stored value in a
        // comparison.
        return config.getStartUp(false, key, QStringLiteral("<absent>"));
    }

    // An SQLite store with the packet and notification tables, and the keys that use it.
    bool makeStore(const QString &name)
    {
        // Failures are gathered here and returned, because QVERIFY cannot be used in a function
        // that returns a value. Callers put the whole call inside QVERIFY.
        bool ok = false;
        {
            // The block ends db and query before removeDatabase, so that the connection name is
            // free for the next call.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("store-maker"));
            db.setDatabaseName(dir.filePath(name));
            QSqlQuery query(db);
            // The chain stops at the first failure, so no table is made on a connection that did
            // not open.
            ok = db.open()
                 && query.exec(QStringLiteral("CREATE TABLE ZENT000Data (PacketID INTEGER, DateSaved DATETIME, "
                                              "SentTime DATETIME, ProcessCode SMALLINT, Field00 VARCHAR(20))"))
                 && query.exec(QStringLiteral("CREATE TABLE ZENTNotifications (PacketID INTEGER, DateSaved DATETIME, "
                                              "Site VARCHAR(50), Notify VARCHAR(255))"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("store-maker"));
        return ok;
    }
    // Runs one statement on the configuration file before the hub starts.
    bool exec(const QString &statement, const QVariantList &values)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("config-editor"));
            db.setDatabaseName(configPath());
            QSqlQuery query(db);
            // The statement uses ? marks, filled in the order of values. A null QVariant is stored
            // as NULL, which the "NoEvents empty" row relies on.
            ok = db.open() && query.prepare(statement);
            for (const QVariant &value : values)
                query.addBindValue(value);
            ok = ok && query.exec();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("config-editor"));
        return ok;
    }
    // Only writes the keys and does not make the file: a test can name a store that does not exist
    // yet. Call it before startUp.
    void useStore(const QString &name)
    {
        preset(QStringLiteral("SQLDriver"), QStringLiteral("SQLite"));
        preset(QStringLiteral("SQLServerLoc"), dir.filePath(name));
        preset(QStringLiteral("SQLEnabled"), QStringLiteral("True"));
        // systemTicksReopenAStoreThatWasDown steps its clock by 30 s and 31 s to suit these 60 s.
        preset(QStringLiteral("SQLRetryPeriod"), QStringLiteral("60"));
    }

    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    // Declared last and so destroyed first, before the clock, the operator interface and the
    // directory it was given.
    std::unique_ptr<Hub> hub;
};

}

// Each test makes its own HubFixture, so no file, clock or counter carries over from one to the
// next. A method ending in _data supplies the rows for the test of the same name.
class TestHub : public QObject
{
    Q_OBJECT

private slots:
    void stagesRunInOrder();
    void missingDatabaseClosesWithoutTrace();
    void unusableDatabaseIsTheSameFailure_data();
    void unusableDatabaseIsTheSameFailure();
    void windowSizeAndCaption_data();
    void windowSizeAndCaption();
    void shutDownWritesSizeAndClosingLines();
    void closeTestWaitsForEmail();
    void exitIgnoreEmailClosesAtOnce();
    void errorsAreDroppedWhileStarting();
    void closeDuringStartUpWaitsForTheLastStage();
    void firstSystemTickResetsCounters();
    void failingTickStepRaisesItsEventAndTheLaterStepsStillRun();
    void linkValueThatDoesNotConvertIsNamed_data();
    void linkValueThatDoesNotConvertIsNamed();
    void forceBackupRunsOnNextSystemTick();
    void systemTicksReopenAStoreThatWasDown();
    void shutDownClosesAConnectedStore();
    void malformedLinkTableDoesNotStopStartUp_data();
    void malformedLinkTableDoesNotStopStartUp();
};

// Compares the whole history of stage texts, so a stage that is left out, repeated or out of place
// fails the test.
void TestHub::stagesRunInOrder()
{
    HubFixture f;
    QVERIFY(f.hub->startUp());
    QStringList expected{QStringLiteral("Looking for the local system database")};
    expected += Hub::stageTexts();
    QCOMPARE(f.operatorInterface.loadInfoHistory(), expected);
    // The expected list comes from the Hub itself; these two lines tie its ends to fixed texts.
    QCOMPARE(Hub::stageTexts().first(), QStringLiteral("Initialising logs"));
    QCOMPARE(Hub::stageTexts().last(), QStringLiteral("Starting Email server"));
    // The stage text must be cleared once the hub runs, or the last stage would stay on show.
    QCOMPARE(f.operatorInterface.loadInfo(), QString());
    QCOMPARE(f.hub->state(), Hub::State::Running);
    QVERIFY(!f.hub->startupInProgress());
    QVERIFY(f.logText().contains(QStringLiteral("ZENTHub Application  V1.0 (64) has started.")));
}

// The hub must give up before it makes its log directory, so the operator's message is the one
// sign of the failure.
void TestHub::missingDatabaseClosesWithoutTrace()
{
    HubFixture f(false);
    QVERIFY(!f.hub->startUp());
    QCOMPARE(f.operatorInterface.messages(),
             QStringList{QStringLiteral(
                 "ZENTHubsys.mdb Database failure. Probably missing in the current directory. Closing application")});
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QCOMPARE(f.hub->exitCode(), 1);
    // A start that failed never counts as finished, so the flag stays set even though the hub has
    // ended.
    QVERIFY(f.hub->startupInProgress());
    // SQLite makes a missing file when it opens one for writing; the hub must not leave such an
    // empty database behind.
    QVERIFY(!QFile::exists(f.configPath()));
    QVERIFY(!QDir(f.dir.filePath(QStringLiteral("LOGS"))).exists());
}

void TestHub::unusableDatabaseIsTheSameFailure_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not sqlite") << QByteArray("this is not a database file\n");
    QByteArray jet(2048, '\0');
    // Writes the signature of an Access file at its usual place, offset 4. It replaces 15 bytes
    // with 15, so the size stays 2048.
    jet.replace(4, 15, "Standard Jet DB");
    QTest::newRow("jet file") << jet;
    // The subtle case: SQLite opens a file of length zero as a valid database without tables, so a
    // successful open is not enough for the hub to go on.
    QTest::newRow("empty") << QByteArray();
}

void TestHub::unusableDatabaseIsTheSameFailure()
{
    QFETCH(QByteArray, content);
    HubFixture f(false);
    {
        // The block closes the file, which writes it out before the hub opens it.
        QFile file(f.configPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QVERIFY(!f.hub->startUp());
    QCOMPARE(f.hub->exitCode(), 1);
    QFile file(f.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The hub must leave a file it cannot use exactly as it was, for someone may still need its
    // content.
    QCOMPARE(file.readAll(), content);
}

// An empty hubId or width means that the key is not preset and keeps what the new configuration
// file holds.
void TestHub::windowSizeAndCaption_data()
{
    QTest::addColumn<QString>("hubId");
    QTest::addColumn<QString>("width");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<QString>("captionStart");
    // Without a HubID the caption begins with "No ID" in its place.
    QTest::newRow("defaults") << QString() << QString() << 10332 << QStringLiteral("No ID   ZENTHub V1.0 (64)");
    QTest::newRow("stored") << QStringLiteral("HUB-A") << QStringLiteral("12000") << 12000
                            << QStringLiteral("HUB-A   ZENTHub V1.0 (64)");
    // A width that is not a number falls back to the default, 10332, and does not stop the start.
    QTest::newRow("not a number") << QString() << QStringLiteral("wide") << 10332
                                  << QStringLiteral("No ID   ZENTHub V");
}

void TestHub::windowSizeAndCaption()
{
    QFETCH(QString, hubId);
    QFETCH(QString, width);
    QFETCH(int, expectedWidth);
    QFETCH(QString, captionStart);
    HubFixture f;
    if (!hubId.isEmpty())
        f.preset(QStringLiteral("HubID"), hubId);
    if (!width.isEmpty())
        f.preset(QStringLiteral("WindowWidth"), width);
    QVERIFY(f.hub->startUp());
    QCOMPARE(f.hub->windowWidth(), expectedWidth);
    // No row presets the height, so it must be the default whatever happens to the width.
    QCOMPARE(f.hub->windowHeight(), 8304);
    QVERIFY2(f.hub->caption().startsWith(captionStart), qPrintable(f.hub->caption()));
}

void TestHub::shutDownWritesSizeAndClosingLines()
{
    HubFixture f;
    QVERIFY(f.hub->startUp());
    // Only the width is changed. The close writes both, so the file must then hold 9000 and the
    // default height, 8304.
    f.hub->setWindowWidth(9000);
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QCOMPARE(f.hub->exitCode(), 0);
    QCOMPARE(f.stored(QStringLiteral("WindowWidth")), QStringLiteral("9000"));
    QCOMPARE(f.stored(QStringLiteral("WindowHeight")), QStringLiteral("8304"));
    const QString log = f.logText();
    const int request = log.indexOf(QStringLiteral("System: Application has a request to be terminated."));
    const int closing = log.indexOf(QStringLiteral("  Closing Log file....."));
    // indexOf gives -1 for a missing line, so this shows that the request was logged. The next
    // check then proves that the closing line exists as well as its place after the request.
    QVERIFY(request > 0);
    QVERIFY(closing > request);
}

void TestHub::closeTestWaitsForEmail()
{
    HubFixture f;
    bool queueEmpty = false;
    // Stands in for the real queue check, so the test decides when the mail is done with and needs
    // no mail server. The lambda reads the flag anew at each close.
    f.hub->setEmailComplete([&queueEmpty] { return queueEmpty; });
    QVERIFY(f.hub->startUp());
    // Refused, as the flag is still false: the hub stays in Running and tells the operator to try
    // again.
    f.hub->menuExit();
    QCOMPARE(f.hub->state(), Hub::State::Running);
    QCOMPARE(f.operatorInterface.lastMessage(), QStringLiteral("Waiting for email to be sent. Try again"));
    queueEmpty = true;
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QVERIFY(f.logText().contains(QStringLiteral("System: File Menu Exit has been activated.")));
}

void TestHub::exitIgnoreEmailClosesAtOnce()
{
    HubFixture f;
    // Never complete: if this exit asked about the queue at all, it could not get through.
    f.hub->setEmailComplete([] { return false; });
    QVERIFY(f.hub->startUp());
    f.hub->menuExitIgnoreEmail();
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    // Unlike a refused exit, this one shows the operator nothing; the log alone tells that
    // messages were lost.
    QVERIFY(f.operatorInterface.messages().isEmpty());
    QVERIFY(f.logText().contains(QStringLiteral(
        "System: File Menu Exit Ignore Email has been activated. Outstanding email messages will be lost.")));
}

// The same event is raised before and after the start, and only the second may reach the signal.
// startupInProgress is already true in a Hub that has not been started.
void TestHub::errorsAreDroppedWhileStarting()
{
    HubFixture f;
    int raised = 0;
    connect(&f.hub->parts().errors, &ErrorEvents::errorRaised, this, [&raised] { ++raised; });
    QVERIFY(f.hub->startupInProgress());
    f.hub->parts().errors.createError(QString(), 902, QStringLiteral("before"));
    QCOMPARE(raised, 0);
    QVERIFY(f.hub->startUp());
    f.hub->parts().errors.createError(QString(), 902, QStringLiteral("after"));
    // Connected since before the start, the counter would also have seen an event raised during
    // it; 1 shows that there was none.
    QCOMPARE(raised, 1);
}

// The close is asked for from inside a stage, when the hub is only partly built. It has to be
// remembered and carried out after the last stage.
void TestHub::closeDuringStartUpWaitsForTheLastStage()
{
    HubFixture f;
    QStringList stagesAtEnd;
    // A close arriving while a stage lets queued events run.
    connect(&f.hub->parts().logs.system(), &LogChannel::lineInserted, this, [&f](const QString &line) {
        // Either text will do, and each line that matches asks again, so repeated requests must do
        // no harm.
        if (line.contains(QStringLiteral("Notify Log intialised")) || line.contains(QStringLiteral("System log")))
            f.hub->requestClose();
    });
    // Copies the history at the moment the hub ends; read after startUp, it could not show which
    // stages came before the end.
    connect(f.hub.get(), &Hub::ended, this,
            [&f, &stagesAtEnd] { stagesAtEnd = f.operatorInterface.loadInfoHistory(); });
    // The start still counts as successful, although the hub has already ended when the call
    // returns.
    QVERIFY(f.hub->startUp());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QCOMPARE(stagesAtEnd.last(), QStringLiteral("Starting Email server"));
}

// The first tick resets the counters whatever they hold and sets the next reset 24 hours on: from
// 10:00:00 on the 17th to 10:00:00 on the 18th.
void TestHub::firstSystemTickResetsCounters()
{
    HubFixture f;
    QVERIFY(f.hub->startUp());
    for (int i = 0; i < 7; ++i)
        f.hub->parts().errors.countErrorEvent();
    f.hub->parts().timers.systemTick();
    QCOMPARE(f.hub->parts().errors.errorEventCount(), 0);
    QCOMPARE(f.hub->parts().timers.eventCountersText(),
             QStringLiteral("Notification Event Counters next reset at 2024-12-18 10:00:00"));
    QCOMPARE(f.hub->parts().timers.errorCountText(), QStringLiteral("Error Event Counter next reset at 2024-12-18 10:00:00"));
    // Not again before the 24 hours are up.
    for (int i = 0; i < 3; ++i)
        f.hub->parts().errors.countErrorEvent();
    // 11:00:00 on the first day, well before the next reset, so the three new events stay counted.
    f.clock.advanceSeconds(3600);
    f.hub->parts().timers.systemTick();
    QCOMPARE(f.hub->parts().errors.errorEventCount(), 3);
    // 3600 s and 82801 s make 86401 s: one second past the day, at 10:00:01 on the 18th. The next
    // reset counts from this tick and not from the time that was due, hence 10:00:01 on the 19th.
    f.clock.advanceSeconds(23 * 3600 + 1);
    f.hub->parts().timers.systemTick();
    QCOMPARE(f.hub->parts().errors.errorEventCount(), 0);
    QCOMPARE(f.hub->parts().timers.errorCountText(), QStringLiteral("Error Event Counter next reset at 2024-12-19 10:00:01"));
}

// The three ticks treat a step that throws in different ways: the system tick goes on with its
// next step, while the log and rules ticks end. Each reports its own number: 902 for system, 900
// for log, 901 for rules.
void TestHub::failingTickStepRaisesItsEventAndTheLaterStepsStillRun()
{
    HubFixture f;
    QVERIFY(f.hub->startUp());
    QList<int> raised;
    connect(&f.hub->parts().errors, &ErrorEvents::errorRaised, this,
            [&raised](const QString &, int number) { raised << number; });
    // A reference to the hub's own steps: fill puts a test function in the place of a real one,
    // and the next tick runs it.
    HubTicks &ticks = f.hub->parts().timers.ticks();
    ticks.system.fill(SystemStep::UpdateServerClients, [] { throw std::runtime_error("supervision failed"); });
    f.hub->parts().timers.systemTick();
    QCOMPARE(raised, QList<int>{902});
    // Each system step has its own guard: the counter resets still ran.
    QVERIFY(!f.hub->parts().timers.errorCountText().isEmpty());
    QVERIFY(!f.hub->parts().timers.eventCountersText().isEmpty());

    // A failing log or rules step ends its tick with its own event.
    int laterLogSteps = 0;
    ticks.log.fill(LogStep::ShowLogLine, [] { throw std::runtime_error("list broke"); });
    // This step comes after the one that throws, so a count that stays 0 shows that the log tick
    // ended there.
    ticks.log.fill(LogStep::ShowEmailLog, [&laterLogSteps] { ++laterLogSteps; });
    f.hub->parts().timers.logTick();
    ticks.rules.fill(0, [] { throw std::runtime_error("pass broke"); });
    f.hub->parts().timers.rulesTick();
    // One number for each tick that failed, in the order the ticks were called, and none twice.
    QCOMPARE(raised, (QList<int>{902, 900, 901}));
    QCOMPARE(laterLogSteps, 0);
}

void TestHub::linkValueThatDoesNotConvertIsNamed_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("line"); // in the System log after start-up
    QTest::addColumn<QString>("detail"); // of the system tick's error event; empty: none
    QTest::newRow("server port") << QStringLiteral("ZENTServer") << QStringLiteral("Port") << QStringLiteral("2700l")
                                 << QStringLiteral("System: ZENTServer SITE-T Port '2700l' is not a whole number; the "
                                                   "link cannot connect")
                                 << QStringLiteral("ZENTServer SITE-T Port '2700l' is not a whole number");
    // A null port is passed over: the link keeps the port it had, none at the start.
    QTest::newRow("server port null")
        << QStringLiteral("ZENTServer") << QStringLiteral("Port") << QString()
        << QStringLiteral("System: ZENTServer SITE-T Port is not a whole number; the link cannot connect")
        << QStringLiteral("ZENTServer SITE-T Port is not a whole number");
    QTest::newRow("NoPair1") << QStringLiteral("ZENTServer") << QStringLiteral("NoPair1") << QStringLiteral("2s")
                             << QStringLiteral("System: ZENTServer SITE-T NoPair1 '2s' is not a whole number; the "
                                               "link goes on with NoPair1 0")
                             << QString();
    QTest::newRow("NoEvents too large")
        << QStringLiteral("ZENTServer") << QStringLiteral("NoEvents") << QStringLiteral("40000")
        << QStringLiteral("System: ZENTServer SITE-T NoEvents '40000' is out of range (-32768 to 32767); the link "
                          "goes on with NoEvents 0")
        << QString();
    QTest::newRow("NoEvents empty") << QStringLiteral("ZENTServer") << QStringLiteral("NoEvents") << QString()
                                    << QStringLiteral("System: ZENTServer SITE-T NoEvents is empty; the link goes on "
                                                      "with NoEvents 0")
                                    << QString();
    QTest::newRow("output port") << QStringLiteral("HubOutput") << QStringLiteral("Port") << QStringLiteral("27o1")
                                 << QString() << QStringLiteral("HubOutput OUT-A Port '27o1' is not a whole number");
}

void TestHub::linkValueThatDoesNotConvertIsNamed()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, line);
    QFETCH(QString, detail);
    HubFixture f;
    f.preset(QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1"));
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                  "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                                  "VALUES ('SITE-T', 'Y', '127.0.0.1', ?, 'N', 2, 10, 600, 300, 'N', 'N')"),
                   {QString::number(server.serverPort())}));
    // A sound link after each of the two, which the bad value must not hold up.
    QTcpServer nextServer;
    QVERIFY(nextServer.listen(QHostAddress::LocalHost, 0));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                  "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) "
                                  "VALUES ('SITE-U', 'Y', '127.0.0.1', ?, 'N', 2, 10, 600, 300, 'N', 'N')"),
                   {QString::number(nextServer.serverPort())}));
    const quint16 outputPort = FreePorts::freePorts(2);
    QVERIFY(outputPort != 0);
    QVERIFY(f.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('OUT-A', 'Y', ?), "
                                  "('OUT-B', 'Y', ?)"),
                   {QString::number(outputPort), QString::number(outputPort + 1)}));
    QVERIFY(f.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + column
                       + QStringLiteral(" = ? WHERE Description IN ('SITE-T', 'OUT-A')"),
                   {value.isNull() ? QVariant() : QVariant(value)}));

    QVERIFY(f.hub->startUp());
    QStringList details;
    connect(&f.hub->parts().errors, &ErrorEvents::errorRaised, this,
            [&details](const QString &, int number, const QString &text) {
                if (number == 902)
                    details << text;
            });
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.systemTick();
    // The links after the bad one are served in the same tick.
    QVERIFY(nextServer.waitForNewConnection(5000));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, outputPort + 1);
    QVERIFY(client.waitForConnected(5000));
    f.hub->requestClose();
    const QString log = f.logText();
    if (!line.isEmpty())
        QVERIFY2(log.contains(line), qPrintable(log));
    QCOMPARE(details, detail.isEmpty() ? QStringList() : QStringList{detail});
    // The System line of the tick's event names the link and what is wrong in its row.
    if (!detail.isEmpty())
        QVERIFY2(log.contains(QStringLiteral("Socket [%1 ]    tmrSystem").arg(table == QLatin1String("ZENTServer")
                                                                                  ? QStringLiteral("SITE-T")
                                                                                  : QStringLiteral("OUT-A")))
                     && log.contains(detail),
                 qPrintable(log));
}

void TestHub::forceBackupRunsOnNextSystemTick()
{
    HubFixture f;
    // One minute before the clock's 10:00:00, so no regular backup is due and the first tick must
    // make none.
    f.preset(QStringLiteral("LastBackUp"), QStringLiteral("2024-12-17 09:59:00"));
    QVERIFY(f.hub->startUp());
    f.hub->parts().timers.systemTick();
    const QDir backups(f.dir.filePath(QStringLiteral("LOGS/BACKUP")));
    QCOMPARE(backups.entryList(QDir::Files).size(), 0);
    // The test needs a further tick to see the backup: the menu asks for it and the tick makes it.
    f.hub->menuForceBackup();
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.systemTick();
    // The name starts with the time of the tick that made the backup, one second after the start,
    // so exactly one file must be there.
    QCOMPARE(backups.entryList(QDir::Files),
             QStringList{QStringLiteral("2024-12-17-10-00-01_default_ZENTHUB.mdb")});
    QVERIFY(!f.stored(QStringLiteral("LastBackUp")).startsWith(QStringLiteral("2024-12-17 09:59")));
}

// Down at start-up (no file yet): the system tick looks once a retry period and
// reopens the store by itself once the file is there.
void TestHub::systemTicksReopenAStoreThatWasDown()
{
    HubFixture f;
    // Names a file that does not exist yet. The hub starts all the same and notes that the store
    // has to be opened later.
    f.useStore(QStringLiteral("store.db"));
    QVERIFY(f.hub->startUp());
    SqlStore &store = f.hub->parts().sqlStore;
    QVERIFY(!store.isConnected());
    QVERIFY(store.state().RestartPending);

    f.hub->parts().timers.systemTick(); // the first look: still no file
    QVERIFY(!store.isConnected());
    QVERIFY(f.makeStore(QStringLiteral("store.db")));
    // 30 s after the first look. The file is there by now, but the 60 s are not over, so the store
    // must stay closed.
    f.clock.advanceSeconds(30);
    f.hub->parts().timers.systemTick(); // within the retry period: no look
    QVERIFY(!store.isConnected());
    // 61 s after the first look: the period is over, and this tick opens the store without help
    // from an operator.
    f.clock.advanceSeconds(31);
    f.hub->parts().timers.systemTick();
    QVERIFY(store.isConnected());
    QCOMPARE(store.stateText(), QStringLiteral("SQL Opened"));
    // Cleared once the store is open, or later ticks would go on trying to restart it.
    QVERIFY(!store.state().RestartPending);
    QVERIFY(f.logText().contains(QStringLiteral("CSQL: Attempted to restart SQL database.")));
}

void TestHub::shutDownClosesAConnectedStore()
{
    HubFixture f;
    // Made before the start, so the store is open from the beginning and the close has something
    // to shut.
    QVERIFY(f.makeStore(QStringLiteral("store.db")));
    f.useStore(QStringLiteral("store.db"));
    QVERIFY(f.hub->startUp());
    QVERIFY(f.hub->parts().sqlStore.isConnected());
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QVERIFY(!f.hub->parts().sqlStore.isConnected());
    QCOMPARE(f.hub->parts().sqlStore.stateText(), QStringLiteral("SQL Closed"));
    const QString log = f.logText();
    const int closed = log.indexOf(QStringLiteral(" CSD: SQL Database closed"));
    QVERIFY2(closed > 0, qPrintable(log));
    // The store is closed while the log still takes lines; the other way round, its own line would
    // be lost.
    QVERIFY(closed < log.indexOf(QStringLiteral("  Closing Log file.....")));
}

void TestHub::malformedLinkTableDoesNotStopStartUp_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<bool>("checkFails"); // the post-update check reads the column; the loaders skip what fails
    // Names each row after its case, such as "ZENTServer without Active", so that a failure tells
    // which column was gone.
    const auto row = [](const char *table, const char *column, bool checkFails) {
        QTest::addRow("%s without %s", table, column)
            << QString::fromLatin1(table) << QString::fromLatin1(column) << checkFails;
    };
    row("ZENTServer", "Active", true);
    row("ZENTServer", "Port", false);
    row("ZENTServer", "Description", false);
    row("HubOutput", "Active", true);
    row("HubOutput", "Port", true);
    row("HubOutput", "Description", false);
}

// A table that lacks a column may cost its links but not the hub: it must start, run and close
// with exit code 0 in every row.
void TestHub::malformedLinkTableDoesNotStopStartUp()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(bool, checkFails);
    HubFixture f;
    f.preset(QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("table-maker"));
        db.setDatabaseName(f.configPath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        // The links go in while the tables are whole, as this INSERT names the columns that are
        // dropped later.
        QVERIFY(query.exec(QStringLiteral("INSERT INTO ZENTServer (Description, Active, Address, Port, Store, NoPair1, "
                                          "NoEvents, EmailPeriod, ShellPeriod, EmailEnabled, ShellEnabled) VALUES "
                                          "('Depot A', 'Y', '127.0.0.1', '1', 'N', 30, 3, 600, 600, 'N', 'N')")));
        QVERIFY(
            query.exec(QStringLiteral("INSERT INTO HubOutput (Description, Active, Port) VALUES ('CAD', 'Y', '0')")));
        // The names are put into the text because SQL cannot bind them. The columns differ in
        // whether the check after loading reads them, and that decides what the log must say.
        QVERIFY2(query.exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, column)),
            qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("table-maker"));

    QVERIFY(f.hub->startUp());
    QCOMPARE(f.hub->state(), Hub::State::Running);
    const QString stage = table == QStringLiteral("ZENTServer") ? QStringLiteral("Loading Server Clients")
                                                                : QStringLiteral("Loading Output Clients");
    // Compares two truth values, so it works both ways: a row with checkFails must have the line
    // for its stage, and a row without it must not. Without Active in ZENTServer, the line names
    // "Loading Server Clients".
    QCOMPARE(
        f.logText().contains(QStringLiteral("System: Start-up step failed in \"") + stage + QStringLiteral("\": ")),
        checkFails);
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->exitCode(), 0);
    QVERIFY(f.logText().contains(QStringLiteral("  Closing Log file.....")));
}

// A Hub needs an event loop but no window here, so the tests also run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestHub)
#include "TestHub.moc"
