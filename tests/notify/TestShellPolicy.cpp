/*
 * Checks when ShellPolicy starts the shell command, for error events raised through createError
 * and for link notifications passed to shellNotify. On both paths an event is first counted in a
 * rate slot, and a run needs more events within the period than the threshold allows, after which
 * a hold-back timer must have expired. Error numbers share one timer, while links have their own,
 * and the path for several sites at once uses the timer of link 0. NotifyFixture supplies the
 * configuration, links, clock and recorded output, and the tests move the clock to reach the edges
 * of the periods.
 */
#include "util/NotifyFixture.h"

#include "notify/NotificationPolicies.h"

#include <QTest>

namespace {

// These texts are compared whole. They begin with "System: Shell" or "System: Bad", the two
// beginnings that shellOnly keeps; a new text with another beginning would be filtered out
// unnoticed.
const QString SendErrorCodes = QStringLiteral("System: Shell send Error Codes");
const QString ErrorTimerNotExpired =
    QStringLiteral("System: Shell send Error codes disabled. Execute timer still not expired.");
const QString NotifyTimerNotExpired = QStringLiteral("System: Shell send disabled. Timer still not expired.");
const QString MultipleSites = QStringLiteral("System: Shell Notify -> ZENTHub Notifications on multiple sites");
const QString BadRecord = QStringLiteral("System: Bad error record for Shell send Notify");

// Removes the lines of the error events themselves and keeps the policy's lines in order, repeats
// included, since tests count how often a run was held back.
QStringList shellOnly(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        if (line.startsWith(QStringLiteral("System: Shell")) || line.startsWith(QStringLiteral("System: Bad")))
            kept << line;
    }
    return kept;
}

}

class TestShellPolicy : public QObject
{
    Q_OBJECT

private slots:
    void rateGateCountsWithinTheWindow_data();
    void rateGateCountsWithinTheWindow();
    void errorEventsPassTheGateThenTheHoldBack();
    void errorShellHeldBackAfterStartUp();
    void errorShellOffStillRecords();
    void errorCodeSlotsFollowTheTable();
    void parametersAndLabels();
    void linkNotificationsPassTheGateThenTheLinkTimer();
    void linkWithShellOffCountsTowardsMultipleSites();
    void multipleSitesRunUnderLinkZerosTimer();
    void missingNotificationRowUsesUpThePeriod();
    void siteOfNoLinkIsRecordedNowhere();
    void failedCommandInsideANotificationLeavesItsEmail();
    void failedCommandInsideAnErrorEventLeavesItsEmail();
};

// The gate passes when the recent count is greater than the threshold, not equal to it: four
// events pass a threshold of 3 and three do not.
void TestShellPolicy::rateGateCountsWithinTheWindow_data()
{
    QTest::addColumn<QList<int>>("offsets"); // seconds after the first event
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("recent");
    QTest::addColumn<bool>("passes");
    QTest::newRow("fourth of four passes") << QList<int>{0, 1, 2, 3} << 3 << 4 << true;
    QTest::newRow("third of three holds") << QList<int>{0, 1, 2} << 3 << 3 << false;
    // The period is 600 seconds. At 601 the three events at 0 are too old and only the new one
    // counts; at 600, in the next row, they lie on the edge and still count, giving 4.
    QTest::newRow("older ones fell out") << QList<int>{0, 0, 0, 601} << 3 << 1 << false;
    QTest::newRow("exactly at the window edge counts") << QList<int>{0, 0, 0, 600} << 3 << 4 << true;
    // With parentheses this is fifteen events at offset 5; braces would make a list of just 15 and
    // 5. A slot remembers ten times, so the count stops at 10, which passes a threshold of 9 but
    // can never pass 10.
    QTest::newRow("ten times at most") << QList<int>(15, 5) << 9 << 10 << true;
    QTest::newRow("threshold ten never passes") << QList<int>(15, 5) << 10 << 10 << false;
}

