/*
 * Checks how a running hub closes while e-mail is still unsent, from the menu and from the
 * headless close that a signal asks for. EmailHub writes a configuration file in a temporary
 * directory, points the mail settings at a port on loopback and starts a Hub on that directory;
 * the tests put a recording or scripted mail server behind the port. Two kinds of time run side by
 * side: the QTRY macros wait in real time while the sockets work, and the hub's own periods pass
 * when a test advances the ManualClock. The mail server has to exist before the EmailHub, which
 * needs its port number.
 */
#include "util/ScriptedSmtpPeer.h"
#include "util/SmtpRecorder.h"

#include "app/HeadlessClose.h"
#include "app/Hub.h"
#include "base/Clock.h"
#include "base/OperatorInterface.h"
#include "config/ConfigFileCreator.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Milliseconds of real time for the QTRY macros. It has nothing to do with the hub's ManualClock,
// which stands still until a test advances it.
constexpr int Patience = 15000;

// A started hub whose e-mail goes to a mail server on loopback.
class EmailHub
{
public:
    // The settings and the error code's flag go into the file before the Hub is made and started
    // on the directory. A failure ends the program with qFatal, because a QVERIFY would just
    // return from the constructor and the test would go on with a hub that never started.
    explicit EmailHub(int port)
        : clock(QDateTime(QDate(2024, 12, 17), QTime(10, 0, 0)))
    {
        operatorInterface.setQuiet(true);
        QString error;
        if (!ConfigFileCreator::create(dir.filePath(ConfigDatabase::fileName()), &error))
            qFatal("cannot create the configuration file: %s", qPrintable(error));
        ConfigDatabase config(dir.path());
        config.openConfigDatabase();
        config.setStartUp(QStringLiteral("OutputBindAddress"), QStringLiteral("127.0.0.1"));
        config.setStartUp(QStringLiteral("EnableEmail"), QStringLiteral("True"));
        config.setStartUp(QStringLiteral("MailServer"), QStringLiteral("127.0.0.1"));
        config.setStartUp(QStringLiteral("EmailPort"), QString::number(port));
        config.setStartUp(QStringLiteral("EmailFrom"), QStringLiteral("hub@x.test"));
        config.setStartUp(QStringLiteral("EmailOut"), QStringLiteral("duty@x.test"));
        // Every error event after the first waits for the next period.
        config.setStartUp(QStringLiteral("EC_NoEvents"), QStringLiteral("1"));
        config.closeConfigDatabase();
        // 206 is the error the tests raise with createError; with this flag set it is sent by
        // e-mail.
        mailErrorCode(206);
        hub = std::make_unique<Hub>(clock, operatorInterface, dir.path());
        if (!hub->startUp())
            qFatal("the hub did not start");
    }

    // Sets the flag through a connection of its own. The inner block destroys the query and the
    // database handle before removeDatabase, which otherwise warns that the connection is still in
    // use.
    void mailErrorCode(int number)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("codes"));
            db.setDatabaseName(dir.filePath(ConfigDatabase::fileName()));
            QSqlQuery query(db);
            if (!db.open()
                || !query.exec(QStringLiteral("UPDATE ErrorCodes SET SMTP = 'Y' WHERE ErrorNumber = %1").arg(number)))
                qFatal("cannot set the SMTP flag");
        }
        QSqlDatabase::removeDatabase(QStringLiteral("codes"));
    }
    // Reads the whole log file afresh at each call, so a QTRY macro can poll it; a file that
    // cannot be opened reads as empty text.
    QString logText() const
    {
        QFile file(dir.filePath(QStringLiteral("LOGS/default_ZENTHUB.mdb")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Puts messages straight into the e-mail part without raising an error event, so the limit on
    // error events does not hold them back.
    void queue(int count)
    {
        for (int i = 0; i < count; ++i)
            hub->parts().email.queueEmail(QStringLiteral("message %1").arg(i), QStringLiteral("body"));
    }

    // Members are destroyed in reverse order, so the hub goes first, while the operator interface,
    // the clock and the directory it was given still exist.
    QTemporaryDir dir;
    ManualClock clock;
    HeadlessOperator operatorInterface;
    std::unique_ptr<Hub> hub;
};

const QString Waiting = QStringLiteral("Waiting for email to be sent. Try again");

}

// The slots that end in _data fill the table for the slot of the same name, which then runs once
// per row.
class TestEmailClose : public QObject
{
    Q_OBJECT

private slots:
    void closeTestWaitsForTheQueue();
    void closeTestWaitsForARetryOnTheSystemTick();
    void exitIgnoreEmailDropsTheQueue();
    void headlessCloseWaits_data();
    void headlessCloseWaits();
    void headlessCloseWithAFailingRelay_data();
    void headlessCloseWithAFailingRelay();
};

void TestEmailClose::closeTestWaitsForTheQueue()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    EmailHub f(server.port());
    f.queue(3);
    // The exit comes straight after the queueing, before the test waits on the event loop, so the
    // messages are still unsent: the hub stays Running and tells the operator why.
    f.hub->menuExit();
    QCOMPARE(f.hub->state(), Hub::State::Running);
    QCOMPARE(f.operatorInterface.lastMessage(), Waiting);

    // The macro runs the event loop, which lets the sends go on. The close is asked for again
    // afterwards, since the refused exit is not carried out by itself.
    QTRY_VERIFY_WITH_TIMEOUT(f.hub->parts().email.isEmailComplete(), Patience);
    QVERIFY(f.hub->requestClose());
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QCOMPARE(server.messages().size(), 3);
}

