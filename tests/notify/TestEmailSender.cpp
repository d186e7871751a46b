/*
 * Sends mail from a real sender object to small servers on loopback and checks what arrives, what
 * is logged and what is kept for another try. One server records whole messages; the other answers
 * from a script, so it can refuse, stay silent or hang up at a chosen step. A test sets
 * configuration keys, starts the sender, queues messages and runs the event loop until the sender
 * is complete or has only retries left. Session limits and retry times follow a clock moved by
 * hand, so minutes of waiting pass at once.
 */
#include "base/ErrorNumbers.h"
#include "util/ScriptedSmtpPeer.h"
#include "util/SmtpRecorder.h"
#include "util/StartUpFixture.h"

#include "base/Clock.h"
#include "base/ErrorSink.h"
#include "base/HubTicks.h"
#include "log/LogChannels.h"
#include "notify/EmailMessage.h"
#include "notify/EmailSender.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <algorithm>

namespace {

// Real time, unlike the session limit and the retry delays, which follow the fixture's clock.
constexpr int Patience = 15000; // ms a real exchange on loopback may take at most

// Keeps just the number of each reported error, so tests can count the reports and compare them
// with ErrorNumber::Email.
struct RecordingErrors : ErrorSink
{
    QList<int> numbers;
    void createError(const QString &, int number, const QString &) override { numbers << number; }
};

// The sender over a real configuration file, set up to send to a mail server
// on loopback once pointed at its port.
class EmailFixture
{
public:
    // Sets up a complete configuration; a test overrides single keys before it calls start. HubID
    // becomes the name in the From line, and the server address appears in the failure lines.
    EmailFixture()
        : clock(QDateTime(QDate(2024, 5, 6), QTime(9, 30, 0)))
        , logs(clock, startUp.config())
        , sender(clock, startUp.config(), logs, errors)
    {
        // Connects the display step to the tick list, as the log limit test needs. The function
        // holds this object's address, so a fixture must stay where it was built.
        ticks.log.fill(LogStep::ShowEmailLog, [this] { sender.showEmailLog(); });
        setKey(QStringLiteral("EnableEmail"), QStringLiteral("True"));
        setKey(QStringLiteral("MailServer"), QStringLiteral("127.0.0.1"));
        setKey(QStringLiteral("EmailFrom"), QStringLiteral("hub@x.test"));
        setKey(QStringLiteral("HubID"), QStringLiteral("HUB-A"));
        setKey(QStringLiteral("EmailOut"), QStringLiteral("duty@x.test"));
    }

    void setKey(const QString &key, const QString &value)
    {
        // In a helper a failing QVERIFY would leave only the helper and let the test go on with
        // the wrong settings, so the program stops instead.
        if (!startUp.setKey(key, value))
            qFatal("cannot set %s", qPrintable(key));
    }
    // Reads the settings for a server on port, and lets the sender go.
    void start(int port)
    {
        // The port has to be stored before initEmail reads it, and the sender is let go only once
        // its settings are in place.
        setKey(QStringLiteral("EmailPort"), QString::number(port));
        sender.initEmail();
        sender.startEmailServer();
    }
    bool waitComplete()
    {
        // Complete means that no message is under way, waiting or kept for a retry. The wait runs
        // the event loop, without which the exchange would not move on.
        return QTest::qWaitFor([this] { return sender.isEmailComplete(); }, Patience);
    }
    // Nothing under way and nothing waiting but for a retry.
    bool waitIdle()
    {
        // messagesLeft counts the messages kept for a retry too. With two kept and one still
        // queued it is 3 against 2, so the wait goes on; once the third has gone out or is kept as
        // well, both sides agree.
        return QTest::qWaitFor(
            [this] { return sender.exchange().isIdle() && sender.messagesLeft() == sender.retryCount(); }, Patience);
    }
    // The system tick's e-mail step after the clock has moved on.
    void retryAfter(int seconds)
    {
        // The clock moves first, because a retry is due by comparison with it. A message put off
        // for 30 s goes out when exactly 30 s have passed.
        clock.advanceSeconds(seconds);
        sender.sendDueRetries();
    }
    QString log() const { return sender.emailLogText(); }
    // The log's lines, oldest first, without their time stamps; an entry of
    // several lines keeps their order.
    QStringList logLines() const
    {
        // Entries are separated by CR LF followed by a time stamp. The stamp is only looked at and
        // stays with its entry, and a CR LF inside an entry's own text does not split it.
        static const QRegularExpression entryStart(QStringLiteral("\r\n(?=\\d\\d:\\d\\d:\\d\\d  )"));
        QStringList entries = log().split(entryStart, Qt::SkipEmptyParts);
        // The log has its newest entry first. Turning round whole entries, before they are cut
        // into lines, keeps the lines of each entry in their order.
        std::reverse(entries.begin(), entries.end());
        QStringList lines;
        for (QString entry : entries) {
            // The oldest entry ends the text, so no stamp follows its CR LF and the split leaves
            // it in place. Without the cut an empty line would be added.
            if (entry.endsWith(QStringLiteral("\r\n")))
                entry.chop(2);
            // The stamp takes ten characters: eight for the time, as in 09:30:00, and two blanks.
            lines += entry.mid(10).split(QStringLiteral("\r\n"));
        }
        return lines;
    }
    // Returns the system list as it is shown, newest line first. Tests that compare an order of
    // events have to turn it round.
    QStringList systemLines()
    {
        logs.showLogLine();
        QStringList lines;
        const QStringList shown = logs.system().lines();
        for (const QString &line : shown)
            lines << line.mid(10); // after the time of day
        return lines;
    }

    // Members are built in the order declared here, whatever the constructor lists. The sender
    // comes last because it is given the clock, the configuration, the logs and the error sink; it
    // is also destroyed first, while they still exist.
    StartUpFixture startUp;
    ManualClock clock;
    LogChannels logs;
    RecordingErrors errors;
    HubTicks ticks;
    EmailSender sender;
};

// A port on loopback where nothing listens.
int closedPort()
{
    // Port 0 lets the system pick a free one. The server closes when the function returns, so a
    // connection to that number is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

}

// There is no init or cleanup: each test builds its own fixture. A test that needs a server
// declares it before the fixture, so the sender is gone before the server it may still be talking
// to.
class TestEmailSender : public QObject
{
    Q_OBJECT

private slots:
    void splitAddresses_data();
    void splitAddresses();
    void replyLines_data();
    void replyLines();

    void messageArrivesWithHeaderAndEnvelope();
    void headerAddresses_data();
    void headerAddresses();
    void headerBlockPassesAStrictParser_data();
    void headerBlockPassesAStrictParser();
    void refusedRecipients_data();
    void refusedRecipients();
    void bodyArrivesWholeAndSendsNoCommand();
    void queuedMessagesArriveInOrderWithTheirOwnTexts();
    void fullQueueRefusesTheMessageWithItsLines();
    void serverDownKeepsTheMessageAndTheNextGoesOut_data();
    void serverDownKeepsTheMessageAndTheNextGoesOut();
    void relayRefusingForAMinuteDeliversEachMessageOnce();
    void refusedMailFrom_data();
    void refusedMailFrom();
    void deferredRecipientAloneIsTriedAgain_data();
    void deferredRecipientAloneIsTriedAgain();
    void fullQueueWithMessagesKeptForARetry();

    void continuationGreeting();
    void replySplitAcrossArrivals();
    void refusalEndsTheExchange_data();
    void refusalEndsTheExchange();
    void serverThatHangsUpIsLeft();
    void sessionLimitCancels();
    void failureNamesServerStepAndReply_data();
    void failureNamesServerStepAndReply();
    void senderAddressWithoutAtIsReported_data();
    void senderAddressWithoutAtIsReported();