void TestShellPolicy::rateGateCountsWithinTheWindow()
{
    QFETCH(QList<int>, offsets);
    QFETCH(int, threshold);
    QFETCH(int, recent);
    QFETCH(bool, passes);
    ShellRateSlot slot;
    const qint64 start = 1700000000;
    for (int offset : offsets)
        slot.record(start + offset, 600);
    // The count is the one from the last record call, so it describes the period that ends with
    // the last event.
    QCOMPARE(slot.RecentCount, recent);
    QCOMPARE(slot.passes(threshold), passes);
    QVERIFY(slot.Notified);
    // The next position runs round the ten places: after 15 events it is 5, after 4 events it is
    // 4. The casts give QCOMPARE two values of the same type.
    QCOMPARE(int(slot.NextPosition), int(offsets.size() % 10));
}

void TestShellPolicy::errorEventsPassTheGateThenTheHoldBack()
{
    NotifyFixture f;
    // One row has a lower case "y" and the other an upper case "Y" for the shell, and both must
    // switch it on.
    QVERIFY(f.setErrorCode(206, QStringLiteral("N"), QStringLiteral("y"), QStringLiteral("link shell")));
    QVERIFY(f.setErrorCode(901, QStringLiteral("N"), QStringLiteral("Y"), QStringLiteral("rules shell")));
    f.shell.setCommand(QStringLiteral("/bin/true"));
    f.clock.advanceSeconds(601); // past the hold-back of the start

    // Sources differ, so the repeat check lets every event through.
    for (const char *source : {"A", "B", "C"})
        f.errors.createError(QString::fromLatin1(source), 206, {});
    // Three events do not exceed the threshold of 3. They are counted without a run and without a
    // line.
    QCOMPARE(f.shellRuns(), 0);
    QVERIFY(shellOnly(f.systemLines()).isEmpty());

    // The fourth event passes the gate, runs the command and starts the timer. Its command line
    // carries the number, the row's shell text and then its description.
    f.errors.createError(QStringLiteral("D"), 206, {});
    QCOMPARE(f.shellRuns(), 1);
    QVERIFY(f.shellLines().first().endsWith(
        QStringLiteral(" 206 \"link shell\" \"The connection to a ZENT server was lost; it is restarted.\"")));
    // The fifth event passes the gate too, but the timer started by the fourth holds it back, so
    // it adds a line and no run.
    f.errors.createError(QStringLiteral("E"), 206, {});
    QCOMPARE(shellOnly(f.systemLines()), (QStringList{SendErrorCodes, ErrorTimerNotExpired}));

    // Another number is counted apart but held back by the same timer.
    for (const char *source : {"A", "B", "C", "D"})
        f.errors.createError(QString::fromLatin1(source), 901, {});
    // The first three 901 events stay below their own gate and add nothing. The fourth passes it
    // and meets the timer that 206 started, which adds the third line.
    QCOMPARE(shellOnly(f.systemLines()), (QStringList{SendErrorCodes, ErrorTimerNotExpired, ErrorTimerNotExpired}));
    QCOMPARE(f.shellRuns(), 1);
    // The clock has not moved since the run, so the timer stands exactly 600 seconds ahead; the
    // events held back did not extend it.
    QCOMPARE(f.shellPolicy.nextShellError(), f.clock.now().addSecs(600));
}

void TestShellPolicy::errorShellHeldBackAfterStartUp()
{
    NotifyFixture f;
    QVERIFY(f.setErrorCode(206, QStringLiteral("N"), QStringLiteral("Y")));
    f.shell.setCommand(QStringLiteral("/bin/true"));
    f.clock.advanceSeconds(600); // not yet past: the timer must be earlier than now
    for (const char *source : {"A", "B", "C", "D"})
        f.errors.createError(QString::fromLatin1(source), 206, {});
    // Of the four events only the last passes the gate, so there is a single line about the timer.
    QCOMPARE(shellOnly(f.systemLines()), QStringList{ErrorTimerNotExpired});
    QCOMPARE(f.shellRuns(), 0);
    // One second more puts the timer in the past. The four earlier events are still within the
    // period, so the next one is the fifth and runs at once.
    f.clock.advanceSeconds(1);
    f.errors.createError(QStringLiteral("E"), 206, {});
    QCOMPARE(f.shellRuns(), 1);
}

