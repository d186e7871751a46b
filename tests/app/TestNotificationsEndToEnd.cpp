// Notifications out of the whole hub: what a real mail server receives and
// what a real program is started with, for a rule notification raised by
// packets from a real server link, for lost server links, and at close.

#include "LoopbackHub.h"
#include "util/NotifyFixture.h"
#include "util/SmtpRecorder.h"

#include <QtTest>

namespace {

// An upper bound and not a delay: the waiting checks poll and go on as soon as their condition
// holds, so the 15 seconds run out only when the mail does not arrive.
constexpr int MailWaitMs = 15000;

const QString DepotA = QStringLiteral("Depot A");
const QString DepotB = QStringLiteral("Depot B");

// Takes the first line that begins with the upper-case text "SUBJECT: ", nine characters long.
// Splitting at LF leaves the CR at the end of the line, and trimmed() drops it: "SUBJECT: Test"
// with its CR gives "Test".
QString subjectOf(const SmtpRecorder::Message &message)
{
    for (const QByteArray &line : message.content.split('\n')) {
        if (line.startsWith("SUBJECT: "))
            return QString::fromLatin1(line.mid(9).trimmed());
    }
    // A message without such a line gives an empty string, so subjects() keeps one entry for each
    // message and its positions match those in the message list.
    return {};
}

QStringList subjects(const QList<SmtpRecorder::Message> &messages)
{
    QStringList list;
    for (const SmtpRecorder::Message &message : messages)
        list.append(subjectOf(message));
    return list;
}

// The body's lines as handed over: the sender adds one line break before the closing dot.
QStringList bodyLines(const SmtpRecorder::Message &message)
{
    QString body = QString::fromLatin1(SmtpRecorder::body(message));
    // Just one break is cut, so empty lines that belong to the text itself stay visible; the held
    // texts below are checked for two of them. Without the cut, split() would add an empty last
    // line to a text that has none.
    if (body.endsWith(QStringLiteral("\r\n")))
        body.chop(2);
    return body.split(QStringLiteral("\r\n"));
}

// Counts program starts by the lines the shell log has for them. The first 21 characters of a line
// are skipped and the words must begin exactly there, so a line that merely mentions them further
// on does not count.
int shellRuns(Hub &hub)
{
    hub.parts().shellCommand.flushShellLog();
    int runs = 0;
    for (const QString &line : hub.parts().shellCommand.shellLog().lines())
        runs += line.mid(21).startsWith(QStringLiteral("Shell: Creating ")) ? 1 : 0;
    return runs;
}

// The full subject of a notification mailed on its own. Held notifications go out under a
// different subject and have the first words of this one as a body line.
const QString Notified = QStringLiteral("ZENT HUB Notification  [Auto-generated Do not reply]");

}

class TestNotificationsEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void cPacketWithoutPartnersIsMailedAndRunsTheShell();
    void lostServerLinksAreMailedAndRunTheShell();
    void closeDeliversTheHeldNotificationsOfTwoLinks();
    void heldErrorTextsOutliveAClearedCounter_data();
    void heldErrorTextsOutliveAClearedCounter();
};