    void disabledSendsNothing();
    void updateStoresTheFrameAndReadsItBack();
    void logKeepsNewestWithinLimit_data();
    void logKeepsNewestWithinLimit();
};

void TestEmailSender::splitAddresses_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("one") << QStringLiteral("a@x") << QStringList { QStringLiteral("a@x") };
    QTest::newRow("two") << QStringLiteral("a@x;b@x") << QStringList { QStringLiteral("a@x"), QStringLiteral("b@x") };
    QTest::newRow("blank kept") << QStringLiteral("a@x; b@x")
                                << QStringList { QStringLiteral("a@x"), QStringLiteral(" b@x") };
    // The character right after a separator belongs to the next entry even if it is a separator
    // itself, so "a@x;;b@x" gives ";b@x" and no empty entry. Only a leading separator produces an
    // empty one, and a trailing one adds nothing.
    QTest::newRow("double separator") << QStringLiteral("a@x;;b@x")
                                      << QStringList { QStringLiteral("a@x"), QStringLiteral(";b@x") };
    QTest::newRow("leading separator") << QStringLiteral(";a@x") << QStringList { QString(), QStringLiteral("a@x") };
    QTest::newRow("trailing separator") << QStringLiteral("a@x;") << QStringList { QStringLiteral("a@x") };
    // Entries r0@x to r11@x; the list holds at most eleven, so r11@x is dropped.
    QStringList twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QStringLiteral("r%1@x").arg(i);
    QTest::newRow("twelve keeps eleven") << twelve.join(QLatin1Char(';')) << twelve.mid(0, 11);
}

void TestEmailSender::splitAddresses()
{
    QFETCH(QString, list);
    QFETCH(QStringList, addresses);
    // The leading colons are needed: inside the class the plain name means the test slot, which
    // hides the function under test.
    QCOMPARE(::splitAddresses(list), addresses);
}

// steps: "+text" is one arrival, "?" one CheckReply for "250 ".
void TestEmailSender::replyLines_data()
{
    QTest::addColumn<QStringList>("steps");
    // One result per "?": 0 for the awaited reply, 1 for a different one, 2 while there is no
    // final line yet.
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QStringList>("logged");
    QTest::newRow("awaited") << QStringList { QStringLiteral("+250 ok\r\n"), QStringLiteral("?") } << QList<int> { 0 }
                             << QStringList { QStringLiteral("-----> 250 ok") };
    QTest::newRow("other reply") << QStringList { QStringLiteral("+550 no\r\n"), QStringLiteral("?") }
                                 << QList<int> { 1 } << QStringList { QStringLiteral("-----> 550 no") };
    QTest::newRow("nothing yet") << QStringList { QStringLiteral("?") } << QList<int> { 2 } << QStringList {};
    // All three lines arrive together, but each check takes just one. "250-" with a hyphen
    // announces more lines and gives 2; only "250 " with a blank ends the reply.
    QTest::newRow("continuation, one line per check")
        << QStringList { QStringLiteral("+250-first\r\n250-second\r\n250 last\r\n"), QStringLiteral("?"),
               QStringLiteral("?"), QStringLiteral("?") }
        << QList<int> { 2, 2, 0 }
        << QStringList { QStringLiteral("-----> 250-first"), QStringLiteral("-----> 250-second"),
               QStringLiteral("-----> 250 last") };
    // The pieces "25", "0 o" and "k" are joined until the CR comes. The checks in between log
    // nothing, so the line appears once and whole.
    QTest::newRow("split before the CR, judged once")
        << QStringList { QStringLiteral("+25"), QStringLiteral("?"), QStringLiteral("+0 o"), QStringLiteral("?"),
               QStringLiteral("+k\r\n"), QStringLiteral("?") }
        << QList<int> { 2, 2, 0 } << QStringList { QStringLiteral("-----> 250 ok") };
    // The CR alone completes a line. Its LF comes with the next arrival and stays at the front of
    // the following line, which is logged with it and still judged as the awaited 250.
    QTest::newRow("LF in the next arrival") << QStringList {
        QStringLiteral("+550 no\r"), QStringLiteral("?"), QStringLiteral("+\n250 ok\r\n"), QStringLiteral("?")
    } << QList<int> { 1, 0 } << QStringList { QStringLiteral("-----> 550 no"), QStringLiteral("-----> \n250 ok") };
}

void TestEmailSender::replyLines()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, results);
    QFETCH(QStringList, logged);
    QStringList lines;
    // The reply object hands each finished line to this function, which is how the test sees what
    // would go into the log.
    SmtpReply reply([&lines](const QString &line) { lines << line; });
    QList<int> got;
    for (const QString &step : steps) {
        // Anything but "?" is an arrival; its leading "+" is only a mark and is cut off before the
        // text is passed on.
        if (step == QStringLiteral("?"))
            got << reply.checkReply(QStringLiteral("250 "));
        else
            reply.append(step.mid(1));
    }
    QCOMPARE(got, results);
    QCOMPARE(lines, logged);
}

void TestEmailSender::messageArrivesWithHeaderAndEnvelope()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    EmailFixture f;
    // The blank after the semicolon is deliberate, as are those around the copy's address. They
    // show up in the logged commands below, but neither in the envelope nor in the header.
    f.setKey(QStringLiteral("EmailOut"), QStringLiteral("a@x.test; b@x.test"));
    f.setKey(QStringLiteral("CCEmailOut"), QStringLiteral(" c@x.test "));
    f.setKey(QStringLiteral("EmailToName"), QStringLiteral("Duty Desk"));
    f.start(server.port());

    f.sender.queueEmail(QStringLiteral("Link down"), QStringLiteral("Depot A lost"));
    QVERIFY(f.waitComplete());
    const QList<SmtpRecorder::Message> messages = server.messages();
    QCOMPARE(messages.size(), 1);
    const SmtpRecorder::Message &message = messages.first();
    QCOMPARE(message.mailFrom, QStringLiteral("hub@x.test"));
    // Main recipients come first, then the copies, all in the order of the configuration.
    QCOMPARE(message.recipients,
        (QStringList { QStringLiteral("a@x.test"), QStringLiteral("b@x.test"), QStringLiteral("c@x.test") }));

    // Cut before the blank line that ends the header and split at LF. Seven of the eight lines
    // therefore keep their CR, and the last has none.
    const QList<QByteArray> header = message.content.left(message.content.indexOf("\r\n\r\n")).split('\n');
    QCOMPARE(header.size(), 8);
    QCOMPARE(header[0], QByteArray("From: \"HUB-A\" <hub@x.test>\r"));
    QCOMPARE(header[1], QByteArray("To: \"Duty Desk\" <a@x.test>, <b@x.test>\r"));
    QCOMPARE(header[2], QByteArray("SUBJECT: Link down  [Auto-generated Do not reply]\r"));
    QCOMPARE(header[3], QByteArray("CC: <c@x.test>\r"));
    // The date comes from the fixture's clock and not from the system, so it can be compared
    // exactly.
    QCOMPARE(header[4], QByteArray("Date: ") + f.clock.now().toString(Qt::RFC2822Date).toLatin1() + '\r');
    // The number parts change from run to run, so only their form is checked. The host name is
    // escaped because a dot in it would otherwise match any character.
    QVERIFY2(QRegularExpression(QStringLiteral("^Message-ID: <\\d+\\.\\d+@%1>\r$")
                                    .arg(QRegularExpression::escape(QHostInfo::localHostName())))
                 .match(QString::fromLatin1(header[5]))
                 .hasMatch(),
        header[5].constData());
    QCOMPARE(header[6], QByteArray("MIME-Version: 1.0\r"));
    QCOMPARE(header[7], QByteArray("Content-Type: text/plain; charset=ISO-8859-1"));
    // A body without a line end gets one, since the text has to end with CR LF before the closing
    // dot.
    QCOMPARE(SmtpRecorder::body(message), QByteArray("Depot A lost\r\n"));

    // The log shows the exchange as the hub speaks it, addresses as listed.
    const QStringList lines = f.logLines();
    const QStringList expected {
        QStringLiteral("Event: Email: Connect"),
        QStringLiteral("SYS: Connected...."),
        QStringLiteral("SYS: HELO BRAXemailserver"),
        QStringLiteral("SYS: Hello Connect..."),
        QStringLiteral("mail from: hub@x.test"),
        QStringLiteral("SYS: FROM....OK"),
        QStringLiteral("RCPT TO: a@x.test"),
        QStringLiteral("SYS: RCPT....OK"),
        QStringLiteral("RCPT TO:  b@x.test"),
        QStringLiteral("SYS: RCPT....OK"),
        QStringLiteral("CC rcpt to:  c@x.test "),
        QStringLiteral("SYS: CC RCPT....OK"),
        QStringLiteral("SYS: Sending [data]"),
        QStringLiteral("SYS: Data go ahead...."),
        QStringLiteral("FROM: \"HUB-A\" hub@x.test"),
        QStringLiteral("TO: \"Duty Desk  rcpts-> a@x.test; b@x.test\""),
        QStringLiteral("SUBJECT: Link down"),
        QStringLiteral("CC:  c@x.test "),
        QStringLiteral("Depot A lost"),
        QStringLiteral("SYS: Sending [.]"),
        QStringLiteral("SYS: EndofBody...OK"),
        QStringLiteral("SYS: Sending [quit]"),
    };
    // The server's replies are left out, as their wording belongs to the server. Only the start of
    // what remains is compared, so lines logged after the quit do not matter here.
    QStringList ours;
    for (const QString &line : lines)
        if (!line.startsWith(QStringLiteral("----->")))
            ours << line;
    QCOMPARE(ours.mid(0, expected.size()), expected);
    // The log shows a shortened header: the Message-ID goes to the server but not into the log.
    QVERIFY(!f.log().contains(QStringLiteral("Message-ID")));
    QVERIFY(f.errors.numbers.isEmpty());
}

