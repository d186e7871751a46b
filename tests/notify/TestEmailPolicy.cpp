/*
 * Checks when an event is mailed at once and when its text is held back for a joint mail. Error
 * events share one count and one waiting text in f.errors, while notifications are counted and
 * held separately for each server link. Below the limit each event gets its own mail, and from the
 * limit on its text is collected until the waiting period has passed. The collected text then
 * leaves with the next event, on a timer tick, or at close without waiting. The fixture supplies
 * the clock, keeps the mails in f.emails and gives access to the logged lines.
 */
#include "util/NotifyFixture.h"

#include <QTest>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString Notification = QStringLiteral("ZENT HUB Notification");

// Builds the expected body of a joint mail: each event adds its subject, its body and an empty
// line. For subject "S" with "b1" and "b2" that is S, b1, blank, S, b2, blank, so even the last
// entry ends with two line breaks.
QString held(const QString &subject, const QStringList &bodies)
{
    QString text;
    for (const QString &body : bodies)
        text += subject + CrLf + body + CrLf + CrLf;
    return text;
}

QStringList subjects(const QList<NotifyFixture::Email> &emails)
{
    QStringList list;
    for (const auto &email : emails)
        list << email.subject;
    return list;
}

}

// Each test makes its own NotifyFixture, so counts, waiting texts and the clock start afresh.
class TestEmailPolicy : public QObject
{
    Q_OBJECT

private slots:
    void errorEventsMailedUntilTheLimit_data();
    void errorEventsMailedUntilTheLimit();
    void heldBackErrorsGoOutOnTheTickAndAtClose();
    void linkNotificationsDelayedBatch();
    void nextNotificationFindsThePeriodPassed();
    void notificationsThatAreNeverMailed_data();
    void notificationsThatAreNeverMailed();
    void countersStopAtTheLargestCount();
    void closeHandsOverEveryLinksText();
    void errorEventFromCreateErrorCarriesItsBody();
};

void TestEmailPolicy::errorEventsMailedUntilTheLimit_data()
{
    QTest::addColumn<int>("wait");      // seconds between the 9th and the 10th event
    QTest::addColumn<QStringList>("tail"); // subjects after the nine single mails
    // 601 and not 600, because the period must be exceeded: a mail is still held back at the exact
    // end of it.
    QTest::newRow("period passed: the 10th alone")
        << 601 << QStringList{QStringLiteral("ZENT HUB Multiple Error Event")};
    QTest::newRow("period not passed: collected") << 10 << QStringList{};
}

void TestEmailPolicy::errorEventsMailedUntilTheLimit()
{
    QFETCH(int, wait);
    QFETCH(QStringList, tail);
    NotifyFixture f;
    // The numbers below rest on this default limit: events 1 to 9 stay under it and the tenth
    // reaches it.
    QCOMPARE(f.errors.ecNoEvents(), 10);
    for (int i = 1; i <= 9; ++i) {
        // Moving the clock between events shows that each mail restarts the period: the next time
        // allowed is 600 seconds after the ninth mail, not after the first.
        f.clock.advanceSeconds(1);
        f.emailPolicy.emailErrorEvent(QStringLiteral("e%1").arg(i));
    }
    QCOMPARE(f.emails.size(), 9);
    QCOMPARE(f.emails[8].subject, QStringLiteral("ZENTHUB Error Event"));
    QCOMPARE(f.emails[8].body, QStringLiteral("e9"));
    QCOMPARE(f.systemLines(), QStringList(9, QStringLiteral("System: Email sent Error Codes")));
    const QDateTime ninth = f.clock.now();
    QCOMPARE(f.errors.nextErrorEmail(), ninth.addSecs(600));

    f.clock.advanceSeconds(wait);
    f.emailPolicy.emailErrorEvent(QStringLiteral("e10"));
    QCOMPARE(subjects(f.emails.mid(9)), tail);
    if (!tail.isEmpty()) {
        // Even alone, the tenth event goes out in the joint form, because it is stored first and
        // then everything stored is sent. The two logged lines show that order.
        QCOMPARE(f.emails.last().body, held(QStringLiteral("ZENTHUB Error Event"), {QStringLiteral("e10")}));
        QCOMPARE(f.systemLines().mid(9), (QStringList{QStringLiteral("System: storing Error Event: "),
                                                       QStringLiteral("System: send timer expired send all Errors: ")}));
        QVERIFY(f.errors.pendingErrorText().isEmpty());
        return;
    }
    // Waits for a later event that finds the period passed, and goes with it.
    f.emailPolicy.emailErrorEvent(QStringLiteral("e11"));
    QCOMPARE(f.emails.size(), 9);
    // Counted from the ninth mail, since holding back e10 and e11 doesn't move the end of the
    // period. e12 is added to the waiting text before it is sent, so it travels with them.
    f.clock.set(ninth.addSecs(601));
    f.emailPolicy.emailErrorEvent(QStringLiteral("e12"));
    QCOMPARE(f.emails.size(), 10);
    QCOMPARE(f.emails.last().subject, QStringLiteral("ZENT HUB Multiple Error Event"));
    QCOMPARE(f.emails.last().body, held(QStringLiteral("ZENTHUB Error Event"),
                                        {QStringLiteral("e10"), QStringLiteral("e11"), QStringLiteral("e12")}));
    QCOMPARE(f.errors.nextErrorEmail(), f.clock.now().addSecs(600));
}