// Two C packets of different jobs wait for partners that do not come, and both are released with a
// notification. Both are mailed, but the program is started once, since the first of the two stays
// below the rate threshold.
void TestNotificationsEndToEnd::cPacketWithoutPartnersIsMailedAndRunsTheShell()
{
    // Declared before the hub and so destroyed after it: the port the hub is given stays served
    // for as long as the hub exists.
    SmtpRecorder mail;
    QVERIFY2(mail.failure().isEmpty(), qPrintable(mail.failure()));
    LoopbackHub f;
    RecorderProgram recorder(f.files.directory());
    const QString recordFile = f.files.path(QStringLiteral("shell.args"));
    f.addServer(DepotA,
        { .store = QStringLiteral("N"), .emailEnabled = QStringLiteral("Y"), .shellEnabled = QStringLiteral("Y") });
    f.useMailServer(mail.port());
    f.setKey(QStringLiteral("NotifyShellCmd"), recorder.command(recordFile));
    // The link's second notification within the window passes the rate gate.
    f.setKey(QStringLiteral("ShellRateNotifyThreshold"), QStringLiteral("1"));
    QVERIFY(f.start());

    // The byte E9 is outside ASCII, and the original packet must come back in the mail with it
    // intact; both sides of the comparison are decoded as Latin-1. The space after it also ends
    // the hex escape, which would otherwise take in a following hex digit.
    const QByteArray first = zentRecord("CYY", "J1", QByteArray("Caf\xE9 7"));
    f.at(0);
    QVERIFY(f.deliver(DepotA, first));
    QVERIFY(f.deliver(DepotA, zentRecord("CYY", "J2")));
    // The clock goes on one second at a time with a rules tick at each, up to one second past
    // NoPair2, so the wait of both packets from second 0 has run out when the loop ends.
    for (int s = 1; s <= LoopbackHub::NoPair2 + 1; ++s) {
        f.at(s);
        f.rulesTick();
    }
    QCOMPARE(f.waiting(), 0);

    // The second message was handed over while the first was under way.
    QTRY_COMPARE_WITH_TIMEOUT(mail.messages().size(), 2, MailWaitMs);
    const QList<SmtpRecorder::Message> messages = mail.messages();
    QCOMPARE(subjects(messages), (QStringList { Notified, Notified }));
    QCOMPARE(messages.at(0).recipients, QStringList { QStringLiteral("duty@depot.test") });
    QCOMPARE(bodyLines(messages.at(0)),
        (QStringList { QStringLiteral("Event Time:             ") + LoopbackHub::text(f.time(11)),
            QStringLiteral("Packet ID:              1"), QStringLiteral("ZENT Site:              Depot A"),
            QStringLiteral("Job Ref Number:         J1"),
            QStringLiteral("Notification:           No T packet received"),
            QStringLiteral("NoPair1 Timer:          ANI Packet was forwarded: No R packet. C packet arrived with "
                           "Paired Enabled"),
            QStringLiteral("Packet Time:            ") + LoopbackHub::text(f.time(0)),
            QStringLiteral("Original Packet:        ") + QString::fromLatin1(first) }));
    // Position 3 is the job line, after event time, packet ID and site. It tells the two mails
    // apart, as their subjects are equal.
    QCOMPARE(bodyLines(messages.at(1)).at(3), QStringLiteral("Job Ref Number:         J2"));

    QCOMPARE(RecorderProgram::read(recordFile),
        (QStringList { QStringLiteral("1"), QStringLiteral("No T packet"),
            QStringLiteral("A C or R packet with TServer enabled arrived, but the T packet of its job did not "
                           "arrive within NoPair2.") }));
    QCOMPARE(shellRuns(*f.hub), 1);
}

// Both links are dropped before a single system tick, which then reports the two losses as
// separate errors with the same time. As with notifications, two mails go out but the program is
// started once.
void TestNotificationsEndToEnd::lostServerLinksAreMailedAndRunTheShell()
{
    SmtpRecorder mail;
    QVERIFY2(mail.failure().isEmpty(), qPrintable(mail.failure()));
    LoopbackHub f;
    RecorderProgram recorder(f.files.directory());
    const QString recordFile = f.files.path(QStringLiteral("shell.args"));
    f.addServer(DepotA);
    f.addServer(DepotB);
    // The two "Y" switch on mail and program start for error 206. The text has single and double
    // quotes and a semicolon, so the record file shows whether it reaches the program as one
    // argument, unchanged.
    QVERIFY(f.setErrorCode(206, QStringLiteral("Y"), QStringLiteral("Y"), QStringLiteral("Link lost; 'call' \"ops\"")));
    f.useMailServer(mail.port());
    f.setKey(QStringLiteral("NotifyShellCmd"), recorder.command(recordFile));
    // The second lost link within the window passes the rate gate, and the
    // error shell may run a second after start-up.
    f.setKey(QStringLiteral("ShellRateErrorThreshold"), QStringLiteral("1"));
    f.setKey(QStringLiteral("ShellPeriodError"), QStringLiteral("1"));
    QVERIFY(f.start());

    // Second 2 lies past the one-second ShellPeriodError set above; at second 0 the error shell
    // would still be held back.
    f.at(2);
    for (const QString &server : { DepotA, DepotB }) {
        f.peer(server).client()->disconnectFromHost();
        const int i = f.serverIndex(server);
        // The hub learns of the disconnect through the event loop, which this wait keeps running.
        // Ticking before both links are Closed could leave one of the losses out of that tick.
        QTRY_COMPARE_WITH_TIMEOUT(f.hub->parts().serverLinks.at(i).LinkState, ServerLinkState::Closed, WaitMs);
    }
    f.hub->parts().timers.systemTick();

    QTRY_COMPARE_WITH_TIMEOUT(mail.messages().size(), 2, MailWaitMs);
    const QList<SmtpRecorder::Message> messages = mail.messages();
    const QString error = QStringLiteral("ZENTHUB Error Event  [Auto-generated Do not reply]");
    QCOMPARE(subjects(messages), (QStringList { error, error }));
    const QString when = LoopbackHub::text(f.time(2));
    QCOMPARE(bodyLines(messages.at(0)),
        (QStringList { when + QStringLiteral("  Socket [Depot A ]    UpdateServerClients:   "),
            QStringLiteral("  The connection to a ZENT server was lost; it is restarted.") }));
    QCOMPARE(bodyLines(messages.at(1)).at(0), when + QStringLiteral("  Socket [Depot B ]    UpdateServerClients:   "));

    QCOMPARE(RecorderProgram::read(recordFile),
        (QStringList { QStringLiteral("206"), QStringLiteral("Link lost; 'call' \"ops\""),
            QStringLiteral("The connection to a ZENT server was lost; it is restarted.") }));
    QCOMPARE(shellRuns(*f.hub), 1);
    QVERIFY(f.systemLines().contains(QStringLiteral("System: Shell send Error Codes")));
}

