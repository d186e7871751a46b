/*
 * Runs a whole hub against a freshly created configuration file and checks how error events, timer
 * ticks and closing turn into e-mails and shell log lines. Each test builds its own fixture,
 * changes the database or the link records, then calls into the hub and compares what came out.
 * Database changes come before startUp(), link texts after it. Time comes from a manual clock
 * fixed at 10:00:00 and the ticks are called directly, so no test waits for real time to pass.
 */
#include "app/Hub.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One emission of emailDue, kept in the order in which the signals arrived.
struct Email
{
    QString subject;
    QString body;
};

// A hub in a fresh working directory made as --init-config makes it, its
// e-mail hand-over recorded.
class HubFixture
{
public:
    HubFixture()
        : clock(QDateTime(QDate(2024, 12, 17), QTime(10, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        QString error;
        // The hub is built on the same directory further down, so a failure here ends the program
        // instead of leaving a fixture with a null hub.
        if (!ConfigFileCreator::create(dir.filePath(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        hub = std::make_unique<Hub>(clock, operatorInterface, dir.path());
        // The lambda writes to this fixture's list through the captured this, so the fixture must
        // stay at one address while the hub lives.
        QObject::connect(&hub->parts().emailPolicy, &EmailPolicy::emailDue, &hub->parts().emailPolicy,
                         [this](const QString &subject, const QString &body) { emails.append({subject, body}); });
    }

    // A statement on the file beside the hub's connection.
    void exec(const QString &sql, const QVariantList &values)
    {
        const QString name = QStringLiteral("fixture");
        {
            // The inner braces destroy the query and the database handle before removeDatabase(),
            // which Qt requires: a connection still referenced there is reported as in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dir.filePath(ConfigDatabase::fileName()));
            QVERIFY(db.open());
            QSqlQuery query(db);
            query.prepare(sql);
            // Values fill the ? marks from left to right, so their order must follow the
            // statement; a statement without marks takes an empty list.
            for (const QVariant &value : values)
                query.addBindValue(value);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Link i named as given, holding a notification text.
    void holdNotification(int index, const QString &site, const QDateTime &nextEmail)
    {
        ServerLink &link = hub->parts().serverLinks[index];
        link.Description = site;
        link.PendingNotify = QStringLiteral("held for ") + site;
        link.NextEmail = nextEmail;
    }

    // Members are destroyed in reverse order, so the hub goes before the operator interface, the
    // clock and the directory it was built with.
    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::unique_ptr<Hub> hub;
    QList<Email> emails;
};

// Reducing the mails to subjects lets one comparison check their number, order and wording.
QStringList subjects(const QList<Email> &emails)
{
    QStringList list;
    for (const Email &email : emails)
        list << email.subject;
    return list;
}

}

// How the hub builds and connects the shell command and the notification policies.
class TestHubNotify : public QObject
{
    Q_OBJECT

private slots:
    void startUpReadsTheShellParts();
    void errorEventsReachBothPolicies();
    void ticksSendDelayedTextsAndFlushTheShellLog();
    void closeTestHandsOverHeldTextsBeforeAsking();
};

void TestHubNotify::startUpReadsTheShellParts()
{
    HubFixture f;
    // Both rows are changed before startUp(), and the checks below show the hub running with the
    // changed values.
    f.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = ?"),
           {QStringLiteral("/usr/local/bin/notify --site 4"), QStringLiteral("NotifyShellCmd")});
    f.exec(QStringLiteral("UPDATE StartUp SET Key_Data = ? WHERE Key_Description = ?"),
           {QStringLiteral("7"), QStringLiteral("ShellRateErrorThreshold")});
    QVERIFY(f.hub->startUp());
    ShellCommand &shell = f.hub->parts().shellCommand;
    QCOMPARE(shell.command(), QStringLiteral("/usr/local/bin/notify --site 4"));
    // The log lines are compared after a log tick, which brings the logged text into shellLog().
    f.hub->parts().timers.logTick();
    QCOMPARE(shell.shellLog().lines(),
             QStringList{QStringLiteral("2024-12-17 10:00:00  Shell: Command string is /usr/local/bin/notify --site 4")});
    QCOMPARE(f.hub->parts().shellPolicy.errorRateText(),
             QStringLiteral("Error Threshold (events/period) = 7 per 600 seconds"));
    // With the clock standing at 10:00:00, a period of 600 seconds puts this at 10:10:00.
    QCOMPARE(f.hub->parts().shellPolicy.nextShellError(), f.clock.now().addSecs(600));
    // The recordset loader gave every ErrorCodes row its slot.
    QVERIFY(f.hub->parts().shellPolicy.findErrorCodeSlot(100) == 0);
    // The comparison with 0 rules out a negative result as well as the slot that code 100 holds.
    QVERIFY(f.hub->parts().shellPolicy.findErrorCodeSlot(902) > 0);
}

void TestHubNotify::errorEventsReachBothPolicies()
{
    HubFixture f;
    // Both flags are set on one code, so a single event has to reach the e-mail policy and the
    // shell policy.
    f.exec(QStringLiteral("UPDATE ErrorCodes SET SMTP = 'Y', Shell = 'Y' WHERE ErrorNumber = 206"), {});
    QVERIFY(f.hub->startUp());
    f.hub->parts().errors.createError(QStringLiteral("Depot A"), 206, {});
    QCOMPARE(subjects(f.emails), QStringList{QStringLiteral("ZENTHUB Error Event")});
    QCOMPARE(f.emails[0].body, f.hub->parts().errors.messageBody());
    const int slot = f.hub->parts().shellPolicy.findErrorCodeSlot(206);
    QCOMPARE(f.hub->parts().shellPolicy.errorCodeSlot(slot).RecentCount, 1);
}

void TestHubNotify::ticksSendDelayedTextsAndFlushTheShellLog()
{
    HubFixture f;
    QVERIFY(f.hub->startUp());
    f.hub->parts().serverLinks.setServerCount(2);
    // The due time is 09:59:59, one second before the clock, so the next system tick finds the
    // text due. Index 1 is the last of the two links; link 0 is given no text and must add no
    // mail.
    f.holdNotification(1, QStringLiteral("Depot B"), f.clock.now().addSecs(-1));
    f.hub->parts().errors.setPendingErrorText(QStringLiteral("held error"));
    f.hub->parts().errors.setNextErrorEmail(f.clock.now().addSecs(-1));
    f.hub->parts().timers.systemTick();
    // The order matters here: the link's text goes out ahead of the held error text.
    QCOMPARE(subjects(f.emails),
             (QStringList{QStringLiteral("ZENT HUB Delayed Multiple Notification Event for Depot B"),
                          QStringLiteral("ZENT HUB Multiple Error Event")}));
    QCOMPARE(f.emails[1].body, QStringLiteral("held error"));

    f.hub->parts().shellCommand.logShell(QStringLiteral("Shell: after the tick"));
    f.hub->parts().timers.logTick();
    QCOMPARE(f.hub->parts().shellCommand.shellLog().lines().first(),
             QStringLiteral("2024-12-17 10:00:00  Shell: after the tick"));
}

void TestHubNotify::closeTestHandsOverHeldTextsBeforeAsking()
{
    HubFixture f;
    bool queueEmpty = false;
    // The callback reads the flag by reference, so changing the local variable later changes the
    // answer the hub gets.
    f.hub->setEmailComplete([&queueEmpty] { return queueEmpty; });
    QVERIFY(f.hub->startUp());
    f.hub->parts().serverLinks.setServerCount(3);
    // Due at 10:10:00, these texts are not yet ripe at 10:00:00; only the close can bring them out
    // now. Link 1 in between holds nothing and is passed over.
    f.holdNotification(0, QStringLiteral("Depot A"), f.clock.now().addSecs(600));
    f.holdNotification(2, QStringLiteral("Depot C"), f.clock.now().addSecs(600));
    f.hub->menuExit();
    // The callback still answers false, so the hub keeps running although the texts have already
    // been handed over.
    QCOMPARE(f.hub->state(), Hub::State::Running);
    QCOMPARE(subjects(f.emails),
             (QStringList{QStringLiteral("ZENT HUB SendImmediate Multiple Event Notification for Depot A"),
                          QStringLiteral("ZENT HUB SendImmediate Multiple Event Notification for Depot C")}));
    QCOMPARE(f.emails[1].body, QStringLiteral("held for Depot C"));
    queueEmpty = true;
    QVERIFY(f.hub->requestClose());
    // Still two mails after the second attempt: a text handed over once is not sent again.
    QCOMPARE(f.emails.size(), 2);
}

QTEST_GUILESS_MAIN(TestHubNotify)
#include "TestHubNotify.moc"