void TestEmailPolicy::heldBackErrorsGoOutOnTheTickAndAtClose()
{
    NotifyFixture f;
    // The second value is the limit: with 2, e1 is mailed singly and e2 is already held back.
    f.errors.setEventParameters(600, 2, 600);
    f.emailPolicy.emailErrorEvent(QStringLiteral("e1"));
    f.emailPolicy.emailErrorEvent(QStringLiteral("e2"));
    QCOMPARE(f.emails.size(), 1);
    // Exactly at the end of the period the tick still sends nothing. One second more is needed.
    f.clock.advanceSeconds(600);
    f.emailPolicy.sendDelayedErrors();
    QCOMPARE(f.emails.size(), 1);
    f.clock.advanceSeconds(1);
    f.emailPolicy.sendDelayedErrors();
    QCOMPARE(subjects(f.emails), (QStringList{QStringLiteral("ZENTHUB Error Event"),
                                              QStringLiteral("ZENT HUB Multiple Error Event")}));
    QCOMPARE(f.emails.last().body, held(QStringLiteral("ZENTHUB Error Event"), {QStringLiteral("e2")}));
    QCOMPARE(f.systemLines().last(), QStringLiteral("System: External timer expired send all Errors: "));
    QCOMPARE(f.errors.nextErrorEmail(), f.clock.now().addSecs(600));
    // Nothing is waiting any more, so another tick must not send an empty mail.
    f.emailPolicy.sendDelayedErrors();
    QCOMPARE(f.emails.size(), 2);

    // Held back again; the close sends it at once.
    f.emailPolicy.emailErrorEvent(QStringLiteral("e3"));
    // Sending the joint mail doesn't set the count back. It is still at the limit and a new period
    // has begun, so e3 is held back instead of mailed singly.
    QCOMPARE(f.emails.size(), 2);
    // The clock hasn't moved since the last mail, so this shows that the close ignores the period.
    f.emailPolicy.sendImmediateEmail();
    QCOMPARE(f.emails.size(), 3);
    QCOMPARE(f.emails.last().subject, QStringLiteral("ZENT HUB Multiple Error Event"));
    QCOMPARE(f.emails.last().body, held(QStringLiteral("ZENTHUB Error Event"), {QStringLiteral("e3")}));
    QVERIFY(f.errors.pendingErrorText().isEmpty());
}

