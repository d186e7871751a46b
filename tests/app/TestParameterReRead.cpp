// The parameter re-read on a whole hub: a real configuration file made as
// --init-config makes it, the manual clock, and for the store a real PostgreSQL
// server (ZENTHUB_PG_HOST and ZENTHUB_PG_DB from the test script, or the cluster
// ctest starts, ZENTHUB_PG_SHARED); without one the store cases skip.

#include "app/Hub.h"
#include "base/Clock.h"
#include "base/DateText.h"
#include "base/ErrorNumbers.h"
#include "base/GridColour.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"
#include "store/StoreFixture.h"
#include "util/FlushTurn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Where the manual clock starts; the expected times below are counted from it. The LastBackUp the
// fixture presets, 03:01 the same day, is 6 hours 59 minutes earlier.
const QDateTime Start(QDate(2024, 12, 17), QTime(10, 0, 0));
// What a failed step reports, followed by the error text, such as "Overflow: EC_NoEvents = 40000".
const QString Problem = QStringLiteral(
    "System: Update has found a problem. The parameter changed has the following Windows error.  ");
const QString NoChanges = QStringLiteral("System: No changes have been detected");

// A started hub in a fresh working directory; keys preset before the start are
// the values in use, keys edited afterwards go through the StartUp grid's edit.
class ReReadFixture
{
public:
    ReReadFixture()
        : clock(Start)
    {
        operatorInterface.setQuiet(true);
        QString error;
        // The file has to be made first, because each preset below opens it and changes a row.
        if (!ConfigFileCreator::create(dir.filePath(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        preset(QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1"));
        // As a hub that has run for a while has them.
        preset(QStringLiteral("EmailFrom"), QStringLiteral("hub@example.org"));
        preset(QStringLiteral("HubID"), QStringLiteral("Test Hub"));
        preset(QStringLiteral("LastBackUp"), QStringLiteral("2024-12-17 03:01:00"));
    }
    ~ReReadFixture()
    {
        // A test that returns early may leave no hub or one that did not start; a running one
        // alone needs closing here.
        if (hub && hub->state() == Hub::State::Running)
            hub->closeIgnoringEmail(QStringLiteral("test over"));
    }

    // Writes the row through a connection of its own that is closed again at once, so the hub
    // finds the value when start() opens the file.
    void preset(const QString &key, const QString &value)
    {
        ConfigDatabase config(dir.path());
        config.openConfigDatabase();
        config.setStartUp(key, value);
        config.closeConfigDatabase();
    }
    bool start()
    {
        hub = std::make_unique<Hub>(clock, operatorInterface, dir.path());
        return hub->startUp();
    }

    // The operator's edit of the StartUp grid: open, change the rows, Commit.
    void openEdit()
    {
        // clickEdit is a toggle: the first click opens the edit and the next one commits it.
        // Without this check, the second edit() of a test would commit the first change on its
        // own.
        if (!hub->parts().gridEditing.startUp().isEditMode())
            hub->parts().gridEditing.startUp().clickEdit();
    }
    // Changes the first row whose key matches, whatever its case, and leaves the edit open, so
    // several calls go into one commit.
    void edit(const QString &key, const QString &value)
    {
        openEdit();
        Recordset &startUp = hub->parts().recordsets.startUp();
        const int keyColumn = startUp.fieldIndex(QStringLiteral("Key_Description"));
        const int dataColumn = startUp.fieldIndex(QStringLiteral("Key_Data"));
        for (int row = 0; row < startUp.rowCount(); ++row) {
            if (startUp.valueAt(row, keyColumn).toString().compare(key, Qt::CaseInsensitive) == 0) {
                startUp.setValueAt(row, dataColumn, value);
                return;
            }
        }
        // QFAIL marks the test as failed but returns from this helper only; the calling test runs
        // on.
        QFAIL(qPrintable(QStringLiteral("no StartUp row ") + key));
    }
    // Commit of the open edit (opened first when it is not).
    QStringList commit()
    {
        openEdit();
        // The click that commits, and with it runs the re-read. With nothing edited, openEdit()
        // has just made the first click, so a bare commit() is an open followed by a Commit
        // without changes.
        hub->parts().gridEditing.startUp().clickEdit();
        return reports();
    }
    QStringList reports() const
    {
        // The text ends with CR LF, so the split leaves an empty last entry: "a", "b" and "" for
        // two lines. An empty box splits into one empty entry, and removing it gives an empty
        // list.
        QStringList lines = hub->parts().infoBox.text().split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    // Reads the configuration and not the value in use, so a test can tell a typed, a stored and
    // an applied value apart.
    QString stored(const QString &key)
    {
        return hub->parts().config.getStartUp(false, key, QStringLiteral("<absent>"));
    }
    QStringList systemLines() const
    {
        flushTurn();
        return hub->parts().logs.system().lines();
    }
    bool systemLogHas(const QString &text) const
    {
        // Compares the end of the line, so whatever the list puts before the text does not matter.
        for (const QString &line : systemLines())
            if (line.endsWith(text))
                return true;
        return false;
    }
    QString fileText(const QString &path) const
    {
        // The log file is written a loop turn at a time, so the pending lines have to be flushed
        // before the file is read.
        flushTurn();
        QFile file(path);
        // A file that cannot be opened gives an empty text. A check that something is absent
        // therefore proves nothing unless another check finds something present in the same text.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The hub is given the directory's path, the clock and the operator, so it is declared after
    // them and is destroyed first.
    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::unique_ptr<Hub> hub;
};

// The NoPair2 times of the waiting packets, in slot order.
QList<int> noPair2Times(const RuleEngine &rules)
{
    QList<int> times;
    const NoPairArray &array = rules.noPairArray();
    // Goes from one slot in use to the next until the result is negative. The search resumes at
    // slot + 1, or it would find the same slot again.
    for (int slot = array.nextInUse(0); slot >= 0; slot = array.nextInUse(slot + 1))
        times.append(array[slot].NoPair2Period);
    return times;
}
}

// The tests share one path: preset keys, start the hub, edit rows of the StartUp grid, commit,
// then compare the info box line by line with the expected reports and the parts of the hub with
// the new values. Many commit a second time and expect "No changes", which shows that the value
// just applied is the one the next re-read compares with. Time moves only through the manual
// clock, so expected times can be compared exactly.
class TestParameterReRead : public QObject
{
    Q_OBJECT

private slots:
    void commitWithoutChangeSaysSo();
    void pausePeriodResumesPausedListsOnePeriodFromNow();
    void editPeriodGivesOpenGridsAFreshPeriod();
    void shellHoldBackRestartsOnlyWhenChanged();
    void emailSettingChangesAreReported_data();
    void emailSettingChangesAreReported();
    void enableEmailFollowsTheKey();
    void senderWithoutAtIsReportedAtStartAndEachReRead();
    void errorEventParameters();
    void rejectedValueFallsBackToItsDefault();
    void noPair2_data();
    void noPair2();
    void noPairSlotsAtTheNextStart_data();
    void noPairSlotsAtTheNextStart();
    void shellCommandReachesTheShellFrame();
    void logNameReconnectsUnderTheNewName();
    void uncreatableLogDirectoryFallsBackToLocal();
    void backUpSchedule_data();
    void backUpSchedule();
    void backUpWhileStartUpOpenCommitsAndReReads();
    void failureIsReportedAndTheNextStepRuns();
    void eachRateSettingIsItsOwnStep();
    void onlyRealChangesAreReported();
    void sqlLocationReconnectsAndDisableOnlyStopsStoring();
    void sqlFrameUpdateAppliesSilently();
    void sqlFrameUpdateKeepsAnOpenStartUpEdit();
};

void TestParameterReRead::commitWithoutChangeSaysSo()
{
    ReReadFixture f;
    QVERIFY(f.start());
    const QString caption = f.hub->caption();
    QCOMPARE(f.commit(), QStringList{NoChanges});
    QVERIFY(f.hub->parts().infoBox.isVisible());
    QVERIFY(f.systemLogHas(NoChanges));
    QCOMPARE(f.hub->caption(), caption);
    // Back to read-only, bound and blue.
    QVERIFY(f.hub->parts().recordsets.startUp().isReadOnly());
    QVERIFY(f.hub->parts().recordsets.startUpGrid().isBound());
    QCOMPARE(f.hub->parts().recordsets.startUpGrid().textColour(), GridColour::Blue);
    QCOMPARE(f.hub->parts().gridEditing.startUp().caption(), QStringLiteral("Edit"));

    // The next commit starts with an empty box.
    QCOMPARE(f.commit(), QStringList{NoChanges});
}

void TestParameterReRead::pausePeriodResumesPausedListsOnePeriodFromNow()
{
    ReReadFixture f;
    QVERIFY(f.start());
    LogChannel &servers = f.hub->parts().logs.servers();
    // Paused at 10:00:00 with the default period of 30 seconds, so until 10:00:30.
    servers.setPaused(true); // until now + 30
    f.clock.advanceSeconds(10);
    f.edit(QStringLiteral("PausePeriod"), QStringLiteral("60"));
    QCOMPARE(f.commit(), QStringList{QStringLiteral(
                             "System: All Log pause timers have been reset. Pause timer set to  60 seconds")});
    QCOMPARE(f.hub->parts().logs.pausePeriod(), 60);
    // The commit is at 10:00:10, so the new pause time is 10:01:10. It is set on all four lists,
    // although just the servers list was paused.
    const QDateTime committedAt = f.clock.now();
    for (LogChannel *channel : {&f.hub->parts().logs.system(), &servers, &f.hub->parts().logs.outputs(), &f.hub->parts().logs.notify()})
        QCOMPARE(channel->pauseUntil(), committedAt.addSecs(60));

    // Now 10:01:09, one second before the new end; two seconds more make it 10:01:11. showLogLine
    // is run after each advance so that the lists look at the clock again.
    f.clock.advanceSeconds(59);
    f.hub->parts().logs.showLogLine();
    QVERIFY(servers.isPaused()); // the old 30 seconds have long passed
    f.clock.advanceSeconds(2);
    f.hub->parts().logs.showLogLine();
    QVERIFY(!servers.isPaused());

    // Unchanged: no report, the pause times stay.
    QCOMPARE(f.commit(), QStringList{NoChanges});
    // A commit without a change must not push the pause time on, or repeated commits would keep a
    // list paused.
    QCOMPARE(servers.pauseUntil(), committedAt.addSecs(60));
}

void TestParameterReRead::editPeriodGivesOpenGridsAFreshPeriod()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // Moves the clock away from the start, so that an edit start left at its old time could not
    // equal the time of the commit.
    f.clock.advanceSeconds(25);
    f.edit(QStringLiteral("EditPeriod"), QStringLiteral("45"));
    QCOMPARE(f.commit(),
             QStringList{QStringLiteral("System: Data grids edit period before time out set to  45 seconds")});
    QCOMPARE(f.hub->parts().settingsPages.editPeriod(), 45);
    // Both grids count from the commit at 10:00:25, though the test opened neither of them.
    QCOMPARE(f.hub->parts().gridEditing.outputs().editStart(), f.clock.now());
    QCOMPARE(f.hub->parts().gridEditing.servers().editStart(), f.clock.now());
}

void TestParameterReRead::shellHoldBackRestartsOnlyWhenChanged()
{
    ReReadFixture f;
    QVERIFY(f.start());
    ShellPolicy &shell = f.hub->parts().shellPolicy;
    const QDateTime armed = shell.nextShellError();
    // The hold-back is armed at start-up for 600 seconds, until 10:10:00.
    QCOMPARE(armed, Start.addSecs(600));

    // At 10:01:40 three other shell settings change. They are applied, but the time armed at the
    // start must stay, or an unrelated edit would lengthen the hold-back.
    f.clock.advanceSeconds(100);
    f.edit(QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("5"));
    f.edit(QStringLiteral("ShellPeriodNotifyRate"), QStringLiteral("120"));
    f.edit(QStringLiteral("NotifyShellRatePeriod"), QStringLiteral("90.0"));
    QCOMPARE(f.commit(), QStringList{NoChanges}); // taken over without a report
    QCOMPARE(shell.nextShellError(), armed);
    QCOMPARE(shell.shellRateErrorThreshold(), 5);
    QCOMPARE(shell.shellPeriodNotifyRate(), qint64(120));
    QCOMPARE(shell.errorRateText(), QStringLiteral("Error Threshold (events/period) = 5 per 600 seconds"));
    // The period shown is the text of NotifyShellRatePeriod as typed, "90.0", and not the 120 of
    // ShellPeriodNotifyRate.
    QCOMPARE(shell.notifyRateText(), QStringLiteral("Notify Threshold (events/period) = 3 per 90.0 seconds"));

    f.edit(QStringLiteral("ShellPeriodError"), QStringLiteral("300"));
    QCOMPARE(f.commit(), QStringList{NoChanges});
    QCOMPARE(shell.shellPeriodError(), qint64(300));
    // Changing ShellPeriodError does restart the hold-back, counted from the commit: 10:01:40 plus
    // 300 seconds is 10:06:40.
    QCOMPARE(shell.nextShellError(), f.clock.now().addSecs(300));
    // The period in this text follows ShellPeriodError, as the step from 600 to 300 shows.
    QCOMPARE(shell.errorRateText(), QStringLiteral("Error Threshold (events/period) = 5 per 300 seconds"));
}

void TestParameterReRead::emailSettingChangesAreReported_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("field"); // position in the table below

    // Names the row after its key and builds the whole expected report from the prefix and the
    // value, so the prefix has to end with its two spaces.
    const auto add = [](const char *key, const char *value, const char *report, int field) {
        QTest::newRow(key) << QString::fromLatin1(key) << QString::fromLatin1(value)
                           << QString::fromLatin1(report) + QString::fromLatin1(value) << field;
    };
    add("CCEmailOut", "cc@example.org", "System: Email CC has changed. Set to  ", 0);
    add("EmailToName", "Night Desk", "System: Email To Name has changed. Set to  ", 1);
    add("EmailOut", "desk@example.org", "System: Email To Address has changed. Set to  ", 2);
    add("HubID", "North Hub", "System: Email From Name has changed. Set to  ", 3);
    add("EmailFrom", "night@example.org", "System: Email From Address has changed. Set to  ", 4);
    add("MailServer", "127.0.0.1", "System: Email Mail Server has changed. Set to  ", 5);
    add("EmailPort", "2525", "System: Email Mail Server Port has changed. Set to  ", 6);
}

void TestParameterReRead::emailSettingChangesAreReported()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, report);
    QFETCH(int, field);

    ReReadFixture f;
    QVERIFY(f.start());
    EmailSender &email = f.hub->parts().email;
    // Taken before the edit, to be compared with the text after the commit.
    const QString toEmailText = email.toEmailText();
    f.edit(key, value);
    QCOMPARE(f.commit(), QStringList{report});
    const EmailSettings &s = email.settings();
    // The order has to match the field numbers of the data rows: HubID, for example, has field 3
    // and is compared with senderName.
    const QStringList inUse{s.copyList, s.recipientName, s.recipientList, s.senderName,
                            s.senderAddress, s.mailServer, s.port};
    QCOMPARE(inUse.at(field), value);
    QCOMPARE(email.toEmailText(), toEmailText); // the frame's boxes are not refreshed
    // The hub's name also heads the window caption, so this one key has a second visible effect.
    if (key == QStringLiteral("HubID"))
        QVERIFY(f.hub->caption().startsWith(value + QStringLiteral("   ZENTHub ")));

    QCOMPARE(f.commit(), QStringList{NoChanges});
}

void TestParameterReRead::enableEmailFollowsTheKey()
{
    ReReadFixture f;
    QVERIFY(f.start());
    EmailSender &email = f.hub->parts().email;
    QVERIFY(!email.enableEmail());
    f.edit(QStringLiteral("EnableEmail"), QStringLiteral("true"));
    QCOMPARE(f.commit(), QStringList{QStringLiteral("System: Email has been enabled")});
    QVERIFY(email.enableEmail());
    // Differs from the stored "true" in case alone, so the setting is the same and nothing is
    // reported.
    f.edit(QStringLiteral("EnableEmail"), QStringLiteral("TRUE"));
    QCOMPARE(f.commit(), QStringList{NoChanges});
    // Anything but a form of "true" counts as off, so "yes" disables email.
    f.edit(QStringLiteral("EnableEmail"), QStringLiteral("yes"));
    QCOMPARE(f.commit(), QStringList{QStringLiteral("System: Email has been disabled")});
    QVERIFY(!email.enableEmail());
}

void TestParameterReRead::senderWithoutAtIsReportedAtStartAndEachReRead()
{
    ReReadFixture f;
    f.preset(QStringLiteral("EmailFrom"), QStringLiteral("hub.example.org"));
    // Email is switched on as well, so the hub starts with a sender it would really use.
    f.preset(QStringLiteral("EnableEmail"), QStringLiteral("True"));
    QVERIFY(f.start());
    // Counts the warning over the whole System list. The count adds up over the test, so a re-read
    // without the warning shows as an unchanged number.
    const auto reported = [&f] {
        f.hub->parts().logs.showLogLine();
        return f.systemLines()
            .filter(QStringLiteral("System: Email sender address 'hub.example.org' has no '@': mail servers will "
                                   "refuse every message. Set the StartUp key EmailFrom to the hub's own address."))
            .size();
    };
    QCOMPARE(reported(), 1);
    // Nothing was edited, yet the warning comes again: it depends on the value in use and not on a
    // change.
    f.commit();
    QCOMPARE(reported(), 2);
    f.edit(QStringLiteral("EmailFrom"), QStringLiteral("hub@example.org"));
    // The corrected address adds no warning, so the count stays at 2.
    f.commit();
    QCOMPARE(reported(), 2);
}

void TestParameterReRead::errorEventParameters()
{
    ReReadFixture f;
    QVERIFY(f.start());
    ErrorEvents &errors = f.hub->parts().errors;
    // Two events are counted first, so that the count of 0 after the commit shows a reset.
    errors.countErrorEvent();
    errors.countErrorEvent();
    // An hour passes, so that a reset time counted from the start would differ from one counted
    // from the commit.
    f.clock.advanceSeconds(3600);

    f.edit(QStringLiteral("EC_NoEvents"), QStringLiteral("4"));
    QCOMPARE(f.commit(), QStringList{QStringLiteral("System: Email Event Counter has been reset.")});
    QCOMPARE(errors.ecNoEvents(), 4);
    QCOMPARE(errors.errorEventCount(), 0);
    // The commit is at 11:00:00, so the counter is next reset at 11:00:00 on the following day.
    const QDateTime resetAt = f.clock.now().addSecs(24 * 3600);
    QCOMPARE(f.hub->parts().timers.errorCounterResetAt(), resetAt);
    QCOMPARE(f.hub->parts().timers.errorCountText(),
             QStringLiteral("Error Event Counter next reset at ") + DateText::dateTime(resetAt));

    // Two keys in one commit give two reports, and the threshold of 4 set before is left alone.
    f.edit(QStringLiteral("EC_EmailPeriod"), QStringLiteral("120"));
    f.edit(QStringLiteral("EC_ShellPeriod"), QStringLiteral("900"));
    QCOMPARE(f.commit(), (QStringList{QStringLiteral("System: Email Timer reset to new period of 120 seconds"),
                                      QStringLiteral("System: Shell Timer reset to new period of 900 seconds")}));
    QCOMPARE(errors.ecEmailPeriod(), 120);
    // Counted from the commit: 11:00:00 plus 120 seconds is 11:02:00.
    QCOMPARE(errors.nextErrorEmail(), f.clock.now().addSecs(120));
    QCOMPARE(errors.ecShellPeriod(), 900);
    QCOMPARE(errors.ecNoEvents(), 4);
}

// The check's default is compared like any value: back to the default is a change.
void TestParameterReRead::rejectedValueFallsBackToItsDefault()
{
    ReReadFixture f;
    // Preset to something other than the default of 30; otherwise falling back to the default
    // would be no change and would go unreported.
    f.preset(QStringLiteral("PausePeriod"), QStringLiteral("60"));
    QVERIFY(f.start());
    QCOMPARE(f.hub->parts().logs.pausePeriod(), 60);
    f.edit(QStringLiteral("PausePeriod"), QStringLiteral("-5"));
    QCOMPARE(f.commit(), QStringList{QStringLiteral(
                             "System: All Log pause timers have been reset. Pause timer set to  30 seconds")});
    QCOMPARE(f.hub->parts().logs.pausePeriod(), 30);
    QVERIFY(f.systemLogHas(QStringLiteral(
        "GetStartUp parameter bad: This is a positive numeric field. Field [PausePeriod] is not a positive numeric "
        "value (twit). Reverting back to default value of 30")));
    // Still rejected, still the default: nothing changes.
    QCOMPARE(f.commit(), QStringList{NoChanges});
}

void TestParameterReRead::noPair2_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QStringList>("reports");
    QTest::newRow("changed") << QStringLiteral("25") << 25
                             << QStringList{QStringLiteral("System: NoPair2 has changed to 25 seconds")};
    // 24.5 lies midway between 24 and 25 and goes to the even 24, while the report repeats the
    // text as it was typed.
    QTest::newRow("half to even, stored text reported")
        << QStringLiteral("24.5") << 24 << QStringList{QStringLiteral("System: NoPair2 has changed to 24.5 seconds")};
    // Numbers are compared, not texts: "20.0" gives the 20 already in use.
    QTest::newRow("same time") << QStringLiteral("20.0") << 20 << QStringList{NoChanges};
    // 0 is refused and replaced by the default of 20, which is the time in use, so there is no
    // change to report.
    QTest::newRow("rejected: the default") << QStringLiteral("0") << 20 << QStringList{NoChanges};
}