// Each link raises two notifications, so two mails leave at once and two texts are still held when
// the close is asked for. The close must first be put off, then deliver those texts, and end the
// hub only when the mail is done.
void TestNotificationsEndToEnd::closeDeliversTheHeldNotificationsOfTwoLinks()
{
    SmtpRecorder mail;
    QVERIFY2(mail.failure().isEmpty(), qPrintable(mail.failure()));
    LoopbackHub f;
    // The first notification of a link is mailed at once, the second held back.
    const ServerRow row { .store = QStringLiteral("N"), .emailEnabled = QStringLiteral("Y"), .noEvents = 2 };
    f.addServer(DepotA, row);
    f.addServer(DepotB, row);
    f.useMailServer(mail.port());
    QVERIFY(f.start());

    f.at(0);
    // Different job numbers on the two links let the mails below be traced to their packet: J1 and
    // K1 for the immediate ones, J2 and K2 for the held ones.
    QVERIFY(f.deliver(DepotA, zentRecord("CYY", "J1")));
    QVERIFY(f.deliver(DepotA, zentRecord("CYY", "J2")));
    QVERIFY(f.deliver(DepotB, zentRecord("CYY", "K1")));
    QVERIFY(f.deliver(DepotB, zentRecord("CYY", "K2")));
    for (int s = 1; s <= LoopbackHub::NoPair2 + 1; ++s) {
        f.at(s);
        f.rulesTick();
    }
    QCOMPARE(f.waiting(), 0);

    // The exit is refused while mail is outstanding: the hub stays Running and the operator is
    // told to try again. The second request succeeds because it comes after isEmailComplete() has
    // turned true.
    f.hub->menuExit();
    QCOMPARE(f.hub->state(), Hub::State::Running);
    QCOMPARE(f.operatorInterface.lastMessage(), QStringLiteral("Waiting for email to be sent. Try again"));
    QTRY_VERIFY_WITH_TIMEOUT(f.hub->parts().email.isEmailComplete(), MailWaitMs);
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->state(), Hub::State::Ended);

    // Read without a wait, since an ended hub sends nothing more: the four messages have to be in
    // by now, the immediate ones first and then the held ones in link order.
    const QList<SmtpRecorder::Message> messages = mail.messages();
    const QString tag = QStringLiteral("  [Auto-generated Do not reply]");
    QCOMPARE(subjects(messages),
        (QStringList { Notified, Notified,
            QStringLiteral("ZENT HUB SendImmediate Multiple Event Notification for Depot A") + tag,
            QStringLiteral("ZENT HUB SendImmediate Multiple Event Notification for Depot B") + tag }));
    QCOMPARE(bodyLines(messages.at(0)).at(3), QStringLiteral("Job Ref Number:         J1"));
    QCOMPARE(bodyLines(messages.at(1)).at(3), QStringLiteral("Job Ref Number:         K1"));
    // Each held text: the subject on its own line, the notification, an empty line.
    for (int k : { 2, 3 }) {
        const QStringList lines = bodyLines(messages.at(k));
        // One subject line, the eight lines of a notification and two empty ones, 11 in total. The
        // leading subject moves the job line from position 3 to 4, and mid(9) is what is left
        // after the notification.
        QCOMPARE(lines.size(), 1 + 8 + 2);
        QCOMPARE(lines.at(0), QStringLiteral("ZENT HUB Notification"));
        QCOMPARE(lines.at(4),
            QStringLiteral("Job Ref Number:         ") + (k == 2 ? QStringLiteral("J2") : QStringLiteral("K2")));
        QCOMPARE(lines.mid(9), (QStringList { QString(), QString() }));
    }
}