void TestEmailPolicy::linkNotificationsDelayedBatch()
{
    NotifyFixture f;
    f.addLinks(2);
    // The second of two links, so the packet's site name has to pick the right one.
    ServerLink &link = f.links[1];
    // With a limit of 3, b1 and b2 are mailed singly, and b3 and b4 are stored.
    link.NoEvents = 3;
    link.EmailPeriod = 600;
    const NoPairEntry packet = f.packetOf(QStringLiteral("Site 1"));
    f.emailPolicy.emailNotify(packet, Notification, QStringLiteral("b1"));
    f.clock.advanceSeconds(5);
    f.emailPolicy.emailNotify(packet, Notification, QStringLiteral("b2"));
    const QDateTime second = f.clock.now();
    f.clock.advanceSeconds(5);
    f.emailPolicy.emailNotify(packet, Notification, QStringLiteral("b3"));
    f.emailPolicy.emailNotify(packet, Notification, QStringLiteral("b4"));
    QCOMPARE(subjects(f.emails), QStringList(2, Notification));
    QCOMPARE(f.emails[1].body, QStringLiteral("b2"));
    QCOMPARE(f.outputsLines(), (QStringList{QStringLiteral("System: Email send immediate NOTIFY: "),
                                            QStringLiteral("System: Email send immediate NOTIFY: "),
                                            QStringLiteral("System: storing NOTIFY: "),
                                            QStringLiteral("System: storing NOTIFY: ")}));

    // The period runs from the second single mail. This moment is already 605 seconds after the
    // first, so counting from b1 would send too early, and counting from b3 would still hold the
    // text back at 601.
    f.clock.set(second.addSecs(600));
    f.emailPolicy.sendDelayedNotifications();
    QCOMPARE(f.emails.size(), 2);
    f.clock.set(second.addSecs(601));
    f.emailPolicy.sendDelayedNotifications();
    QCOMPARE(f.emails.size(), 3);
    QCOMPARE(f.emails[2].subject, QStringLiteral("ZENT HUB Delayed Multiple Notification Event for Site 1"));
    QCOMPARE(f.emails[2].body, held(Notification, {QStringLiteral("b3"), QStringLiteral("b4")}));
    QCOMPARE(f.outputsLines().last(), QStringLiteral("System: External timer expired send all NOTIFY: for Site 1"));
    QVERIFY(link.PendingNotify.isEmpty());
    QCOMPARE(link.NextEmail, f.clock.now().addSecs(600));
    // All four notifications stay counted after the joint mail, so later ones are also collected
    // and not mailed singly.
    QCOMPARE(link.EventCount, qint16(4));
    f.emailPolicy.sendDelayedNotifications();
    QCOMPARE(f.emails.size(), 3);
}

void TestEmailPolicy::nextNotificationFindsThePeriodPassed()
{
    NotifyFixture f;
    f.addLinks(1);
    // With a limit of 2, b1 goes out alone and b2 waits. No tick comes in between, so b3 itself
    // must find the period passed, join b2 and send both.
    f.links[0].NoEvents = 2;
    const NoPairEntry packet = f.packetOf(QStringLiteral("Site 0"));
    f.emailPolicy.emailNotify(packet, Notification, QStringLiteral("b1"));
    f.emailPolicy.emailNotify(packet, Notification, QStringLiteral("b2"));
    f.clock.advanceSeconds(601);
    f.emailPolicy.emailNotify(packet, Notification, QStringLiteral("b3"));
    // The subject tells which path sent the text: this wording comes from a new notification,
    // while a tick uses "Delayed Multiple Notification Event".
    QCOMPARE(subjects(f.emails),
             (QStringList{Notification, QStringLiteral("ZENT HUB Multiple Notification Error for Site 0")}));
    QCOMPARE(f.emails[1].body, held(Notification, {QStringLiteral("b2"), QStringLiteral("b3")}));
    QCOMPARE(f.outputsLines().last(), QStringLiteral("System: send timer expired send all NOTIFY: "));
}

void TestEmailPolicy::notificationsThatAreNeverMailed_data()
{
    QTest::addColumn<QString>("emailEnabled");
    QTest::addColumn<QString>("site");
    QTest::newRow("e-mail off") << QStringLiteral("N") << QStringLiteral("Site 0");
    QTest::newRow("only exactly Y") << QStringLiteral("yes") << QStringLiteral("Site 0");
    // Site names are compared with case, so "site 0" doesn't find the link "Site 0".
    QTest::newRow("site of no link") << QStringLiteral("Y") << QStringLiteral("site 0");
}

void TestEmailPolicy::notificationsThatAreNeverMailed()
{
    QFETCH(QString, emailEnabled);
    QFETCH(QString, site);
    NotifyFixture f;
    f.addLinks(1);
    f.links[0].EmailEnabled = emailEnabled;
    for (int i = 0; i < 20; ++i)
        f.emailPolicy.emailNotify(f.packetOf(site), Notification, QStringLiteral("b"));
    // An hour, a tick and a close give any stored text each chance to leave, so an empty mail list
    // means that nothing was kept.
    f.clock.advanceSeconds(3600);
    f.emailPolicy.sendDelayedNotifications();
    f.emailPolicy.sendImmediateEmail();
    QVERIFY(f.emails.isEmpty());
    // These notifications are dropped before they are counted, so they can't use up the link's
    // limit either.
    QCOMPARE(f.links[0].EventCount, qint16(0));
    QVERIFY(f.outputsLines().isEmpty());
}