void TestParameterReRead::noPair2()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QFETCH(QStringList, reports);

    ReReadFixture f;
    QVERIFY(f.start());
    // Packets take the time in force when they arrive.
    RuleEngine &rules = f.hub->parts().rules;
    // J1 arrives before the edit and J2 after it. The new time must not touch a packet already
    // waiting, so with "25" the list reads 20, 25.
    QVERIFY(rules.acceptRecord(0, QStringLiteral("a|b|c|d|e|TYN|g|h|J1|")));
    f.edit(QStringLiteral("NoPair2"), text);
    QCOMPARE(f.commit(), reports);
    QCOMPARE(rules.noPair2Seconds(), seconds);
    QVERIFY(rules.acceptRecord(0, QStringLiteral("a|b|c|d|e|TYN|g|h|J2|")));
    QCOMPARE(noPair2Times(rules), (QList<int> { 20, seconds }));
}

void TestParameterReRead::noPairSlotsAtTheNextStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("reports");
    // Whether the System log must hold the out-of-range message; it is checked in both directions.
    QTest::addColumn<bool>("numericLine");
    QTest::newRow("changed")
        << QStringLiteral("5000")
        << QStringList{QStringLiteral("System: NoPairSlots has changed to 5000. It takes effect at the next start")}
        << false;
    // Reads as 1000, the size the array already has.
    QTest::newRow("the size in use") << QStringLiteral("1000.0") << QStringList{NoChanges} << false;
    // One above the upper limit of 100000. The default of 1000 takes its place and equals the size
    // in use, so the box reports no change while the System log names the bad value.
    QTest::newRow("outside the range: the default") << QStringLiteral("100001") << QStringList{NoChanges} << true;
}