// A message kept for a retry holds the close; the system tick sends it when
// its time has come, and the close then goes through.
void TestEmailClose::closeTestWaitsForARetryOnTheSystemTick()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    // A 4xx reply is a temporary refusal in SMTP, so the message is kept for another try instead
    // of being given up.
    server.refuseMail("421 4.3.2 Try again later");
    EmailHub f(server.port());
    f.queue(1);
    QTRY_COMPARE_WITH_TIMEOUT(f.hub->parts().email.retryCount(), 1, Patience);
    f.hub->menuExit();
    QCOMPARE(f.hub->state(), Hub::State::Running);
    QCOMPARE(f.operatorInterface.lastMessage(), Waiting);

    // From here the server takes mail again, so what still holds the message back is its waiting
    // time.
    server.refuseMail({});
    // The retry is due 30 s after the failure. At 10:00:29 by the manual clock the tick leaves the
    // count at 1; one second later, at 10:00:30, the tick takes the message out for sending and
    // the count is 0.
    f.clock.advanceSeconds(29);
    f.hub->parts().timers.systemTick();
    QCOMPARE(f.hub->parts().email.retryCount(), 1);
    f.clock.advanceSeconds(1);
    f.hub->parts().timers.systemTick();
    QCOMPARE(f.hub->parts().email.retryCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(f.hub->parts().email.isEmailComplete(), Patience);
    QVERIFY(f.hub->requestClose());
    QCOMPARE(server.messages().size(), 1);
    QVERIFY(f.logText().contains(QStringLiteral("reply 421 4.3.2 Try again later; tried again in 30 s")));
}

void TestEmailClose::exitIgnoreEmailDropsTheQueue()
{
    ScriptedSmtpPeer peer;
    EmailHub f(peer.port());
    f.queue(2);
    // This exit neither waits nor tells the operator about the queue: the hub has ended when the
    // call returns, and the two messages are gone.
    f.hub->menuExitIgnoreEmail();
    QCOMPARE(f.hub->state(), Hub::State::Ended);
    QVERIFY(f.operatorInterface.messages().isEmpty());
    QCOMPARE(f.hub->parts().email.messagesLeft(), 0);
    // Gives a send that was already under way its chance to reach the peer before the test checks
    // that no message text arrived.
    QCoreApplication::processEvents();
    QVERIFY(!peer.commands().contains("DATA-TEXT"));
}

void TestEmailClose::headlessCloseWaits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("queue empties") << QStringLiteral("sent");
    QTest::newRow("after 120 s") << QStringLiteral("time");
    QTest::newRow("second signal") << QStringLiteral("signal");
    QTest::newRow("another error is raised during the wait") << QStringLiteral("error");
}