void TestEmailSender::headerAddresses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("line");
    QTest::newRow("name and two") << QStringLiteral("Duty Desk") << QStringLiteral("a@x.test; b@x.test")
                                  << QStringLiteral("\"Duty Desk\" <a@x.test>, <b@x.test>");
    QTest::newRow("no name") << QString() << QStringLiteral("a@x.test") << QStringLiteral("<a@x.test>");
    QTest::newRow("empty entry left out") << QStringLiteral("Desk") << QStringLiteral(";a@x.test; b@x.test ")
                                          << QStringLiteral("\"Desk\" <a@x.test>, <b@x.test>");
    // Inside a quoted name a quote and a backslash each need a backslash in front, or the name
    // would end too early.
    QTest::newRow("quote and backslash in the name") << QStringLiteral("Duty \"A\\B\"") << QStringLiteral("a@x.test")
                                                     << QStringLiteral("\"Duty \\\"A\\\\B\\\"\" <a@x.test>");
    // Both entries are blank. The result is empty even though a name is given, so no header line
    // with a name but no address can arise.
    QTest::newRow("no address: no line") << QStringLiteral("Desk") << QStringLiteral(" ; ") << QString();
}

void TestEmailSender::headerAddresses()
{
    QFETCH(QString, name);
    QFETCH(QString, list);
    QFETCH(QString, line);
    QCOMPARE(::headerAddresses(name, ::splitAddresses(list)), line);
}

void TestEmailSender::headerBlockPassesAStrictParser_data()
{
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QStringList>("names"); // of the header lines, in order
    QTest::addColumn<QStringList>("copies"); // the CC line's addresses
    const QStringList withoutCc { QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("SUBJECT"),
        QStringLiteral("Date"), QStringLiteral("Message-ID"), QStringLiteral("MIME-Version"),
        QStringLiteral("Content-Type") };
    QStringList withCc = withoutCc;
    // Index 3 lies between SUBJECT and Date, where the message has its CC line. Without copies the
    // line is left out altogether.
    withCc.insert(3, QStringLiteral("CC"));
    QTest::newRow("two recipients, no copy") << QString() << withoutCc << QStringList();
    QTest::newRow("two recipients, two copies") << QStringLiteral(
        " c@x.test ;d@x.test") << withCc << QStringList { QStringLiteral("c@x.test"), QStringLiteral("d@x.test") };
}

// The message as the mail server took it, read by Python's e-mail package
// with its strict policy, which raises on any defect it meets.
void TestEmailSender::headerBlockPassesAStrictParser()
{
    QFETCH(QString, cc);
    QFETCH(QStringList, names);
    QFETCH(QStringList, copies);
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    EmailFixture f;
    f.setKey(QStringLiteral("EmailOut"), QStringLiteral("a@x.test; b@x.test"));
    f.setKey(QStringLiteral("CCEmailOut"), cc);
    f.setKey(QStringLiteral("EmailToName"), QStringLiteral("Duty Desk"));
    f.start(server.port());
    f.sender.queueEmail(QStringLiteral("Link down"), QStringLiteral("Depot A lost"));
    QVERIFY(f.waitComplete());
    const QList<SmtpRecorder::Message> messages = server.messages();
    QCOMPARE(messages.size(), 1);

    // Reads the message from standard input and prints one JSON object with the defects of the
    // message and its headers, the headers in order, the addresses as pairs of name and address,
    // and the body. A header that is absent gives None, which arrives as null.
    static const char Script[] = R"PY(
import email, email.policy, json, sys
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.strict)
def mailboxes(name):
    header = message[name]
    return None if header is None else [[a.display_name, a.addr_spec] for a in header.addresses]
print(json.dumps({
    'defects': [repr(d) for d in message.defects]
        + [name + ': ' + repr(d) for name, value in message.items() for d in value.defects],
    'headers': [[name, str(value)] for name, value in message.items()],
    'from': mailboxes('From'), 'to': mailboxes('To'), 'cc': mailboxes('CC'),
    'body': message.get_content()}))
)PY";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral("-c"), QString::fromLatin1(Script) });
    // The test depends on a Python 3 at this path and fails here if it cannot be started.
    QVERIFY2(python.waitForStarted(10000), qPrintable(python.errorString()));
    python.write(messages.first().content);
    // The script reads until the end of its input. Without closing the channel it would go on
    // waiting, and the next step would run into its time limit.
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(20000));
    const QByteArray problems = python.readAllStandardError();
    // An exception in the strict parser ends the script with a non-zero code, and its error text
    // becomes the message of the failed check.
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0, problems.constData());
    const QJsonObject parsed = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

    QCOMPARE(parsed.value(QStringLiteral("defects")).toArray(), QJsonArray());
    QStringList found;
    for (const QJsonValue &header : parsed.value(QStringLiteral("headers")).toArray()) {
        const QJsonArray pair = header.toArray();
        found << pair.at(0).toString();
        // An empty header line can pass as free of defects, so each value is checked for text as
        // well.
        QVERIFY2(!pair.at(1).toString().trimmed().isEmpty(),
            qPrintable(pair.at(0).toString() + QStringLiteral(" is empty")));
    }
    QCOMPARE(found, names);
    const auto mailbox = [](const QString &name, const QString &address) { return QJsonArray { name, address }; };
    QCOMPARE(parsed.value(QStringLiteral("from")).toArray(),
        QJsonArray { mailbox(QStringLiteral("HUB-A"), QStringLiteral("hub@x.test")) });
    // The display name belongs to the first main recipient alone; the second has an empty one.
    QCOMPARE(parsed.value(QStringLiteral("to")).toArray(),
        (QJsonArray { mailbox(QStringLiteral("Duty Desk"), QStringLiteral("a@x.test")),
            mailbox(QString(), QStringLiteral("b@x.test")) }));
    QJsonArray expectedCopies;
    for (const QString &copy : copies)
        expectedCopies.append(mailbox(QString(), copy));
    QCOMPARE(parsed.value(QStringLiteral("cc")).toArray(), expectedCopies);
    // An absent CC line and one without addresses both turn into an empty array above. Only the
    // check for null tells them apart.
    QCOMPARE(parsed.value(QStringLiteral("cc")).isNull(), copies.isEmpty());
    QCOMPARE(parsed.value(QStringLiteral("body")).toString(), QStringLiteral("Depot A lost\r\n"));
    QCOMPARE(
        messages.first().recipients, QStringList({ QStringLiteral("a@x.test"), QStringLiteral("b@x.test") }) + copies);
}