// The array is made at start-up: a re-read says what the next start will make
// and leaves the array as it is.
void TestParameterReRead::noPairSlotsAtTheNextStart()
{
    QFETCH(QString, text);
    QFETCH(QStringList, reports);
    QFETCH(bool, numericLine);

    ReReadFixture f;
    QVERIFY(f.start());
    // A packet is waiting during the re-read; making the array anew at that point would lose it.
    QVERIFY(f.hub->parts().rules.acceptRecord(0, QStringLiteral("a|b|c|d|e|TYN|g|h|J1|")));
    f.edit(QStringLiteral("NoPairSlots"), text);
    QCOMPARE(f.commit(), reports);
    // Still the size made at start-up, even in the row that reports 5000.
    QCOMPARE(f.hub->parts().rules.noPairSlots(), 1000);
    QCOMPARE(f.hub->parts().rules.noPairArray().waiting(), 1);
    QCOMPARE(f.systemLogHas(QStringLiteral("GetStartUp parameter bad: Field [NoPairSlots] value 100001 is out of range "
                                           "(100 to 100000). Reverting back to default value of 1000")),
             numericLine);
    // Said at the re-read that finds the change, not again at the next; a
    // further change is said in its turn.
    if (reports != QStringList{NoChanges}) {
        // The array still has 1000 slots while the key says 5000, yet nothing is reported. The
        // comparison is therefore with the value last read and not with the size of the array.
        QCOMPARE(f.commit(), QStringList{NoChanges});
        f.edit(QStringLiteral("NoPairSlots"), QStringLiteral("6000"));
        QCOMPARE(f.commit(), QStringList{QStringLiteral(
                                 "System: NoPairSlots has changed to 6000. It takes effect at the next start")});
        QCOMPARE(f.commit(), QStringList{NoChanges});
    }
}