void TestEmailClose::headlessCloseWaits()
{
    QFETCH(QString, how);
    // The peer holds each message at its greeting until told to go on.
    ScriptedSmtpPeer peer;
    // With no greeting the SMTP exchange cannot begin, so the messages stay unsent for as long as
    // the test needs.
    peer.setGreeting({});
    EmailHub f(peer.port());
    HeadlessClose closing(*f.hub, f.clock, f.operatorInterface);
    if (how == QStringLiteral("error")) // mailed at once, and starts the hold-back period
        f.hub->parts().errors.createError(QStringLiteral("Depot A"), 206, QString());
    else
        f.queue(2);

    // The first request is refused with the usual message, then a second line gives the number of
    // messages and the limit. The closing object stays pending and the hub runs on.
    closing.requestClose();
    QVERIFY(closing.pending());
    QCOMPARE(f.hub->state(), Hub::State::Running);
    const int queued = how == QStringLiteral("error") ? 1 : 2;
    QCOMPARE(f.operatorInterface.messages().mid(0, 2),
        (QStringList { Waiting,
            QStringLiteral("Close waits for %1 email message(s) to be sent; it closes "
                           "without them after 120 s or at a second SIGTERM or SIGINT.")
                .arg(queued) }));

    if (how == QStringLiteral("sent")) {
        QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 1, Patience);
        // setGreeting serves the connection still to come; send releases the one already open,
        // which was accepted without a greeting. The two messages go over two connections, one
        // after the other.
        peer.setGreeting("220 peer ready\r\n");
        peer.send("220 peer ready\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.hub->state(), Hub::State::Ended, Patience);
        QCOMPARE(peer.connections(), 2);
        QVERIFY(peer.commands().count("DATA-TEXT") == 2);
        QVERIFY(!f.logText().contains(QStringLiteral("left unsent")));
        return;
    }
    if (how == QStringLiteral("error")) {
        // Held back while the first is in flight; the close hands it over and waits for it.
        f.hub->parts().errors.createError(QStringLiteral("Depot B"), 206, QString());
        // With EC_NoEvents at 1 the second error is not mailed at once, but is kept as pending
        // text. The close must send it too, hence two message texts at the peer, with Depot B
        // among the data.
        QVERIFY(!f.hub->parts().errors.pendingErrorText().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(peer.connections(), 1, Patience);
        peer.setGreeting("220 peer ready\r\n");
        peer.send("220 peer ready\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.hub->state(), Hub::State::Ended, Patience);
        QCOMPARE(f.hub->exitCode(), 0);
        QCOMPARE(peer.commands().count("DATA-TEXT"), 2);
        QVERIFY(peer.data().contains("Depot B"));
        QVERIFY(!closing.pending());
        QVERIFY(f.logText().contains(QStringLiteral("Closing Log file.....")));
        return;
    }
    if (how == QStringLiteral("time")) {
        // Tries both sides of the limit: 119 s after the request a check leaves the hub running,
        // and at 120 s the next check closes it with both messages unsent.
        f.clock.advanceSeconds(HeadlessClose::MaxWaitSeconds - 1);
        closing.check();
        QCOMPARE(f.hub->state(), Hub::State::Running);
        f.clock.advanceSeconds(1);
        closing.check();
        QCOMPARE(f.hub->state(), Hub::State::Ended);
        QVERIFY2(f.logText().contains(QStringLiteral("System: Email still waiting 120 seconds after the request to "
                                                     "terminate. Closing with 2 email message(s) left unsent.")),
            qPrintable(f.logText()));
    } else {
        // A second request does what a second signal does: it ends the wait at once, with no time
        // passed on the clock.
        closing.requestClose();
        QCOMPARE(f.hub->state(), Hub::State::Ended);
        QVERIFY(f.logText().contains(QStringLiteral(
            "System: A second request to terminate while email waits. Closing with 2 email message(s) left unsent.")));
    }
    QVERIFY(!closing.pending());
    QVERIFY(f.logText().contains(QStringLiteral("System: Application has a request to be terminated.")));
}

void TestEmailClose::headlessCloseWithAFailingRelay_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("nothing listening") << false;
    QTest::newRow("553 on MAIL FROM") << true;
}

// Each failed message has its System line. Refused for good, the close goes
// through once they are done with, well inside its limit; kept for a retry
// (nothing listening may pass), they hold the close up to its limit.
void TestEmailClose::headlessCloseWithAFailingRelay()
{
    QFETCH(bool, listening);
    ScriptedSmtpPeer peer;
    // A 5xx reply is a permanent refusal in SMTP, so these messages are given up and not kept for
    // a retry.
    peer.setReply("MAIL", "553 5.7.1 sender refused\r\n");
    int port = peer.port();
    if (!listening) {
        // Port 0 lets the system choose a free port. The probe closes at the end of the block,
        // which leaves a port number where connections are refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    EmailHub f(port);
    HeadlessClose closing(*f.hub, f.clock, f.operatorInterface);
    f.queue(2);
    closing.requestClose();
    QVERIFY(closing.pending());

    const QString failed = QStringLiteral("System: Email to 127.0.0.1 port %1 failed at ").arg(port);
    // Waits for the failures one by one, as the clock has to move on between them when nothing is
    // listening.
    for (int sent = 1; sent <= 2; ++sent) {
        QTRY_COMPARE_WITH_TIMEOUT(f.logText().count(failed), sent, Patience);
        // A refused connection still waits out the exchange's 15 s.
        if (!listening)
            f.clock.advanceSeconds(SmtpExchange::SessionSeconds + 1);
    }
    if (!listening) {
        QTRY_COMPARE_WITH_TIMEOUT(f.hub->parts().email.retryCount(), 2, Patience);
        QVERIFY(!f.hub->isEmailComplete());
        // The clock has moved by two sessions of 16 s, 32 s in all and well below 120 s, so this
        // check must leave the close pending.
        closing.check();
        QVERIFY(closing.pending());
        QCOMPARE(f.hub->state(), Hub::State::Running);
        // Takes the clock past the limit. The test does not call check() again, so the hub has to
        // end from within the event loop.
        f.clock.advanceSeconds(HeadlessClose::MaxWaitSeconds);
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.hub->state(), Hub::State::Ended, Patience);
    const QString log = f.logText();
    QVERIFY2(log.contains(failed
                 + (listening ? QStringLiteral("MAIL FROM:<hub@x.test>: reply 553 5.7.1 sender refused; given up")
                              : QStringLiteral("connect: socket error 0 Connection refused; tried again in 30 s"))),
        qPrintable(log));
    // In the refused case the clock never moved, so the limit cannot have ended the wait, and the
    // line about unsent messages must be absent.
    QCOMPARE(log.contains(QStringLiteral(" Closing with 2 email message(s) left unsent.")), !listening);
    QVERIFY(log.contains(QStringLiteral("  Closing Log file.....")));
}

QTEST_GUILESS_MAIN(TestEmailClose)
#include "TestEmailClose.moc"