void TestEmailSender::refusedRecipients_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QStringList>("delivered");
    QTest::addColumn<QString>("step"); // of the failure line: the refused address
    QTest::newRow("first main recipient refused, the rest still go")
        << QStringLiteral("refused@x.test;b@x.test") << QStringLiteral("c@x.test")
        << QStringList { QStringLiteral("b@x.test"), QStringLiteral("c@x.test") }
        << QStringLiteral("RCPT TO:<refused@x.test>");
    QTest::newRow("last main recipient refused")
        << QStringLiteral("a@x.test;refused@x.test") << QString() << QStringList { QStringLiteral("a@x.test") }
        << QStringLiteral("RCPT TO:<refused@x.test>");
    QTest::newRow("copy refused ends before DATA")
        << QStringLiteral("a@x.test") << QStringLiteral("refused-copy@x.test;d@x.test") << QStringList {}
        << QStringLiteral("RCPT TO:<refused-copy@x.test> (copy)");
    QTest::newRow("second copy refused") << QStringLiteral("a@x.test;b@x.test")
                                         << QStringLiteral("c@x.test; refused-copy@x.test ") << QStringList {}
                                         << QStringLiteral("RCPT TO:<refused-copy@x.test> (copy)");
}

void TestEmailSender::refusedRecipients()
{
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QStringList, delivered);
    QFETCH(QString, step);
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    EmailFixture f;
    f.setKey(QStringLiteral("EmailOut"), to);
    f.setKey(QStringLiteral("CCEmailOut"), cc);
    f.start(server.port());
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    // Complete rather than idle, because a 550 leaves nothing behind for a retry.
    QVERIFY(f.waitComplete());

    QVERIFY(f.log().contains(QStringLiteral("SYS: BAD Response: 550 5.1.1 Mailbox refused")));
    // The one failure line names the address the server refused; a 5xx is not tried again.
    const QStringList failures = f.systemLines().filter(QStringLiteral("System: Email to "));
    QCOMPARE(failures,
        QStringList { QStringLiteral("System: Email to 127.0.0.1 port %1 failed at %2: reply 550 5.1.1 Mailbox refused; given up")
                          .arg(server.port())
                          .arg(step) });
    const QList<SmtpRecorder::Message> messages = server.messages();
    if (delivered.isEmpty()) {
        QCOMPARE(messages.size(), 0);
        QVERIFY(!f.log().contains(QStringLiteral("Sending [data]")));
        QVERIFY(!f.log().contains(QStringLiteral("CC rcpt to: d@x.test")));
        QVERIFY(f.logLines().contains(QStringLiteral("SYS: Close TCP")));
    } else {
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().recipients, delivered);
    }
}

void TestEmailSender::bodyArrivesWholeAndSendsNoCommand()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    EmailFixture f;
    f.start(server.port());
    // Each part could upset the exchange. A line holding only a dot ends the text in SMTP, RSET
    // and QUIT are commands if that happens too early, and a lone LF or CR is not a proper line
    // end.
    const QString body = QStringLiteral(".first\r\n.\r\nRSET\r\nQUIT\r\nbare LF\nbare CR\rend");
    f.sender.queueEmail(QStringLiteral("record"), body);
    // The second message shows that the first left the sender and the server in step with each
    // other.
    f.sender.queueEmail(QStringLiteral("after"), QStringLiteral("second"));
    QVERIFY(f.waitComplete());

    const QList<SmtpRecorder::Message> messages = server.messages();
    QCOMPARE(messages.size(), 2);
    // The dots arrive as written, and the lone LF and CR have each become CR LF, as has the end of
    // the last line.
    QCOMPARE(
        SmtpRecorder::body(messages[0]), QByteArray(".first\r\n.\r\nRSET\r\nQUIT\r\nbare LF\r\nbare CR\r\nend\r\n"));
    QVERIFY(messages[1].content.contains("SUBJECT: after"));
    // The log keeps the body as it was handed over.
    QVERIFY(f.log().contains(body));
    QVERIFY(!f.log().contains(QStringLiteral("BAD Response")));
}

void TestEmailSender::queuedMessagesArriveInOrderWithTheirOwnTexts()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    EmailFixture f;
    f.start(server.port());
    QString subject;
    QString body;
    for (int i = 0; i < 10; ++i) {
        // The recipients as they stand when a message is handed over go with it.
        f.setKey(QStringLiteral("EmailOut"), i == 4 ? QStringLiteral("other@x.test") : QStringLiteral("duty@x.test"));
        subject = QStringLiteral("message %1").arg(i);
        body = QStringLiteral("body %1").arg(i);
        f.sender.queueEmail(subject, body);
        // The variables are reused at once, so a sender that kept only references to them would
        // send "overwritten" ten times.
        subject = QStringLiteral("overwritten");
        body = QStringLiteral("overwritten");
    }
    // The first message is under way as soon as it is handed over, which leaves nine. The event
    // loop has not run yet, so none can be finished.
    QCOMPARE(f.sender.waitingCount(), 9);
    QVERIFY(!f.sender.isEmailComplete());
    QVERIFY(f.waitComplete());

    const QList<SmtpRecorder::Message> messages = server.messages();
    QCOMPARE(messages.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QVERIFY2(messages[i].content.contains(QStringLiteral("SUBJECT: message %1  [").arg(i).toLatin1()),
            messages[i].content.constData());
        QCOMPARE(SmtpRecorder::body(messages[i]), QStringLiteral("body %1\r\n").arg(i).toLatin1());
        QCOMPARE(messages[i].recipients,
            QStringList { i == 4 ? QStringLiteral("other@x.test") : QStringLiteral("duty@x.test") });
    }
}

void TestEmailSender::fullQueueRefusesTheMessageWithItsLines()
{
    // A server that takes the connection and never greets holds the first message.
    ScriptedSmtpPeer peer;
    peer.setGreeting({});
    EmailFixture f;
    f.start(peer.port());
    // The loop includes its upper bound and hands over 101 messages: one that is under way and 100
    // that fill the queue exactly.
    for (int i = 0; i <= EmailSender::MaxWaiting; ++i)
        f.sender.queueEmail(QStringLiteral("kept %1").arg(i), QStringLiteral("body"));
    QCOMPARE(f.sender.waitingCount(), EmailSender::MaxWaiting);
    QCOMPARE(f.sender.messagesLeft(), EmailSender::MaxWaiting + 1);
    QVERIFY(!f.log().contains(QStringLiteral("queue full")));

    f.sender.queueEmail(QStringLiteral("one too many"), QStringLiteral("body"));
    const QString line = QStringLiteral("System: Email queue full (100 waiting). Message lost: one too many");
    // The count stays the same: the new message is turned away and no older one is pushed out for
    // it. The same line goes into both the e-mail log and the system log.
    QCOMPARE(f.sender.waitingCount(), EmailSender::MaxWaiting);
    QCOMPARE(f.logLines().last(), line);
    QVERIFY(f.systemLines().contains(line));
}

void TestEmailSender::serverDownKeepsTheMessageAndTheNextGoesOut_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("errorLine");
    QTest::addColumn<bool>("waitsForTheLimit");
    // A refused connection is logged but does not end the exchange, which stays in WaitConnect
    // until the session limit has passed.
    QTest::newRow("connection refused") << closedPort() << QStringLiteral("WINSOCK_ERROR -----> 0  ") << true;
    // A port no socket can have is refused before connecting: waiting would
    // not help, so the message is lost at once.
    QTest::newRow("port out of range") << 99999 << QStringLiteral("WINSOCK_ERROR -----> -1  Invalid port number 99999")
                                       << false;
}