void TestParameterReRead::shellCommandReachesTheShellFrame()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // Connected before the commit, so that a second emission for the same change would be counted
    // too.
    QSignalSpy changed(&f.hub->parts().shellCommand, &ShellCommand::commandChanged);
    // Has spaces and quotes in it; the command must arrive with both unchanged.
    f.edit(QStringLiteral("NotifyShellCmd"), QStringLiteral("/usr/bin/logger -t \"hub note\""));
    QCOMPARE(f.commit(), QStringList{QStringLiteral(
                             "System: Shell command text has been changed to /usr/bin/logger -t \"hub note\"")});
    QCOMPARE(f.hub->parts().shellCommand.command(), QStringLiteral("/usr/bin/logger -t \"hub note\""));
    QCOMPARE(changed.count(), 1);
}

void TestParameterReRead::logNameReconnectsUnderTheNewName()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // The file the hub opens under the default name. Its path is kept, because the old file is
    // read again after the change.
    const QString oldPath = f.dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb"));
    QVERIFY(QFile::exists(oldPath));
    f.edit(QStringLiteral("LogName"), QStringLiteral("night.log"));
    const QStringList reports = f.commit();
    // Looked at after the commit, so fileFullPath() is the path of the new file.
    LogClass &file = f.hub->parts().logs.logFile();
    // The order follows the work: the change is found, the old file is closed, then the new one is
    // opened and named.
    QCOMPARE(reports, (QStringList{QStringLiteral("System: Log File name has changed to night.log"),
                                   QStringLiteral("System: Disconnecting log file."),
                                   QStringLiteral("System: Restarted log file at ") + file.fileFullPath()}));
    QVERIFY(file.isConnected());
    const QString newPath = f.dir.filePath(QStringLiteral("LOGS/night.log"));
    QCOMPARE(QFileInfo(file.fileFullPath()).absoluteFilePath(), newPath);

    const QString newText = f.fileText(newPath);
    QVERIFY(newText.startsWith(QStringLiteral("File :")));
    QVERIFY(newText.contains(QStringLiteral("********************** ZENTHub Application  V1.0 (64) logging has been changed.")));
    // What the re-read reports after the reconnect reaches the new file.
    QVERIFY(newText.contains(QStringLiteral("System: Restarted log file at ")));
    // The old file ends with its own closing text. It does not get the "Disconnecting" line, which
    // is looked for on the System list instead.
    const QString oldText = f.fileText(oldPath);
    QVERIFY(oldText.contains(QStringLiteral("Closing Log file")));
    QVERIFY(!oldText.contains(QStringLiteral("System: Disconnecting log file.")));
    QVERIFY(f.systemLogHas(QStringLiteral("System: Disconnecting log file."))); // screen only

    QCOMPARE(f.commit(), QStringList{NoChanges});
}