void TestShellPolicy::errorShellOffStillRecords()
{
    NotifyFixture f;
    QVERIFY(f.setErrorCode(206, QStringLiteral("N"), QStringLiteral("N")));
    f.shell.setCommand(QStringLiteral("/bin/true"));
    f.clock.advanceSeconds(601);
    for (const char *source : {"A", "B", "C", "D", "E"})
        f.errors.createError(QString::fromLatin1(source), 206, {});
    QCOMPARE(f.shellRuns(), 0);
    QVERIFY(shellOnly(f.systemLines()).isEmpty());
    const int slot = f.shellPolicy.findErrorCodeSlot(206);
    QVERIFY(slot >= 0);
    // All five events are counted although the row's shell flag is off, so the flag decides about
    // the command and not about the recording.
    QCOMPARE(f.shellPolicy.errorCodeSlot(slot).RecentCount, 5);
}

void TestShellPolicy::errorCodeSlotsFollowTheTable()
{
    NotifyFixture f;
    const int rows = f.file.scalar(QStringLiteral("SELECT COUNT(*) FROM ErrorCodes")).toInt();
    // At least one slot must be left over, because the check of the unused slot below reads the
    // one right after the last row.
    QVERIFY(rows > 0 && rows < ShellPolicy::ErrorCodeSlotCount);
    // Slots follow ascending error numbers: the smallest is in slot 0 and 902, the largest, in the
    // last used slot. An unused slot has number 0, and an unknown number is reported as -1.
    QCOMPARE(f.shellPolicy.errorCodeSlot(0).ErrorNumber,
             qint16(f.file.scalar(QStringLiteral("SELECT MIN(ErrorNumber) FROM ErrorCodes")).toInt()));
    QCOMPARE(f.shellPolicy.findErrorCodeSlot(902), rows - 1);
    QCOMPARE(f.shellPolicy.errorCodeSlot(rows).ErrorNumber, qint16(0));
    QCOMPARE(f.shellPolicy.findErrorCodeSlot(12345), -1);

    // Rows past the 61st get no slot; their events run no command.
    for (int number = 1000; f.file.scalar(QStringLiteral("SELECT COUNT(*) FROM ErrorCodes")).toInt() < 70; ++number)
        QVERIFY(f.file.exec(QStringLiteral("INSERT INTO ErrorCodes (ErrorNumber, Function, Description, SMTP, Shell) "
                                           "VALUES (?, 'f', 'd', 'N', 'Y')"),
                            {number}));
    // A new policy is filled from the enlarged table, so the slots already loaded in the fixture's
    // policy play no part.
    ShellPolicy fresh(f.clock, f.config, f.links, f.logs, f.shell);
    Recordset errorCodes;
    // The slots take the order in which the rows arrive, so the query has to sort by number for
    // the positions below to hold.
    errorCodes.open(f.config.connection(), QStringLiteral("SELECT * FROM `ErrorCodes` ORDER BY `ErrorNumber`"),
                    LockMode::ReadOnly);
    fresh.loadErrorCodeSlots(errorCodes);
    // The added numbers start at 1000 and follow the existing rows, so 1000 lands in slot rows.
    // With 40 rows, say, 1020 would get slot 60, the last one, and 1021 would get none.
    QCOMPARE(fresh.findErrorCodeSlot(1000), rows);
    QCOMPARE(fresh.findErrorCodeSlot(1000 + 60 - rows), 60);
    QCOMPARE(fresh.findErrorCodeSlot(1000 + 61 - rows), -1);
}

