#include "base/Clock.h"
#include "base/LogSink.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigFileCreator.h"
#include "notify/ErrorEvents.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <stdexcept>

namespace {

// Keeps messages in order of arrival, so a test can check the number and order of lines as well as
// their text.
struct RecordingLog : LogSink
{
    QStringList lines;
    void logSystem(const QString &message) override { lines << message; }
};

// Keeps applied changes and failures in separate lists, so a test can show that one key failed
// while others were still applied.
struct RecordingReport : ReReadReport
{
    QStringList lines;
    QStringList failures;
    void report(const QString &text) override { lines << text; }
    void failed(const QString &failure) override { failures << failure; }
};

// A fresh configuration file with a few rows of our own in ErrorCodes.
class ErrorFixture
{
public:
    // The file must exist and have its rows edited before config opens it, and the parameters can
    // be read only from an open database. The start-up flag is cleared last, because createError
    // stays silent while it is set.
    ErrorFixture()
        : clock(QDateTime(QDate(2024, 2, 3), QTime(14, 5, 9)))
        , config(dir.path())
        , events(clock, config, log)
    {
        QString error;
        // qFatal ends the whole run. A QVERIFY here would only leave the constructor, and the test
        // would go on with a half-built fixture.
        if (!ConfigFileCreator::create(dir.filePath(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        // The two rows differ in SMTP: 206 has "N" and must not send an e-mail, while 901 has
        // "yes", which must count although it is lower case and longer than one letter.
        setRow(206, QStringLiteral("ConnLost"), QStringLiteral("Lost"), QStringLiteral("N"));
        setRow(901, QStringLiteral("RulesTick"), QStringLiteral("Rule pass failed"), QStringLiteral("yes"));
        config.setReporters(&events, &log);
        config.openConfigDatabase();
        events.loadErrorParameters();
        events.setStartupInProgress(false);
    }

    // The shell and e-mail policies as they hear of the events; an empty one is not connected.
    void setPolicies(std::function<void(const ErrorEventRow &)> shell, std::function<void(const QString &)> email)
    {
        // An empty std::function throws when called, so it is not connected. The handlers run on
        // the emitting thread as direct calls, inside createError, so a test can read its counters
        // as soon as createError returns, and an exception from a handler travels back into
        // createError.
        if (shell)
            QObject::connect(&events, &ErrorEvents::shellErrorEventDue, &events, std::move(shell));
        if (email)
            QObject::connect(&events, &ErrorEvents::emailErrorEventDue, &events, std::move(email));
    }

    // Rewrites one existing ErrorCodes row through a connection of its own, apart from the one
    // config uses.
    void setRow(int number, const QString &function, const QString &description, const QString &smtp)
    {
        const QString name = QStringLiteral("fixture");
        {
            // The database handle and the query live in this inner block so that both are gone
            // before removeDatabase. Qt warns and leaves queries unusable if a connection is
            // removed while still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath(ConfigDatabase::fileName()));
            db.open();
            QSqlQuery query(db);
            query.prepare(QStringLiteral("UPDATE ErrorCodes SET Function = ?, Description = ?, SMTP = ? "
                                         "WHERE ErrorNumber = ?"));
            query.addBindValue(function);
            query.addBindValue(description);
            query.addBindValue(smtp);
            query.addBindValue(number);
            // An UPDATE that matches no row still succeeds, so the affected row count is what
            // reveals a number that ErrorCodes does not have.
            if (!query.exec() || query.numRowsAffected() != 1)
                qFatal("fixture row %d not set", number);
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Removes a column from ErrorCodes on a separate connection, with the same inner block as
    // setRow. The caller closes config first and opens it again afterwards.
    void dropColumn(const QString &column)
    {
        const QString name = QStringLiteral("fixture");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath(ConfigDatabase::fileName()));
            db.open();
            QSqlQuery query(db);
            // A column name cannot be bound as a query value, so it is joined into the statement
            // text.
            if (!query.exec(QStringLiteral("ALTER TABLE ErrorCodes DROP COLUMN ") + column))
                qFatal("column not dropped");
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Members are built in this order and destroyed in reverse. The directory comes first because
    // config takes its path, and events comes last because it is given the clock, config and log.
    // The directory is therefore removed after the objects that use it.
    QTemporaryDir dir;
    ManualClock clock;
    RecordingLog log;
    ConfigDatabase config;
    ErrorEvents events;
};

}

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without that ending, which then runs once per row.
class TestErrorEvents : public QObject
{
    Q_OBJECT

private slots:
    void linesAndBody_data();
    void linesAndBody();
    void repeatCheckRemembersOnlyTheLastEvent();
    void silentWhileStartingUp();
    void numberWithoutRowIsDroppedButCounts();
    void emailOnlyWhenSmtpStartsWithY();
    void failureInsideBecomesTheCatchAllLine();
    void parametersFallBackToDefaults();
    void parametersAreRoundedSixteenBitNumbers_data();
    void parametersAreRoundedSixteenBitNumbers();
    void closedConfigurationGivesTheCatchAllLine();
    void missingShellColumnFailsOnlyTheShellPath_data();
    void missingShellColumnFailsOnlyTheShellPath();
    void reReadAppliesEachChangedKeyOnItsOwn();
};

// The log line and the body break at different places: the line puts the line break before the
// colon, the body puts it after the colon and three blanks. An empty source drops the whole Socket
// part, and leaves three blanks instead of two after the time in the body.
void TestErrorEvents::linesAndBody_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("body");
    QTest::newRow("link source") << QStringLiteral("Depot A") << 206
                                 << QStringLiteral("Socket [Depot A ]    ConnLost\r\n:  Lost")
                                 << QStringLiteral("2024-02-03 14:05:09  Socket [Depot A ]    ConnLost:   \r\n  Lost");
    QTest::newRow("empty source") << QString() << 901 << QStringLiteral("RulesTick\r\n:  Rule pass failed")
                                  << QStringLiteral("2024-02-03 14:05:09   RulesTick:   \r\n  Rule pass failed");
}

// The second event uses the source "other" because the same source and number again would be
// dropped as a repeat, and no failure text would be logged.
void TestErrorEvents::linesAndBody()
{
    QFETCH(QString, source);
    QFETCH(int, number);
    QFETCH(QString, line);
    QFETCH(QString, body);
    ErrorFixture f;
    f.events.createError(source, number, QString());
    QCOMPARE(f.log.lines, QStringList { line });
    QCOMPARE(f.events.messageBody(), body);

    // The caller's failure text follows the fixed part on its own line.
    f.events.createError(QStringLiteral("other"), number, QStringLiteral("disk full"));
    QVERIFY(f.log.lines.last().endsWith(QStringLiteral("\r\n   disk full")));
}

// The count goes 1 after the two equal events, 2 after Depot B and 3 when Depot A returns. Depot A
// is logged again because the event before it was Depot B, so only an immediate repeat is
// suppressed.
void TestErrorEvents::repeatCheckRemembersOnlyTheLastEvent()
{
    ErrorFixture f;
    const QString depot = QStringLiteral("Depot A");
    f.events.createError(depot, 206, {});
    f.events.createError(depot, 206, {});
    QCOMPARE(f.log.lines.size(), 1);
    f.events.createError(QStringLiteral("Depot B"), 206, {});
    f.events.createError(depot, 206, {});
    QCOMPARE(f.log.lines.size(), 3);
    // Same number, source differing only in case: a different event.
    f.events.createError(QStringLiteral("depot a"), 206, {});
    QCOMPARE(f.log.lines.size(), 4);
}

void TestErrorEvents::silentWhileStartingUp()
{
    ErrorFixture f;
    int shellCalls = 0;
    f.setPolicies([&shellCalls](const ErrorEventRow &) { ++shellCalls; }, {});
    f.events.setStartupInProgress(true);
    f.events.createError(QString(), 901, {});
    QVERIFY(f.log.lines.isEmpty());
    QCOMPARE(shellCalls, 0);
    // The silent event is not remembered as the last one either. Otherwise the same event after
    // start-up would count as a repeat, and the checks for one line and one shell call below would
    // fail.
    QCOMPARE(f.events.lastErrorNumber(), 0);
    f.events.setStartupInProgress(false);
    f.events.createError(QString(), 901, {});
    QCOMPARE(f.log.lines.size(), 1);
    QCOMPARE(shellCalls, 1);
}

void TestErrorEvents::numberWithoutRowIsDroppedButCounts()
{
    ErrorFixture f;
    int shellCalls = 0;
    f.setPolicies([&shellCalls](const ErrorEventRow &) { ++shellCalls; }, {});
    // ErrorCodes has no row 12345, so nothing is logged or handed on, yet the number still becomes
    // the last error number.
    f.events.createError(QString(), 12345, {});
    QVERIFY(f.log.lines.isEmpty());
    QCOMPARE(shellCalls, 0);
    QCOMPARE(f.events.lastErrorNumber(), 12345);
}

void TestErrorEvents::emailOnlyWhenSmtpStartsWithY()
{
    ErrorFixture f;
    QList<int> order;
    // Both handlers write into one list, the shell one the event number and the e-mail one -1, so
    // the list shows the order between them. Event 206 adds just 206, and 901 adds 901 and then
    // -1: the shell handler hears of both events, before the e-mail handler.
    f.setPolicies(
        [&order](const ErrorEventRow &event) { order << event.number; }, [&order](const QString &) { order << -1; });
    f.events.createError(QString(), 206, {}); // SMTP "N"
    f.events.createError(QString(), 901, {}); // SMTP "yes"
    QCOMPARE(order, (QList<int> { 206, 901, -1 }));
}

void TestErrorEvents::failureInsideBecomesTheCatchAllLine()
{
    ErrorFixture f;
    f.setPolicies([](const ErrorEventRow &) { throw std::runtime_error("policy broke"); }, {});
    f.events.createError(QString(), 206, {});
    // The exception text is appended to the fixed sentence without a blank between them. The check
    // takes the last line because the event's own line may stand before it.
    QCOMPARE(f.log.lines.last(),
        QStringLiteral("System: There is an unknown problem in the CreateError functionpolicy broke"));
}

// A value that is not a number falls back to its default of 600, while the valid 4 beside it is
// taken and the key left alone stays at 600. The event before the load makes the last error number
// 206, so the zero afterwards shows that loading clears it.
void TestErrorEvents::parametersFallBackToDefaults()
{
    ErrorFixture f;
    f.config.setStartUp(QStringLiteral("EC_EmailPeriod"), QStringLiteral("abc"));
    f.config.setStartUp(QStringLiteral("EC_NoEvents"), QStringLiteral("4"));
    f.events.createError(QString(), 206, {});
    f.events.loadErrorParameters();
    QCOMPARE(f.events.ecEmailPeriod(), 600);
    QCOMPARE(f.events.ecNoEvents(), 4);
    QCOMPARE(f.events.ecShellPeriod(), 600);
    QCOMPARE(f.events.lastErrorNumber(), 0);
    QVERIFY(f.log.lines.last().contains(QStringLiteral("[EC_EmailPeriod]")));
}

// Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The range check comes after
// rounding: 32766.5 becomes 32766 and fits, but 32767.5 becomes 32768, one above the largest
// signed 16-bit number.
void TestErrorEvents::parametersAreRoundedSixteenBitNumbers_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("value"); // -1: each key's default, with the numeric-field line

    QTest::newRow("2.5 to even") << "2.5" << 2;
    QTest::newRow("3.5 to even") << "3.5" << 4;
    QTest::newRow("2.7 rounds up") << "2.7" << 3;
    QTest::newRow("32767") << "32767" << 32767;
    QTest::newRow("32766.5 to even") << "32766.5" << 32766;
    QTest::newRow("32767.5 rounds out") << "32767.5" << -1;
    QTest::newRow("32768") << "32768" << -1;
    // Cut down to 16 bits, 70000 would turn into 4464. The row makes sure that such a value is
    // refused instead of wrapped.
    QTest::newRow("70000") << "70000" << -1;
}

void TestErrorEvents::parametersAreRoundedSixteenBitNumbers()
{
    QFETCH(QString, stored);
    QFETCH(int, value);
    ErrorFixture f;
    const QStringList keys
        = { QStringLiteral("EC_EmailPeriod"), QStringLiteral("EC_NoEvents"), QStringLiteral("EC_ShellPeriod") };
    for (const QString &key : keys)
        f.config.setStartUp(key, stored);
    // Drops the lines logged so far, so that the count below covers loadErrorParameters alone.
    f.log.lines.clear();
    f.events.loadErrorParameters();
    QCOMPARE(f.events.ecEmailPeriod(), value < 0 ? 600 : value);
    QCOMPARE(f.events.ecNoEvents(), value < 0 ? 10 : value);
    QCOMPARE(f.events.ecShellPeriod(), value < 0 ? 600 : value);
    // A bad value costs one line per key, three in all. They come in the order e-mail period,
    // event count, shell period, which is why index 1 below is the EC_NoEvents line with its
    // default of 10.
    QCOMPARE(f.log.lines.size(), value < 0 ? 3 : 0);
    if (value < 0)
        QCOMPARE(f.log.lines.at(1),
            QStringLiteral("GetStartUp parameter bad: This is a numeric field. Field "
                           "[EC_NoEvents] is not a numeric value. Reverting back to "
                           "default value of 10"));
}

void TestErrorEvents::closedConfigurationGivesTheCatchAllLine()
{
    ErrorFixture f;
    int handedOn = 0;
    // Both handlers raise the same counter, so a zero at the end rules out the shell and the
    // e-mail signal together.
    f.setPolicies([&handedOn](const ErrorEventRow &) { ++handedOn; }, [&handedOn](const QString &) { ++handedOn; });
    f.config.closeConfigDatabase();
    f.log.lines.clear();
    f.events.createError(QStringLiteral("Depot A"), 206, {});
    // The comparison covers the whole list: with the database closed, the catch-all line replaces
    // the event's normal line instead of following it.
    QCOMPARE(f.log.lines,
        QStringList { QStringLiteral("System: There is an unknown problem in the CreateError "
                                     "functionThe configuration database is closed") });
    QCOMPARE(handedOn, 0);
}

void TestErrorEvents::missingShellColumnFailsOnlyTheShellPath_data()
{
    QTest::addColumn<QString>("column");
    QTest::newRow("Shell") << QStringLiteral("Shell");
    QTest::newRow("ShellText") << QStringLiteral("ShellText");
}

void TestErrorEvents::missingShellColumnFailsOnlyTheShellPath()
{
    QFETCH(QString, column);
    ErrorFixture f;
    f.config.closeConfigDatabase();
    f.dropColumn(column);
    QCOMPARE(f.config.openConfigDatabase(), ConfigState::Open);
    int shellCalls = 0;
    QStringList mailed;
    f.setPolicies(
        [&shellCalls](const ErrorEventRow &) { ++shellCalls; }, [&mailed](const QString &body) { mailed << body; });
    f.events.createError(QStringLiteral("Depot A"), 901, {});
    QCOMPARE(f.log.lines.first(), QStringLiteral("Socket [Depot A ]    RulesTick\r\n:  Rule pass failed"));
    QCOMPARE(mailed, QStringList { f.events.messageBody() });
    QCOMPARE(shellCalls, 0);
    QCOMPARE(f.log.lines.size(), 2);
    QVERIFY(f.log.lines.last().startsWith(
        QStringLiteral("System: There is an unknown problem in the CreateError function")));
}

// Each key is its own step: a bad one is reported and the others still apply;
// only a new event count says the counter was cleared.
void TestErrorEvents::reReadAppliesEachChangedKeyOnItsOwn()
{
    ErrorFixture f;
    // Raises the event counter above zero, so that the zero checked at the end proves a reset.
    f.events.countErrorEvent();
    RecordingReport unchanged;
    // With nothing changed in the file, the result is false and neither list gets an entry.
    QVERIFY(!f.events.reReadStartUp(unchanged));
    QVERIFY(unchanged.lines.isEmpty());
    QVERIFY(unchanged.failures.isEmpty());

    // 40000 is above 32767, so this key must fail while the two after it are applied.
    f.config.setStartUp(QStringLiteral("EC_EmailPeriod"), QStringLiteral("40000"));
    f.config.setStartUp(QStringLiteral("EC_NoEvents"), QStringLiteral("4"));
    f.config.setStartUp(QStringLiteral("EC_ShellPeriod"), QStringLiteral("900"));
    RecordingReport changed;
    // The result is true although one key failed, because other keys did change.
    QVERIFY(f.events.reReadStartUp(changed));
    QCOMPARE(changed.failures.size(), 1);
    QVERIFY2(changed.failures.at(0).contains(QStringLiteral("EC_EmailPeriod")), qPrintable(changed.failures.at(0)));
    QCOMPARE(changed.lines,
        (QStringList { QStringLiteral("System: Email Event Counter has been reset."),
            QStringLiteral("System: Shell Timer reset to new period of 900 seconds") }));
    // The refused value leaves the period at 600, the value it had before.
    QCOMPARE(f.events.ecEmailPeriod(), 600);
    QCOMPARE(f.events.ecNoEvents(), 4);
    QCOMPARE(f.events.ecShellPeriod(), 900);
    QCOMPARE(f.events.errorEventCount(), 0);
}

// Supplies a main function with a core application and no GUI. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestErrorEvents)
#include "TestErrorEvents.moc"