void TestParameterReRead::uncreatableLogDirectoryFallsBackToLocal()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // An ordinary file stands where a directory would be needed, so "blocker/logs" cannot be made,
    // whatever rights the test runs with.
    QFile blocker(f.dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString wanted = f.dir.filePath(QStringLiteral("blocker/logs"));
    f.edit(QStringLiteral("LogsDIR"), wanted);
    const QStringList reports = f.commit();
    LogClass &file = f.hub->parts().logs.logFile();
    // The wanted directory is still reported as the change; the fallback is a line of its own
    // between the disconnect and the restart.
    QCOMPARE(reports,
             (QStringList{QStringLiteral("System: Log File Directory has changed to ") + wanted,
                          QStringLiteral("System: Disconnecting log file."),
                          QStringLiteral("System: Log Directory does not exist. Changing to local directory."),
                          QStringLiteral("System: Restarted log file at ") + file.fileFullPath()}));
    QVERIFY(file.isConnected());
    // The local directory takes the place of the one refused, and the log is found under its
    // default name there.
    QCOMPARE(file.fserver(), QStringLiteral("."));
    QCOMPARE(QFileInfo(file.fileFullPath()).absoluteFilePath(),
             f.dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb")));
}

void TestParameterReRead::backUpSchedule_data()
{
    QTest::addColumn<QString>("lastBackUp");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("backUpTime");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QDateTime>("next");
    QTest::addColumn<QString>("storedPeriod");

    // The start of the report for a changed BackUpTime; the new time follows as typed.
    const QString different = QStringLiteral(
        "System: BackUpTime is different to LastBackUp time. Updateing back up timer to new setting. ");
    const QDateTime morning(Start.date(), QTime(9, 30, 0));
    // A period of 1 hour is refused and 24 is stored in its place. The next back-up is 24 hours
    // from now, 10:00:00 the next day, and not at the BackUpTime of 3:01.
    QTest::newRow("period too small")
        << DateText::dateTime(morning) << QStringLiteral("1") << QStringLiteral("3:01:00 AM")
        << QStringList { QStringLiteral("System: BackUp Period changed to 1"),
               QStringLiteral("System: BackUpPeriod parameter is to small. BackupPeriod has been changed to 24 hours."),
               QStringLiteral("System: Next back up time is set to 2024-12-18 10:00:00") }
        << Start.addSecs(24 * 3600) << QStringLiteral("24");
    // 3:01 is already past at 10:00, so the 48 hours count: two days on, at the time of day that
    // BackUpTime gives.
    QTest::newRow("today's time has passed")
        << DateText::dateTime(morning) << QStringLiteral("48") << QStringLiteral("3:01:00 AM")
        << QStringList { QStringLiteral("System: BackUp Period changed to 48"),
               QStringLiteral("System: Next back up time is set to 2024-12-19 03:01:00") }
        << QDateTime(QDate(2024, 12, 19), QTime(3, 1, 0)) << QStringLiteral("48");
    // 11:15 is still ahead of the 10:00 on the clock, so the back-up is due today. The period of
    // 24 is not reported as a change.
    QTest::newRow("today's time still to come")
        << DateText::dateTime(morning) << QStringLiteral("24") << QStringLiteral("11:15:00")
        << QStringList{different + QStringLiteral("11:15:00"),
                       QStringLiteral("System: Next Back Up time is set to 2024-12-17 11:15:00")}
        << QDateTime(Start.date(), QTime(11, 15, 0)) << QStringLiteral("24");
    // The last back-up at 03:01 the day before plus 2 hours gives 05:01 that day. That is past, so
    // the report says a back-up follows now, and the next time is left at that past moment.
    QTest::newRow("last back-up too long ago")
        << QStringLiteral("2024-12-16 03:01:00") << QStringLiteral("2") << QStringLiteral("3:01:00 AM")
        << QStringList{QStringLiteral("System: BackUp Period changed to 2"),
                       QStringLiteral("System: Time of the Last back up is longer than the back up period. "
                                      "Application will back up now.")}
        << QDateTime(QDate(2024, 12, 16), QTime(5, 1, 0)) << QStringLiteral("2");
}

void TestParameterReRead::backUpSchedule()
{
    QFETCH(QString, lastBackUp);
    QFETCH(QString, period);
    QFETCH(QString, backUpTime);
    QFETCH(QStringList, reports);
    QFETCH(QDateTime, next);
    QFETCH(QString, storedPeriod);

    ReReadFixture f;
    // Has to be in the file before the start; the period and the time are then edited together, so
    // one re-read works with both.
    f.preset(QStringLiteral("LastBackUp"), lastBackUp);
    QVERIFY(f.start());
    f.edit(QStringLiteral("BackUpPeriod"), period);
    f.edit(QStringLiteral("BackUpTime"), backUpTime);
    QCOMPARE(f.commit(), reports);
    QCOMPARE(f.hub->parts().logs.nextBackup(), next);
    QCOMPARE(f.stored(QStringLiteral("BackUpPeriod")), storedPeriod);
    QCOMPARE(f.hub->parts().logs.backUpPeriod(), period.toInt()); // "24" takes effect at the next re-read
}

void TestParameterReRead::backUpWhileStartUpOpenCommitsAndReReads()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // Typed but not committed: the edit is still open when the back-up comes.
    f.edit(QStringLiteral("PausePeriod"), QStringLiteral("45"));
    // The request takes effect at the system tick a second later. That must commit the open edit
    // and not drop it, so the typed 45 is expected both in the file and in use.
    f.hub->menuForceBackup();
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.systemTick();
    QVERIFY(!f.hub->parts().gridEditing.startUp().isEditMode());
    // Looks for the one line and not for the whole list, since the back-up may add reports of its
    // own.
    QVERIFY(f.reports().contains(
        QStringLiteral("System: All Log pause timers have been reset. Pause timer set to  45 seconds")));
    QCOMPARE(f.hub->parts().logs.pausePeriod(), 45);
    QCOMPARE(f.stored(QStringLiteral("PausePeriod")), QStringLiteral("45"));
    QVERIFY(f.hub->parts().recordsets.startUp().isReadOnly());
}