void TestShellPolicy::parametersAndLabels()
{
    NotifyFixture f;
    QCOMPARE(f.shellPolicy.errorRateText(), QStringLiteral("Error Threshold (events/period) = 3 per 600 seconds"));
    QCOMPARE(f.shellPolicy.notifyRateText(), QStringLiteral("Notify Threshold (events/period) = 3 per 600 seconds"));

    QVERIFY(f.setStartUp(QStringLiteral("ShellPeriodError"), QStringLiteral("120")));
    QVERIFY(f.setStartUp(QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("5")));
    // This text is not a number and the -5 further down is not a usable period. Both keys must
    // come out with their defaults, 3 and 600, while the valid keys around them take effect.
    QVERIFY(f.setStartUp(QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("zero")));
    QVERIFY(f.setStartUp(QStringLiteral("NotifyShellRatePeriod"), QStringLiteral("45")));
    QVERIFY(f.setStartUp(QStringLiteral("ShellPeriodNotifyRate"), QStringLiteral("-5")));
    // Moving the clock before the load lets the timer check tell a restart from the old value: the
    // error timer must run 120 seconds from the time of loading, not from the start.
    f.clock.advanceSeconds(30);
    f.shellPolicy.loadShellParameters();
    QCOMPARE(f.shellPolicy.errorRateText(), QStringLiteral("Error Threshold (events/period) = 5 per 120 seconds"));
    QCOMPARE(f.shellPolicy.notifyRateText(), QStringLiteral("Notify Threshold (events/period) = 3 per 45 seconds"));
    QCOMPARE(f.shellPolicy.nextShellError(), f.clock.now().addSecs(120));
    QCOMPARE(f.shellPolicy.shellPeriodNotifyRate(), qint64(600));
}

void TestShellPolicy::linkNotificationsPassTheGateThenTheLinkTimer()
{
    NotifyFixture f;
    f.addLinks(3);
    // The description comes before the shell text here, but the command line shows the shell text
    // first.
    QVERIFY(f.setNotification(5, QStringLiteral("No R packet"), QStringLiteral("R missing")));
    f.shell.setCommand(QStringLiteral("/bin/true"));
    const NoPairEntry packet = f.packetOf(QStringLiteral("Site 1"));
    for (int i = 0; i < 3; ++i)
        f.shellPolicy.shellNotify(packet, 5);
    QCOMPARE(f.shellRuns(), 0);
    // The fourth notification exceeds the threshold of 3 and runs although the clock has not
    // moved: unlike the error timer, a link's timer does not hold back right after the start.
    f.shellPolicy.shellNotify(packet, 5);
    QCOMPARE(f.shellRuns(), 1);
    QVERIFY(f.shellLines().first().endsWith(QStringLiteral(" 5 \"R missing\" \"No R packet\"")));
    QCOMPARE(f.links[1].NextShell, f.clock.now().addSecs(600));
    f.shellPolicy.shellNotify(packet, 5);
    QCOMPARE(f.outputsLines(), QStringList{NotifyTimerNotExpired});
    QCOMPARE(f.shellRuns(), 1);
    // The notification held back by the timer was counted as well, which makes five. Link 0 had
    // none, so its slot stays unmarked.
    QCOMPARE(f.shellPolicy.notifyRateSlot(1).RecentCount, 5);
    QVERIFY(!f.shellPolicy.notifyRateSlot(0).Notified);
}

void TestShellPolicy::linkWithShellOffCountsTowardsMultipleSites()
{
    NotifyFixture f;
    f.addLinks(3);
    // With "y" the link counts as switched off, although an error row accepts the same letter. Six
    // notifications would otherwise have passed the gate.
    f.links[1].ShellEnabled = QStringLiteral("y"); // exactly "Y" only
    f.shell.setCommand(QStringLiteral("/bin/true"));
    for (int i = 0; i < 6; ++i)
        f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 1")), 5);
    QCOMPARE(f.shellRuns(), 0);
    QVERIFY(f.outputsLines().isEmpty()); // one link alone never takes the multiple-site path
    // A single notification from a second site is enough for the multiple-site path, though it is
    // far from passing its own link's gate. The run then uses notification 10 instead of 5.
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 2")), 5);
    QCOMPARE(f.outputsLines(), QStringList{MultipleSites});
    QCOMPARE(f.shellRuns(), 1);
    QVERIFY(f.shellLines().first().contains(QStringLiteral(" 10 \"")));
}