void TestNotificationsEndToEnd::heldErrorTextsOutliveAClearedCounter_data()
{
    QTest::addColumn<bool>("daily");
    QTest::newRow("daily clear") << true;
    QTest::newRow("EC_NoEvents changed by a re-read") << false;
}

// Error A is mailed at once and B is held. Clearing the counter must send B's text in a mail of
// its own and not drop it, and C, as the first error after the clear, must go out at once again.
void TestNotificationsEndToEnd::heldErrorTextsOutliveAClearedCounter()
{
    QFETCH(bool, daily);
    SmtpRecorder mail;
    QVERIFY2(mail.failure().isEmpty(), qPrintable(mail.failure()));
    LoopbackHub f;
    QVERIFY(f.setErrorCode(206, QStringLiteral("Y"), QStringLiteral("N"), {}));
    f.useMailServer(mail.port());
    // The first error event after a clear is mailed at once, the later ones held back.
    f.setKey(QStringLiteral("EC_NoEvents"), QStringLiteral("2"));
    QVERIFY(f.start());
    f.at(0);
    f.hub->parts().timers.systemTick(); // the first tick clears the counter and sets the next daily clear

    // Shortly before the daily clear, well inside the hold-back period.
    const int before = daily ? 24 * 3600 - 10 : 10;
    f.at(before);
    ErrorEvents &errors = f.hub->parts().errors;
    errors.createError(QStringLiteral("Depot A"), 206, {});
    errors.createError(QStringLiteral("Depot B"), 206, {});
    QVERIFY(!errors.pendingErrorText().isEmpty());
    f.at(before + 11);
    if (daily) {
        f.hub->parts().timers.systemTick();
    } else {
        // The value is written straight to the configuration and the re-read called by hand. It
        // has to differ from the 2 in use, as an unchanged EC_NoEvents would not clear the
        // counter.
        f.hub->parts().config.setStartUp(QStringLiteral("EC_NoEvents"), QStringLiteral("3"));
        f.hub->parts().parameterReRead.reReadStartUp();
    }
    QCOMPARE(errors.errorEventCount(), 0);
    errors.createError(QStringLiteral("Depot C"), 206, {});
    QVERIFY(errors.pendingErrorText().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(mail.messages().size(), 3, MailWaitMs);
    const QList<SmtpRecorder::Message> messages = mail.messages();
    const QString tag = QStringLiteral("  [Auto-generated Do not reply]");
    QCOMPARE(subjects(messages),
        (QStringList { QStringLiteral("ZENTHUB Error Event") + tag,
            QStringLiteral("ZENT HUB Multiple Error Event") + tag, QStringLiteral("ZENTHUB Error Event") + tag }));
    // The text of a multiple error mail has a line ahead of the event, so B is looked for at
    // position 1, while C's single mail starts with its event at position 0.
    QVERIFY(bodyLines(messages.at(1)).at(1).contains(QStringLiteral("Socket [Depot B ]")));
    QVERIFY(bodyLines(messages.at(2)).at(0).contains(QStringLiteral("Socket [Depot C ]")));
}

QTEST_GUILESS_MAIN(TestNotificationsEndToEnd)
#include "TestNotificationsEndToEnd.moc"