void TestParameterReRead::failureIsReportedAndTheNextStepRuns()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // Two values that overflow stand among two good ones, so the test sees whether the steps after
    // a failure still run. 40000 is above 32767, and 99999999999 is above 2147483647.
    f.edit(QStringLiteral("EC_NoEvents"), QStringLiteral("40000")); // past a 16-bit count
    f.edit(QStringLiteral("EC_ShellPeriod"), QStringLiteral("900"));
    f.edit(QStringLiteral("NoPair2"), QStringLiteral("99999999999")); // past a 32-bit time
    f.edit(QStringLiteral("NotifyShellCmd"), QStringLiteral("/bin/true"));
    const QStringList reports = f.commit();
    // One report for each edited key, in the order of the steps.
    QCOMPARE(reports.size(), 4);
    QCOMPARE(reports.at(0), Problem + QStringLiteral("Overflow: EC_NoEvents = 40000"));
    QCOMPARE(reports.at(1), QStringLiteral("System: Shell Timer reset to new period of 900 seconds"));
    QCOMPARE(reports.at(2), Problem + QStringLiteral("Overflow: NoPair2 = 99999999999"));
    // A failed step leaves the value in use as it was: 20 here, and 10 for EC_NoEvents below.
    QCOMPARE(f.hub->parts().rules.noPair2Seconds(), 20);
    QCOMPARE(reports.at(3), QStringLiteral("System: Shell command text has been changed to /bin/true"));
    QCOMPARE(f.hub->parts().errors.ecNoEvents(), 10);
    // The grid is bound again, so the failures did not cut the commit short.
    QVERIFY(f.hub->parts().recordsets.startUpGrid().isBound());
}