// The first message keeps the server it was handed over for; it waits for its
// retry while the next one goes out.
void TestEmailSender::serverDownKeepsTheMessageAndTheNextGoesOut()
{
    QFETCH(int, port);
    QFETCH(QString, errorLine);
    QFETCH(bool, waitsForTheLimit);
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    EmailFixture f;
    f.start(port);
    f.sender.queueEmail(QStringLiteral("lost"), QStringLiteral("body"));
    // The next message is handed over for the server that is up again.
    f.setKey(QStringLiteral("EmailPort"), QString::number(server.port()));
    f.sender.initEmail();
    f.sender.queueEmail(QStringLiteral("went"), QStringLiteral("body"));

    // The error has to be in the log before the clock moves. Otherwise the limit could end the
    // exchange before the connection was refused.
    QTRY_VERIFY_WITH_TIMEOUT(f.log().contains(errorLine), Patience);
    if (waitsForTheLimit) {
        QCOMPARE(f.sender.emailState(), int(SmtpExchange::WaitConnect));
        // One second more than the limit, because at exactly SessionSeconds the exchange still
        // goes on.
        f.clock.advanceSeconds(SmtpExchange::SessionSeconds + 1);
    }
    // In the first row a message stays behind for its retry, so waiting for complete would not
    // end. While the loop runs, the exchange notices by itself that its time is over.
    QVERIFY(f.waitIdle());

    QCOMPARE(
        f.logLines().contains(QStringLiteral("SYS: Session Timer expired. Cancel email session.")), waitsForTheLimit);
    const QList<SmtpRecorder::Message> messages = server.messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().content.contains("SUBJECT: went"));
    // The two rows end differently: the refused connection leaves one message for a retry and none
    // lost, the impossible port none for a retry and one lost.
    QCOMPARE(f.sender.retryCount(), waitsForTheLimit ? 1 : 0);
    QCOMPARE(f.sender.isEmailComplete(), !waitsForTheLimit);
    QCOMPARE(f.sender.lostCount(), waitsForTheLimit ? 0u : 1u);
}

// The relay refuses with 421 for a minute: every message is kept, tried again
// on its schedule, and arrives once when the relay takes mail again.
void TestEmailSender::relayRefusingForAMinuteDeliversEachMessageOnce()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    // The server now answers each MAIL FROM with this reply until it is told otherwise below.
    server.refuseMail("421 4.3.2 Try again later");
    EmailFixture f;
    f.start(server.port());
    constexpr int Messages = 3;
    for (int i = 0; i < Messages; ++i)
        f.sender.queueEmail(QStringLiteral("outage %1").arg(i), QStringLiteral("body %1").arg(i));
    const QString failed = QStringLiteral("System: Email to 127.0.0.1 port %1 failed at MAIL FROM:<hub@x.test>: "
                                          "reply 421 4.3.2 Try again later; tried again in ")
                               .arg(server.port());
    QVERIFY(f.waitIdle());
    // One failed try for each of the three messages: a refusal of the first does not hold up the
    // ones behind it.
    QCOMPARE(f.systemLines().count(failed + QStringLiteral("30 s")), Messages);
    QCOMPARE(f.sender.retryCount(), Messages);
    QVERIFY(!f.sender.isEmailComplete());
    QCOMPARE(f.sender.messagesLeft(), Messages);
    // The clock has not moved since the start, so the first failure carries the starting time. The
    // value becomes invalid again once mail gets through.
    QCOMPARE(f.sender.failingSince(), QDateTime(QDate(2024, 5, 6), QTime(9, 30, 0)));

    // Not before its time.
    f.retryAfter(29);
    QCOMPARE(f.sender.emailState(), int(SmtpExchange::Idle));
    f.retryAfter(1);
    QVERIFY(f.waitIdle());
    QCOMPARE(f.systemLines().count(failed + QStringLiteral("1 min")), Messages);

    // A minute after the first refusal the relay takes mail again; the next
    // try is a minute after the second.
    f.retryAfter(30);
    // 60 s after the start but only 30 s after the second refusal, so the minute is not over and
    // all three are still kept. The next 30 s, at 90 in all, bring them out.
    QCOMPARE(f.sender.retryCount(), Messages);
    server.refuseMail({});
    f.retryAfter(30);
    QVERIFY(f.waitComplete());

    const QList<SmtpRecorder::Message> messages = server.messages();
    QCOMPARE(messages.size(), Messages);
    for (int i = 0; i < Messages; ++i) {
        const QByteArray subject = QStringLiteral("SUBJECT: outage %1  [").arg(i).toLatin1();
        // Counts the arrivals of each subject, since three messages in all could also be one of
        // them twice and another not at all.
        const auto once = std::count_if(messages.cbegin(), messages.cend(),
            [&](const SmtpRecorder::Message &m) { return m.content.contains(subject); });
        QVERIFY2(once == 1, subject.constData());
    }
    QCOMPARE(f.sender.lostCount(), 0u);
    QVERIFY(!f.sender.failingSince().isValid());
    // Each of the three messages failed twice, and each failure is reported: six in all.
    QCOMPARE(f.errors.numbers.size(), 2 * Messages);
    QCOMPARE(f.systemLines().filter(QStringLiteral("given up")), QStringList {});
}

void TestEmailSender::refusedMailFrom_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("retryParts"); // of each failure line, in order
    // A 4xx reply is temporary: the delay doubles from 30 s to 8 min, and the sixth refusal ends
    // it. A 5xx reply is final, so the first refusal gives the message up.
    QTest::newRow("421 until the schedule is spent")
        << QByteArray("421 4.3.2 Try again later")
        << QStringList { QStringLiteral("; tried again in 30 s"), QStringLiteral("; tried again in 1 min"),
               QStringLiteral("; tried again in 2 min"), QStringLiteral("; tried again in 4 min"),
               QStringLiteral("; tried again in 8 min"), QStringLiteral("; given up") };
    QTest::newRow("550 at once") << QByteArray("550 5.7.1 Relaying denied")
                                 << QStringList { QStringLiteral("; given up") };
}

void TestEmailSender::refusedMailFrom()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, retryParts);
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    server.refuseMail(reply);
    EmailFixture f;
    f.start(server.port());
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    const QString failed = QStringLiteral("System: Email to 127.0.0.1 port %1 failed at MAIL FROM:<hub@x.test>: reply ")
                               .arg(server.port())
        + QString::fromLatin1(reply);
    // In seconds, the same delays as in the rows' texts. Try i comes after delays[i - 1]; the
    // first needs no waiting.
    const int delays[] = { 30, 60, 120, 240, 480 };
    for (int i = 0; i < retryParts.size(); ++i) {
        if (i > 0)
            f.retryAfter(delays[i - 1]);
        QVERIFY(f.waitIdle());
        // One more line for each try: a retry neither replaces the line of the try before nor adds
        // a second one.
        QCOMPARE(f.systemLines().filter(QStringLiteral("System: Email to ")).size(), i + 1);
        // Newest first.
        QCOMPARE(f.systemLines().filter(QStringLiteral("System: Email to ")).first(), failed + retryParts[i]);
    }
    QVERIFY(f.sender.isEmailComplete());
    QCOMPARE(f.sender.retryCount(), 0);
    QCOMPARE(f.sender.lostCount(), 1u);
    QCOMPARE(f.errors.numbers.size(), retryParts.size());
    // Nothing is left to try.
    f.retryAfter(3600);
    QCOMPARE(f.sender.emailState(), int(SmtpExchange::Idle));
    QCOMPARE(server.messages().size(), 0);
}