void TestEmailPolicy::countersStopAtTheLargestCount()
{
    NotifyFixture f;
    f.addLinks(1);
    // The largest value of a 16-bit count. One more would wrap to -32768, which is below the
    // limit, and single mails would start again.
    f.links[0].EventCount = 32767;
    f.links[0].NoEvents = 32767;
    // Keeps the period open, so the only way for a mail to leave here would be a wrapped count.
    f.links[0].NextEmail = f.clock.now().addSecs(600);
    f.emailPolicy.emailNotify(f.packetOf(QStringLiteral("Site 0")), Notification, QStringLiteral("b"));
    QCOMPARE(f.links[0].EventCount, qint16(32767));
    QVERIFY(f.emails.isEmpty()); // still collected, not mailed at once again

    f.errors.setEventParameters(600, 32767, 600);
    f.errors.setNextErrorEmail(f.clock.now().addSecs(600));
    // One call more than the largest count, so the last one must leave it at 32767.
    for (int i = 0; i < 32768; ++i)
        f.errors.countErrorEvent();
    QCOMPARE(f.errors.errorEventCount(), 32767);
    f.emailPolicy.emailErrorEvent(QStringLiteral("e"));
    QCOMPARE(f.errors.errorEventCount(), 32767);
    QVERIFY(!f.errors.pendingErrorText().isEmpty());
}

void TestEmailPolicy::closeHandsOverEveryLinksText()
{
    NotifyFixture f;
    f.addLinks(3);
    for (int i : {0, 2}) {
        // A limit of 1 makes the very first notification a held one, and the period is set ahead
        // by hand because no mail has started one. Link 1 gets nothing.
        f.links[i].NoEvents = 1;
        f.links[i].NextEmail = f.clock.now().addSecs(600);
        f.emailPolicy.emailNotify(f.packetOf(QStringLiteral("Site %1").arg(i)), Notification,
                                  QStringLiteral("b%1").arg(i));
    }
    QVERIFY(f.emails.isEmpty());
    f.emailPolicy.sendImmediateEmail();
    QCOMPARE(f.systemLines().last(),
             QStringLiteral("System: Send Immediate Email. Check outstanding emails and send immediately"));
    // One mail for each link with waiting text, in the order of the links. Link 1 has none and
    // gets no mail.
    QCOMPARE(subjects(f.emails),
             (QStringList{QStringLiteral("ZENT HUB SendImmediate Multiple Event Notification for Site 0"),
                          QStringLiteral("ZENT HUB SendImmediate Multiple Event Notification for Site 2")}));
    QCOMPARE(f.emails[1].body, held(Notification, {QStringLiteral("b2")}));
    QVERIFY(f.links[0].PendingNotify.isEmpty() && f.links[2].PendingNotify.isEmpty());
}

void TestEmailPolicy::errorEventFromCreateErrorCarriesItsBody()
{
    NotifyFixture f;
    // The two codes differ only in the number and the second value, so that value decides on the
    // mail, and a small "y" is enough to turn it on.
    QVERIFY(f.setErrorCode(206, QStringLiteral("y"), QStringLiteral("N")));
    QVERIFY(f.setErrorCode(205, QStringLiteral("N"), QStringLiteral("N")));
    f.errors.createError(QStringLiteral("Depot A"), 205, {});
    // The mailed code comes last because messageBody() is compared afterwards and must still hold
    // this error's text.
    f.errors.createError(QStringLiteral("Depot A"), 206, {});
    QCOMPARE(f.emails.size(), 1);
    QCOMPARE(f.emails[0].subject, QStringLiteral("ZENTHUB Error Event"));
    QCOMPARE(f.emails[0].body, f.errors.messageBody());
    QVERIFY(f.emails[0].body.contains(QStringLiteral("Socket [Depot A ]")));
}

QTEST_GUILESS_MAIN(TestEmailPolicy)
#include "TestEmailPolicy.moc"