void TestShellPolicy::multipleSitesRunUnderLinkZerosTimer()
{
    NotifyFixture f;
    f.addLinks(3);
    // Switching link 0 off stops runs for its own notifications, but not the multiple-site path,
    // which borrows only its timer.
    f.links[0].ShellEnabled = QStringLiteral("N");
    QVERIFY(f.setNotification(10, QStringLiteral("Many sites"), QStringLiteral("multi")));
    f.shell.setCommand(QStringLiteral("/bin/true"));
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 1")), 5);
    QCOMPARE(f.shellRuns(), 0);
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 2")), 5);
    QCOMPARE(f.shellRuns(), 1);
    QVERIFY(f.shellLines().first().endsWith(QStringLiteral(" 10 \"multi\" \"Many sites\"")));
    QCOMPARE(f.links[0].NextShell, f.clock.now().addSecs(600));
    // Ten seconds later two sites still count as notified, but link 0's timer has 590 seconds to
    // go, so a held-back line follows instead of a run.
    f.clock.advanceSeconds(10);
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 1")), 5);
    QCOMPARE(f.outputsLines(), (QStringList{MultipleSites, NotifyTimerNotExpired}));
    QCOMPARE(f.shellRuns(), 1);

    // Link 0's own run holds back the multiple-site path in the same call.
    f.links[0].ShellEnabled = QStringLiteral("Y");
    for (int i = 0; i < 3; ++i)
        f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 0")), 4);
    // This is 610 seconds after the start, past the timer set for 600. The three events at second
    // 10 lie exactly on the edge of the period and still count, so the next is the fourth and runs
    // for link 0 itself.
    f.clock.advanceSeconds(600);
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 0")), 4);
    // Three of the four lines come from the earlier calls. The fourth comes from the last call,
    // whose own run had just restarted the timer before the multiple-site path looked at it.
    QCOMPARE(f.outputsLines().mid(2), QStringList(4, NotifyTimerNotExpired));
    QCOMPARE(f.shellRuns(), 2);
    // A run writes two lines, the command and its result, so index 2 is the command line of the
    // second run.
    QVERIFY(f.shellLines().at(2).contains(QStringLiteral(" 4 \"")));
}

void TestShellPolicy::missingNotificationRowUsesUpThePeriod()
{
    NotifyFixture f;
    f.addLinks(2);
    // Row 5 serves the link's own path and row 10 the multiple-site path. Removing both lets one
    // test cover a missing row on either path.
    QVERIFY(f.removeNotification(5));
    QVERIFY(f.removeNotification(10));
    f.shell.setCommand(QStringLiteral("/bin/true"));
    for (int i = 0; i < 4; ++i)
        f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 1")), 5);
    // The fourth notification passes the gate and finds no row. Nothing is run, yet the link's
    // timer is set as after a real run.
    QCOMPARE(f.outputsLines(), QStringList{BadRecord});
    QCOMPARE(f.links[1].NextShell, f.clock.now().addSecs(600));
    // The second site leads to the multiple-site path, which misses row 10, logs the same line and
    // sets link 0's timer.
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 0")), 5);
    QCOMPARE(f.outputsLines(), (QStringList{BadRecord, BadRecord}));
    QCOMPARE(f.links[0].NextShell, f.clock.now().addSecs(600));
    QCOMPARE(f.shellRuns(), 0);
}

void TestShellPolicy::siteOfNoLinkIsRecordedNowhere()
{
    NotifyFixture f;
    f.addLinks(ServerLinkTable::Size);
    f.shell.setCommand(QStringLiteral("/bin/true"));
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 3")), 5);
    // After the renaming no link carries the description "Site 7", so packets from that site match
    // none. Six of them would pass the gate if they were recorded anywhere.
    f.links[7].Description = QStringLiteral("Renamed");
    for (int i = 0; i < 6; ++i)
        f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 7")), 5);
    // Site 3 was recorded and is the only slot marked. One marked site is not enough for the
    // multiple-site path, hence no run and no line so far.
    for (int i = 0; i < ServerLinkTable::Size; ++i)
        QCOMPARE(f.shellPolicy.notifyRateSlot(i).Notified, i == 3);
    QCOMPARE(f.shellRuns(), 0);
    QVERIFY(f.outputsLines().isEmpty());

    // The multiple-site check runs for it all the same.
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 4")), 5);
    QCOMPARE(f.outputsLines(), QStringList { MultipleSites });
    // Now the timer has expired, and the events of sites 3 and 4 are older than the 600-second
    // period. The path still runs, so a site once marked keeps counting even without recent
    // events.
    f.clock.advanceSeconds(601);
    f.shellPolicy.shellNotify(f.packetOf(QStringLiteral("Site 7")), 5);
    QCOMPARE(f.outputsLines(), (QStringList { MultipleSites, MultipleSites }));
    QCOMPARE(f.shellRuns(), 2);
    QCOMPARE(f.shellPolicy.notifyRateSlot(7).Notified, false);
}