void TestParameterReRead::eachRateSettingIsItsOwnStep()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // One of four related settings fails. If they shared a step, the failure could keep the other
    // three from being applied.
    f.edit(QStringLiteral("ShellPeriodErrorRate"), QStringLiteral("99999999999")); // overflows its conversion
    f.edit(QStringLiteral("ShellPeriodNotifyRate"), QStringLiteral("900"));
    f.edit(QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("5"));
    f.edit(QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("7"));
    const QStringList reports = f.commit();
    // The three good settings are applied without a report, so the failure is the one line in the
    // box.
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0), Problem + QStringLiteral("Overflow: ShellPeriodErrorRate = 99999999999"));
    const ShellPolicy &shell = f.hub->parts().shellPolicy;
    // The old period stays, while the three values below are the new ones.
    QCOMPARE(shell.shellPeriodErrorRate(), 600);
    QCOMPARE(shell.shellPeriodNotifyRate(), 900);
    QCOMPARE(shell.shellRateErrorThreshold(), 5);
    QCOMPARE(shell.shellRateNotifyThreshold(), 7);
}

// A hub as it runs after a while: its last back-up at another time of day than
// BackUpTime, and no EmailFrom row.
void TestParameterReRead::onlyRealChangesAreReported()
{
    ReReadFixture f;
    f.preset(QStringLiteral("LastBackUp"), QStringLiteral("2024-12-17 09:30:07"));
    {
        // A connection with a name of its own, so the default connection is not touched. The block
        // ends the life of the database and the query before removeDatabase, which Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("row-remover"));
        db.setDatabaseName(f.dir.filePath(ConfigDatabase::fileName()));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("DELETE FROM StartUp WHERE Key_Description = 'EmailFrom'")));
        // The fixture's constructor has preset EmailFrom, so exactly one row must go; 0 would mean
        // that the case is not set up.
        QCOMPARE(query.numRowsAffected(), 1);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("row-remover"));
    QVERIFY(f.start());
    // Neither the odd time of the last back-up nor the missing row counts as a change.
    QCOMPARE(f.commit(), QStringList { NoChanges });
    // A back-up made by the hub itself must not show up as a change at the next re-read either.
    f.hub->menuForceBackup();
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.systemTick();
    QCOMPARE(f.commit(), QStringList { NoChanges });

    f.edit(QStringLiteral("BackUpTime"), QStringLiteral("4:00:00 AM"));
    // 4:00 has passed at 10:00:01, so the next back-up is the following day at 04:00:00.
    QCOMPARE(f.commit(),
        (QStringList { QStringLiteral("System: BackUpTime is different to LastBackUp time. Updateing back up timer "
                                      "to new setting. 4:00:00 AM"),
            QStringLiteral("System: Next back up time is set to 2024-12-18 04:00:00") }));
    QCOMPARE(f.commit(), QStringList { NoChanges });
}