void TestEmailSender::deferredRecipientAloneIsTriedAgain_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QStringList>("failures"); // after "... failed at ", oldest first
    QTest::addColumn<QStringList>("first"); // recipients of the first delivery; empty: none
    const QString busy = QStringLiteral("RCPT TO:<later@x.test>: reply 450 4.2.1 Mailbox busy; tried again in 30 s");
    QTest::newRow("the others take it")
        << QStringLiteral("a@x.test;later@x.test;refused@x.test") << QStringLiteral("c@x.test")
        << QStringList { busy, QStringLiteral("RCPT TO:<refused@x.test>: reply 550 5.1.1 Mailbox refused; given up") }
        << QStringList { QStringLiteral("a@x.test"), QStringLiteral("c@x.test") };
    // The DATA the server then refuses follows from the refusal: no line of its own.
    QTest::newRow("the only recipient") << QStringLiteral("later@x.test") << QString() << QStringList { busy }
                                        << QStringList {};
}

// A main recipient put off with 450 gets the message alone at the retry; the
// others do not get it twice, and one refused with 550 not at all.
void TestEmailSender::deferredRecipientAloneIsTriedAgain()
{
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QStringList, failures);
    QFETCH(QStringList, first);
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    server.deferRecipients(true);
    EmailFixture f;
    f.setKey(QStringLiteral("EmailOut"), to);
    f.setKey(QStringLiteral("CCEmailOut"), cc);
    f.start(server.port());
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    QVERIFY(f.waitIdle());
    const QString failed = QStringLiteral("System: Email to 127.0.0.1 port %1 failed at ").arg(server.port());
    QStringList lines = f.systemLines().filter(failed);
    std::reverse(lines.begin(), lines.end()); // the list shows the newest first
    // Removes the part that all lines share, in place, so only the step, the reply and the outcome
    // are compared.
    QCOMPARE(lines.replaceInStrings(failed, QString()), failures);
    // One retry in both rows: what is kept is the message for the deferred address alone.
    QCOMPARE(f.sender.retryCount(), 1);
    QCOMPARE(server.messages().size(), first.isEmpty() ? 0 : 1);

    server.deferRecipients(false);
    f.retryAfter(30);
    QVERIFY(f.waitComplete());
    QList<SmtpRecorder::Message> messages = server.messages();
    // The first delivery, if there was one, is taken out of the list. What is left has to be the
    // retry and nothing more.
    if (!first.isEmpty())
        QCOMPARE(messages.takeFirst().recipients, first);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].recipients, QStringList { QStringLiteral("later@x.test") });
    QCOMPARE(SmtpRecorder::body(messages[0]), QByteArray("body\r\n"));
    QCOMPARE(f.sender.lostCount(), 0u);
    // The successful retry adds no failure line.
    QCOMPARE(f.systemLines().filter(failed).size(), failures.size());
}

// The messages kept for a retry count towards the queue's limit: one more is
// lost with the queue's line, those kept all arrive when the relay is back.
void TestEmailSender::fullQueueWithMessagesKeptForARetry()
{
    SmtpRecorder server;
    QVERIFY2(server.failure().isEmpty(), qPrintable(server.failure()));
    server.refuseMail("421 4.3.2 Try again later");
    EmailFixture f;
    f.start(server.port());
    // One under way and MaxWaiting behind it: each is kept for a retry.
    constexpr int Kept = EmailSender::MaxWaiting + 1;
    for (int i = 0; i < Kept; ++i)
        f.sender.queueEmail(QStringLiteral("kept %1").arg(i), QStringLiteral("body"));
    QVERIFY(f.waitIdle());
    QCOMPARE(f.sender.retryCount(), Kept);

    // No exchange is running and the queue itself is empty at this point, so only the kept
    // messages can be the reason for turning this one away.
    f.sender.queueEmail(QStringLiteral("one too many"), QStringLiteral("body"));
    const QString line = QStringLiteral("System: Email queue full (100 waiting). Message lost: one too many");
    QVERIFY(f.systemLines().contains(line));
    QCOMPARE(f.sender.retryCount(), Kept);
    QCOMPARE(f.sender.lostCount(), 1u);

    server.refuseMail({});
    f.retryAfter(30);
    // All 101 become due together but go out one after another, hence ten times the usual
    // patience.
    QVERIFY(QTest::qWaitFor([&f] { return f.sender.isEmailComplete(); }, 10 * Patience));
    QCOMPARE(server.messages().size(), Kept);
    QCOMPARE(f.sender.lostCount(), 1u);
}

void TestEmailSender::continuationGreeting()
{
    ScriptedSmtpPeer peer;
    // Only the third line, with a blank after 220, ends the greeting. The sender must not say HELO
    // after the first or second.
    peer.setGreeting("220-peer.test first line\r\n220-second line\r\n220 peer ready\r\n");
    EmailFixture f;
    f.start(peer.port());
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    QVERIFY(f.waitComplete());

    // The server notes "DATA-TEXT" when it has received a message body, so the exchange got past
    // the greeting and through to the end.
    QVERIFY(peer.commands().contains("DATA-TEXT"));
    const QStringList lines = f.logLines();
    const qsizetype last = lines.indexOf(QStringLiteral("-----> 220 peer ready"));
    // More than 1, because the two lines before this one are looked up next.
    QVERIFY(last > 1);
    QCOMPARE(lines[last - 2], QStringLiteral("-----> 220-peer.test first line"));
    QCOMPARE(lines[last - 1], QStringLiteral("-----> 220-second line"));
    QCOMPARE(lines[last + 1], QStringLiteral("SYS: Connected...."));
    // Counted, because answering each greeting line separately would log this three times.
    QCOMPARE(lines.count(QStringLiteral("SYS: Connected....")), 1);
    QVERIFY(!f.log().contains(QStringLiteral("BAD Response")));
}

void TestEmailSender::replySplitAcrossArrivals()
{
    ScriptedSmtpPeer peer;
    // No CR LF at the end, so the sender has to hold the text and wait for the rest.
    peer.setGreeting("220 peer");
    EmailFixture f;
    f.start(peer.port());
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    // Waits until the first half has really been received. If the rest were sent at once, both
    // could arrive together and the case would not be tested.
    QTRY_COMPARE_WITH_TIMEOUT(f.sender.exchange().pendingLine(), QStringLiteral("220 peer"), Patience);
    peer.send(" ready\r\n");
    QVERIFY(f.waitComplete());

    QVERIFY(peer.commands().contains("DATA-TEXT"));
    QCOMPARE(f.logLines().count(QStringLiteral("-----> 220 peer ready")), 1);
    QVERIFY(!f.log().contains(QStringLiteral("-----> 220 peer\r\n")));
    QVERIFY(!f.log().contains(QStringLiteral("BAD Response")));
}

void TestEmailSender::refusalEndsTheExchange_data()
{
    QTest::addColumn<QByteArray>("refused");
    QTest::addColumn<QByteArray>("lastCommand");
    // A refused greeting leaves the last command empty: the sender closes without having said
    // anything.
    QTest::newRow("greeting") << QByteArray("GREETING") << QByteArray();
    QTest::newRow("HELO") << QByteArray("HELO") << QByteArray("HELO BRAXemailserver");
    QTest::newRow("MAIL FROM") << QByteArray("MAIL") << QByteArray("MAIL FROM:<hub@x.test>");
    QTest::newRow("DATA") << QByteArray("DATA") << QByteArray("data");
    // The dot stands for the reply after the message text, so the last thing the server has noted
    // is the text itself.
    QTest::newRow("end of body") << QByteArray(".") << QByteArray("DATA-TEXT");
    QTest::newRow("QUIT") << QByteArray("QUIT") << QByteArray("quit");
}