// An error event raised inside a notification (the command cannot start)
// changes nothing of the notification's own e-mail.
void TestShellPolicy::failedCommandInsideANotificationLeavesItsEmail()
{
    NotifyFixture f;
    f.addLinks(2);
    // Event 400 reports the failed start. With SMTP on it sends an e-mail of its own, and with the
    // shell off it does not try the command again.
    QVERIFY(f.setErrorCode(400, QStringLiteral("Y"), QStringLiteral("N")));
    // At this threshold a single event passes the gate. The value takes effect only through
    // loadShellParameters below.
    QVERIFY(f.setStartUp(QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("0.5")));
    f.shellPolicy.loadShellParameters();
    f.shell.setCommand(QStringLiteral("/nonexistent/notify"));
    NotificationPolicies notifications(f.shellPolicy, f.emailPolicy);
    const NoPairEntry packet = f.packetOf(QStringLiteral("Site 1"));
    const QString body = QStringLiteral("Event Time:             2024-05-06 08:00:00\r\nPacket ID:              77");
    notifications.shellNotify(packet, 5);
    notifications.emailNotify(packet, QStringLiteral("ZENT HUB Notification"), body);

    // The error e-mail comes first because event 400 is raised inside shellNotify, before
    // emailNotify is called. The second e-mail must still carry the caller's body unchanged.
    QCOMPARE(f.emails.size(), 2);
    QCOMPARE(f.emails[0].subject, QStringLiteral("ZENTHUB Error Event"));
    QVERIFY(f.emails[0].body.contains(QStringLiteral("RunShellCommand")));
    QCOMPARE(f.emails[1].subject, QStringLiteral("ZENT HUB Notification"));
    QCOMPARE(f.emails[1].body, body);
}

// The outer event's SMTP flag and body hold although the nested 400 moved the
// row and composed its own body.
void TestShellPolicy::failedCommandInsideAnErrorEventLeavesItsEmail()
{
    NotifyFixture f;
    QVERIFY(f.setErrorCode(206, QStringLiteral("Y"), QStringLiteral("Y"), QStringLiteral("lost")));
    // With SMTP off for 400, reading the flag from the current row after the nested event would
    // find "N" and lose the e-mail of 206.
    QVERIFY(f.setErrorCode(400, QStringLiteral("N"), QStringLiteral("N")));
    QVERIFY(f.setStartUp(QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("0.5")));
    f.shellPolicy.loadShellParameters();
    // Gets past the hold-back after the start, so the command is really tried and fails. It also
    // gives the time 08:10:01 in the expected body.
    f.clock.advanceSeconds(601);
    f.shell.setCommand(QStringLiteral("/nonexistent/notify"));
    f.errors.createError(QStringLiteral("Depot A"), 206, {});

    QCOMPARE(f.emails.size(), 1);
    QCOMPARE(f.emails[0].subject, QStringLiteral("ZENTHUB Error Event"));
    QCOMPARE(f.emails[0].body, QStringLiteral("2024-05-06 08:10:01  Socket [Depot A ]    UpdateServerClients:   \r\n"
                                              "  The connection to a ZENT server was lost; it is restarted."));
    // The nested event is the last one remembered, even though the only e-mail sent belongs to the
    // outer event 206.
    QCOMPARE(f.errors.lastErrorNumber(), 400);
    QCOMPARE(shellOnly(f.systemLines()), QStringList{SendErrorCodes});
}

QTEST_GUILESS_MAIN(TestShellPolicy)
#include "TestShellPolicy.moc"