void TestParameterReRead::sqlLocationReconnectsAndDisableOnlyStopsStoring()
{
    // A database of its own with the store's tables: a store without them does not open.
    ScratchPgDatabase pg(QStringLiteral("zenthub_reread"));
    const QString host = pg.host();
    if (host.isEmpty())
        QSKIP("No PostgreSQL server: ZENTHUB_PG_HOST or the shared cluster of ctest");
    {
        // The probe lives in this block only, so its connection is closed before the hub opens its
        // own.
        StoreProbe probe(SqlEngine::PostgreSql, host, pg.database());
        QVERIFY2(probe.isOpen(), qPrintable(probe.lastError()));
        // Creating the tables may fail because they are there already. Then it is enough that both
        // can be selected from; LIMIT 0 reads no row, but the query fails when a table is missing.
        if (!probe.execAll(ddlStatements(QStringLiteral("postgresql.sql"))))
            QVERIFY2(probe.exec(QStringLiteral("SELECT 1 FROM ZENT000Data, ZENTNotifications LIMIT 0")),
                     qPrintable(probe.lastError()));
    }
    ReReadFixture f;
    f.preset(QStringLiteral("SQLDriver"), QStringLiteral("PostgreSQL"));
    f.preset(QStringLiteral("SQLServerLoc"), host);
    f.preset(QStringLiteral("SQLCatalog"), pg.database());
    f.preset(QStringLiteral("SQLEnabled"), QStringLiteral("True"));
    QVERIFY(f.start());
    SqlStore &store = f.hub->parts().sqlStore;
    QVERIFY2(store.isConnected(), qPrintable(store.stateText()));

    // To a server that is not there: closed, and the open fails against it.
    const QString missing = f.dir.filePath(QStringLiteral("no-server"));
    // Moves the clock on, so that the retry time shows it is counted from the failed open:
    // 10:00:05 plus 60 seconds is 10:01:05.
    f.clock.advanceSeconds(5);
    f.edit(QStringLiteral("SQLServerLoc"), missing);
    // The second line says that the store was set up again, not that it was reached; the checks
    // below show that it is not connected.
    QCOMPARE(f.commit(), (QStringList{QStringLiteral("System: SQL Server Location has changed to ") + missing,
                                      QStringLiteral("System: SQL Server functions have been re-initialised")}));
    QVERIFY(!store.isConnected());
    QCOMPARE(store.dataSource(), missing);
    QCOMPARE(f.hub->parts().errors.lastErrorNumber(), ErrorNumber::StoreOpen);
    QCOMPARE(store.state().NextRetry, f.clock.now().addSecs(60));

    // And back: connected again.
    f.edit(QStringLiteral("SQLServerLoc"), host);
    // The same two reports as before, this time with a connection behind them.
    QCOMPARE(f.commit().size(), 2);
    QVERIFY2(store.isConnected(), qPrintable(store.stateText()));
    QCOMPARE(store.connection().database().hostName(), host);

    // Disabled: storing stops, the connection stays.
    f.edit(QStringLiteral("SQLEnabled"), QStringLiteral("False"));
    QCOMPARE(f.commit(), QStringList{QStringLiteral("System: SQL Server has been disabled")});
    QVERIFY(!store.enabledChecked());
    QVERIFY(!store.isEnabled());
    QVERIFY(store.isConnected());
    // Enabling needs no reconnect, because the connection was kept all along.
    f.edit(QStringLiteral("SQLEnabled"), QStringLiteral("true"));
    QCOMPARE(f.commit(), QStringList{QStringLiteral("System: SQL Server has been enabled")});
    QVERIFY(store.isEnabled());
}

void TestParameterReRead::sqlFrameUpdateAppliesSilently()
{
    ReReadFixture f;
    QVERIFY(f.start());
    SqlStore &store = f.hub->parts().sqlStore;
    // Written straight to the configuration, past the grid, so the hub does not know the value
    // until something reads the parameters again.
    f.hub->parts().config.setStartUp(QStringLiteral("PausePeriod"), QStringLiteral("45"));
    const int systemLines = f.systemLines().size();
    store.updateSQL(); // the frame's Update, the StartUp grid not open
    QCOMPARE(f.hub->parts().logs.pausePeriod(), 45);
    // The new period is in use, but the box stays hidden and empty: this way of re-reading reports
    // nothing.
    QVERIFY(!f.hub->parts().infoBox.isVisible());
    QCOMPARE(f.hub->parts().infoBox.text(), QString());
    // Takes as many lines from the front of the list as have been added since the count: with 12
    // before and 14 now, the first two.
    const QStringList lines = f.systemLines().mid(0, f.systemLines().size() - systemLines);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QStringLiteral("Pause timer")) && !line.contains(NoChanges), qPrintable(line));
}

void TestParameterReRead::sqlFrameUpdateKeepsAnOpenStartUpEdit()
{
    ReReadFixture f;
    QVERIFY(f.start());
    // Opens the edit, which the update below must leave open and unsaved.
    f.edit(QStringLiteral("PausePeriod"), QStringLiteral("45")); // typed, not committed
    f.hub->parts().sqlStore.setDataSource(QStringLiteral("/srv/store.db"));
    f.hub->parts().sqlStore.updateSQL();
    // Closing the edit here would either drop the typed 45 or commit it without the operator's
    // click.
    QVERIFY(f.hub->parts().gridEditing.startUp().isEditMode());
    const Recordset &startUp = f.hub->parts().recordsets.startUp();
    QVERIFY(!startUp.isReadOnly());
    QVERIFY(f.hub->parts().recordsets.startUpGrid().isBound());
    // The old value is still stored, so the update has not written the row being edited.
    QCOMPARE(f.stored(QStringLiteral("PausePeriod")), QStringLiteral("30"));
    // Only the pause period is reported: the new SQL location is already in use and is no change
    // for this re-read.
    QCOMPARE(f.commit(),
        QStringList { QStringLiteral("System: All Log pause timers have been reset. Pause timer set to  45 seconds") });
    QCOMPARE(f.stored(QStringLiteral("PausePeriod")), QStringLiteral("45"));
    QCOMPARE(f.stored(QStringLiteral("SQLServerLoc")), QStringLiteral("/srv/store.db")); // the commit kept it
    QVERIFY(f.hub->parts().recordsets.startUp().isReadOnly());
}

QTEST_GUILESS_MAIN(TestParameterReRead)
#include "TestParameterReRead.moc"