void TestEmailSender::refusalEndsTheExchange()
{
    QFETCH(QByteArray, refused);
    QFETCH(QByteArray, lastCommand);
    ScriptedSmtpPeer peer;
    if (refused == "GREETING")
        peer.setGreeting("554 go away\r\n");
    else
        peer.setReply(refused, "554 go away\r\n");
    EmailFixture f;
    f.start(peer.port());
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    // A 554 is final, so no retry is kept and the sender becomes complete.
    QVERIFY(f.waitComplete());

    const QStringList lines = f.logLines();
    const qsizetype bad = lines.indexOf(QStringLiteral("SYS: BAD Response: 554 go away"));
    // Not 0 either: the server's own line has to come before the sender's comment on it.
    QVERIFY2(bad > 0, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines[bad - 1], QStringLiteral("-----> 554 go away"));
    QVERIFY(lines.mid(bad + 1).contains(QStringLiteral("SYS: Close TCP")));
    // No command follows the refusal, not even a quit; the sender simply closes the connection.
    QCOMPARE(peer.commands().isEmpty() ? QByteArray() : peer.commands().last(), lastCommand);
    QCOMPARE(f.sender.emailStateText(), QStringLiteral("CloseTCP"));
}

void TestEmailSender::serverThatHangsUpIsLeft()
{
    ScriptedSmtpPeer peer;
    // Takes away the answer to MAIL FROM, so the sender stops at that step and waits.
    peer.clearReply("MAIL");
    EmailFixture f;
    f.start(peer.port());
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    // The step has to be reached before the server hangs up, or the connection would be lost at an
    // earlier, unknown point.
    QTRY_COMPARE_WITH_TIMEOUT(f.sender.emailState(), int(SmtpExchange::WaitFromEmail), Patience);
    peer.hangUp();
    QVERIFY(f.waitIdle());
    // A lost connection counts as temporary, so the message is kept and not given up.
    QCOMPARE(f.sender.retryCount(), 1);

    const QStringList lines = f.logLines();
    QCOMPARE(lines.last(), QStringLiteral("SYS: Remote socket closed. Close Local TCP"));
    QCOMPARE(f.sender.emailStateText(), QStringLiteral("Idle"));
}

void TestEmailSender::sessionLimitCancels()
{
    ScriptedSmtpPeer peer;
    // The server stays silent after DATA, so the only way out is the session limit.
    peer.clearReply("DATA");
    EmailFixture f;
    f.start(peer.port());
    QStringList shown;
    // Connected before the message is queued, so the list begins with the very first state.
    connect(&f.sender, &EmailSender::emailStateTextChanged, this, [&shown](const QString &text) { shown << text; });
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    QTRY_COMPARE_WITH_TIMEOUT(f.sender.emailState(), int(SmtpExchange::WaitDataCmd), Patience);
    QCOMPARE(f.sender.emailStateText(), QStringLiteral("WaitDataCmd"));

    // The limit itself still belongs to the session: at exactly SessionSeconds a tick changes
    // nothing, and one second later it cancels.
    f.clock.advanceSeconds(SmtpExchange::SessionSeconds);
    // Moving the clock alone does nothing. The tick is called by hand so that each side of the
    // limit is judged at a known moment.
    f.sender.exchange().tick();
    QCOMPARE(f.sender.emailState(), int(SmtpExchange::WaitDataCmd));
    f.clock.advanceSeconds(1);
    f.sender.exchange().tick();
    QCOMPARE(f.sender.emailState(), int(SmtpExchange::Idle));
    QVERIFY(!f.sender.exchange().timerActive());
    // A time-out may pass: the message waits for its retry.
    QVERIFY(!f.sender.isEmailComplete());
    QCOMPARE(f.sender.retryCount(), 1);
    QCOMPARE(f.logLines().last(), QStringLiteral("SYS: Session Timer expired. Cancel email session."));
    QCOMPARE(f.sender.emailStateText(), QStringLiteral("Idle"));
    QCOMPARE(shown.mid(0, 4),
        (QStringList { QStringLiteral("InitEmail"), QStringLiteral("WaitConnect"), QStringLiteral("SendHello"),
            QStringLiteral("WaitHello") }));
    QVERIFY(!peer.commands().contains("DATA-TEXT"));
}

void TestEmailSender::failureNamesServerStepAndReply_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("failure"); // after "System: Email to 127.0.0.1 port N failed at "
    QTest::addColumn<bool>("timesOut");
    // Temporary and final failures in turn: a refused connection, a 421 and a silent server lead
    // to a retry in 30 s, while 553 and 550 give the message up. The silent server has no reply to
    // quote, so the line names the limit of 15 s instead.
    QTest::newRow("nothing listening")
        << QStringLiteral("down") << QStringLiteral("connect: socket error 0 Connection refused; tried again in 30 s")
        << false;
    QTest::newRow("421 greeting") << QStringLiteral("421")
                                  << QStringLiteral("greeting: reply 421 too busy; tried again in 30 s") << false;
    QTest::newRow("553 on MAIL FROM")
        << QStringLiteral("553") << QStringLiteral("MAIL FROM:<hub@x.test>: reply 553 5.7.1 sender refused; given up")
        << false;
    QTest::newRow("550 on RCPT TO") << QStringLiteral("550")
                                    << QStringLiteral("RCPT TO:<duty@x.test>: reply 550 5.1.1 no such user; given up")
                                    << false;
    QTest::newRow("stops answering") << QStringLiteral("silent")
                                     << QStringLiteral("DATA: no reply within 15 s; tried again in 30 s") << true;
}

void TestEmailSender::failureNamesServerStepAndReply()
{
    QFETCH(QString, server);
    QFETCH(QString, failure);
    QFETCH(bool, timesOut);
    ScriptedSmtpPeer peer;
    if (server == QStringLiteral("421"))
        peer.setGreeting("421 too busy\r\n");
    else if (server == QStringLiteral("553"))
        peer.setReply("MAIL", "553 5.7.1 sender refused\r\n");
    else if (server == QStringLiteral("550"))
        peer.setReply("RCPT", "550 5.1.1 no such user\r\n");
    else if (server == QStringLiteral("silent"))
        peer.clearReply("DATA");
    // With "down" the scripted server still runs but is not used; the sender gets a port where
    // nobody listens.
    const int port = server == QStringLiteral("down") ? closedPort() : peer.port();
    EmailFixture f;
    f.start(port);
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    const QString line = QStringLiteral("System: Email to 127.0.0.1 port %1 failed at ").arg(port) + failure;

    if (timesOut) {
        QTRY_COMPARE_WITH_TIMEOUT(f.sender.emailState(), int(SmtpExchange::WaitDataCmd), Patience);
        // Silence is not yet a failure. An error may only be reported once the limit has passed.
        QVERIFY(f.errors.numbers.isEmpty());
        f.clock.advanceSeconds(SmtpExchange::SessionSeconds + 1);
    } else {
        // These failures have to be reported when they happen, while the clock still stands at its
        // starting time.
        QTRY_VERIFY_WITH_TIMEOUT(f.systemLines().contains(line), Patience);
        // Nothing listening: the exchange still runs out its time as before.
        f.clock.advanceSeconds(SmtpExchange::SessionSeconds + 1);
    }
    QVERIFY(f.waitIdle());

    const QStringList system = f.systemLines();
    // Exactly one line: when the clock then runs past the limit, a failure already reported must
    // not be reported again.
    QVERIFY2(system.count(line) == 1, qPrintable(system.join(QLatin1Char('\n'))));
    QCOMPARE(system.filter(QStringLiteral("System: Email to ")).size(), 1);
    // One failed try gives one error, whatever step it failed at.
    QCOMPARE(f.errors.numbers, QList<int> { ErrorNumber::Email });
    // The e-mail's own log keeps its lines.
    QVERIFY(f.log().contains(timesOut ? QStringLiteral("SYS: Session Timer expired. Cancel email session.")
                                      : server == QStringLiteral("down") ? QStringLiteral("WINSOCK_ERROR -----> 0  ")
                                                                         : QStringLiteral("SYS: BAD Response: ")));
}

void TestEmailSender::senderAddressWithoutAtIsReported_data()
{
    QTest::addColumn<QString>("from"); // empty: no EmailFrom row
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("reported");
    QTest::newRow("no row") << QString() << true << true;
    QTest::newRow("no @") << QStringLiteral("hub.x.test") << true << true;
    QTest::newRow("address") << QStringLiteral("hub@x.test") << true << false;
    QTest::newRow("e-mail off") << QStringLiteral("hub.x.test") << false << false;
}

void TestEmailSender::senderAddressWithoutAtIsReported()
{
    QFETCH(QString, from);
    QFETCH(bool, enabled);
    QFETCH(bool, reported);
    EmailFixture f;
    if (from.isEmpty())
        QVERIFY(f.startUp.removeKey(QStringLiteral("EmailFrom")));
    else
        f.setKey(QStringLiteral("EmailFrom"), from);
    f.setKey(QStringLiteral("EnableEmail"), enabled ? QStringLiteral("True") : QStringLiteral("False"));
    // Reading the settings is enough for the report; no message has to be sent. With e-mail turned
    // off, a wrong address is let pass.
    f.sender.initEmail();

    // Without a row the line shows this text in place of an address. It has no "@" either, so both
    // cases end in the same report.
    const QString shown = from.isEmpty() ? QStringLiteral("no details in database") : from;
    const QString line = QStringLiteral("System: Email sender address '%1' has no '@': mail servers will refuse "
                                        "every message. Set the StartUp key EmailFrom to the hub's own address.")
                             .arg(shown);
    // Compares the whole list, so reading the settings may not add any other line.
    QCOMPARE(f.systemLines(), reported ? QStringList { line } : QStringList {});
}

void TestEmailSender::disabledSendsNothing()
{
    ScriptedSmtpPeer peer;
    EmailFixture f;
    f.start(peer.port());
    // The tick on screen decides, whatever the table says.
    f.sender.setEnableEmail(false);
    f.sender.queueEmail(QStringLiteral("subject"), QStringLiteral("body"));
    f.sender.sendTestEmail();
    QVERIFY(f.sender.isEmailComplete());
    QCOMPARE(f.sender.emailState(), 0);
    QCOMPARE(f.log(), QString());
    // Gives a connection that was wrongly begun the chance to arrive, so the count of 0 below
    // means something.
    QCoreApplication::processEvents();
    QCOMPARE(peer.connections(), 0);

    // The counterpart: with the same sender and server, turning the switch on is all it takes for
    // the test message to arrive. The silence above was therefore due to the switch.
    f.sender.setEnableEmail(true);
    f.sender.sendTestEmail();
    QVERIFY(f.waitComplete());
    QVERIFY(peer.data().contains("SUBJECT: Testing ZENTHub  [Auto-generated Do not reply]"));
    QVERIFY(peer.data().endsWith("This is an internal test from the Test button in ZENTHub\r\n"));
}

void TestEmailSender::updateStoresTheFrameAndReadsItBack()
{
    EmailFixture f;
    // Starts with port 25, so the 2525 found at the end can only come from the update.
    f.start(25);
    int refreshed = 0;
    QObject::connect(&f.sender, &EmailSender::startUpKeysStored, &f.sender, [&refreshed] { ++refreshed; });
    f.sender.setEmailServerText(QStringLiteral("mail.x.test"));
    f.sender.setEmailPortText(QStringLiteral("2525"));
    f.sender.setToEmailText(QStringLiteral("a@x.test;b@x.test"));
    f.sender.setCcEmailText(QStringLiteral("c@x.test"));
    f.sender.setFromAddressText(QStringLiteral("new@x.test"));
    f.sender.setEnableEmail(false);
    // Stores the values set above in the configuration and reads them back, so both the keys and
    // the sender's settings are compared below.
    f.sender.updateEmailSettingsRequested();

    QCOMPARE(f.startUp.keyData(QStringLiteral("MailServer")).toString(), QStringLiteral("mail.x.test"));
    QCOMPARE(f.startUp.keyData(QStringLiteral("EmailPort")).toString(), QStringLiteral("2525"));
    QCOMPARE(f.startUp.keyData(QStringLiteral("EmailOut")).toString(), QStringLiteral("a@x.test;b@x.test"));
    QCOMPARE(f.startUp.keyData(QStringLiteral("CCEmailOut")).toString(), QStringLiteral("c@x.test"));
    QCOMPARE(f.startUp.keyData(QStringLiteral("EmailFrom")).toString(), QStringLiteral("new@x.test"));
    QCOMPARE(f.startUp.keyData(QStringLiteral("EnableEmail")).toString(), QStringLiteral("False"));
    QCOMPARE(f.sender.settings().mailServer, QStringLiteral("mail.x.test"));
    QCOMPARE(f.sender.settings().port, QStringLiteral("2525"));
    QCOMPARE(f.sender.settings().senderAddress, QStringLiteral("new@x.test"));
    QVERIFY(!f.sender.enableEmail());
    // Six keys are stored, but those who listen are told once.
    QCOMPARE(refreshed, 1);
    QVERIFY(f.systemLines().contains(QStringLiteral("System: An Email <update settings> has been requested.")));
}

void TestEmailSender::logKeepsNewestWithinLimit_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("kept"); // entries found whole, newest first
    QTest::addColumn<QStringList>("dropped");
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + QString(100, u'x');
    QTest::newRow("many short lines") << lines << QStringList { lines.at(299), lines.at(200) }
                                      << QStringList { QStringLiteral("line 0100 ") };
    // Five characters of "long " and 24 995 others make 25 000, more than the log keeps of its old
    // text.
    const QString longEntry = QStringLiteral("long ") + QString(25000 - 5, u'y');
    // The long entry stays whole although it is over the limit by itself, and so does the short
    // line behind it, because only the text present before the insertion is cut.
    QTest::newRow("one 25000-character entry")
        << QStringList { QStringLiteral("older line"), longEntry }
        << QStringList { longEntry, QStringLiteral("older line") } << QStringList {};
    // The next entry makes the long one part of the old text. The cut then takes the oldest end,
    // so "older line" goes. The long entry loses its tail, which is why it appears in neither
    // list.
    QTest::newRow("a line after the long entry")
        << QStringList { QStringLiteral("older line"), longEntry, QStringLiteral("newest") }
        << QStringList { QStringLiteral("newest") } << QStringList { QStringLiteral("older line") };
}

// The old text is cut to the limit first; the new entry is then added whole.
void TestEmailSender::logKeepsNewestWithinLimit()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, dropped);
    EmailFixture f;
    QStringList shown;
    connect(&f.sender, &EmailSender::emailLogChanged, this, [&shown](const QString &text) { shown << text; });
    // With nothing added since the start, the display step must not send out any text.
    f.ticks.log.run(f.errors, 900);
    QVERIFY(shown.isEmpty());
    for (const QString &entry : entries)
        f.sender.insertEmailLog(entry);
    f.ticks.log.run(f.errors, 900);
    // The second run finds nothing new, so all the entries together lead to a single signal.
    f.ticks.log.run(f.errors, 900);
    QCOMPARE(shown.size(), 1);
    const QString &log = shown.first();
    // The clock stands still, so each entry has the same stamp and the newest can be compared with
    // a fixed text.
    QVERIFY(log.startsWith(QStringLiteral("09:30:00  ") + kept.first() + QStringLiteral("\r\n")));
    // The last entry is added on top of the limit, with 12 more characters: ten for its stamp and
    // two for CR LF.
    QVERIFY(log.size() <= EmailLog::MaxLength + entries.last().size() + 12);
    qsizetype from = 0;
    for (const QString &entry : kept) {
        // The search goes on from the place of the previous entry, which also proves the order,
        // newest first. The step of one behind it keeps the same place from being found twice.
        from = log.indexOf(QStringLiteral("09:30:00  ") + entry + QStringLiteral("\r\n"), from);
        QVERIFY2(from >= 0, qPrintable(entry.left(20)));
        ++from;
    }
    for (const QString &entry : dropped)
        QVERIFY2(!log.contains(entry), qPrintable(entry));
    QCOMPARE(f.sender.emailLog(), log);
}

QTEST_GUILESS_MAIN(TestEmailSender)
#include "TestEmailSender.moc"
