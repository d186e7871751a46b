/*
 * Sends one e-mail at a time over SMTP, as a state machine that a timer moves on by at most one
 * step per tick. sendEmailImmediate takes the message and starts the timer; the states then
 * alternate between sending a command and waiting for its reply code. Socket events do not advance
 * the state: they log, queue reply text for the next tick or record a failure. The state numbers
 * carry meaning, because the connection check, the session deadline and the failure rules compare
 * them as ranges. Both ways to Idle pass through finishMessage, which decides whether a retry
 * message is kept and for which recipients.
 */
#include "notify/SmtpExchange.h"

#include "base/Clock.h"
#include "base/ErrorNumbers.h"
#include "base/Guard.h"
#include "base/WholeNumber.h"
#include "links/SocketError.h"
#include "notify/EmailLog.h"

#include <QAbstractSocket>
#include <QHostInfo>

#include <iterator>
#include <utility>

namespace {

const QString CrLf = QStringLiteral("\r\n");
const QString Sys = QStringLiteral("SYS: ");

// Message text for the DATA phase: every line ends in CR LF, whatever ended
// it before, and a line starting with "." gets a second one, so the text can
// neither end the message early nor carry commands of its own.
QString dataText(const QString &text)
{
    QString lines = text;
    // CR LF must become LF before lone CRs are replaced, or each CR LF would turn into two line
    // ends. Example: "a\r\n.b\rc" becomes "a\n.b\nc" and leaves as "a\r\n..b\r\nc".
    lines.replace(CrLf, QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines.replace(QStringLiteral("\n"), CrLf);
    // The first line has no CR LF before it, so the replacement below would miss its dot.
    if (lines.startsWith(QLatin1Char('.')))
        lines.prepend(QLatin1Char('.'));
    lines.replace(QStringLiteral("\r\n."), QStringLiteral("\r\n.."));
    return lines;
}

// An envelope address as strict servers want it: blanks around it dropped,
// in angle brackets.
QString envelope(const QString &address)
{
    return QLatin1Char('<') + address.trimmed() + QLatin1Char('>');
}

// Right-hand part of the Message-ID; the fallback keeps it from being empty.
QString hostName()
{
    const QString name = QHostInfo::localHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

}

SmtpExchange::SmtpExchange(const Clock &clock, EmailLog &log, ErrorSink &errors, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_log(log)
    , m_errors(errors)
    , m_socket(0)
    , m_reply([this](const QString &line) { this->log(line); })
{
    // The timer is only set up here; it runs from sendEmailImmediate until the exchange is idle
    // again.
    m_timer.setInterval(TickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &SmtpExchange::tick);
    connect(&m_socket, &HubSocket::connected, this, &SmtpExchange::onConnected);
    connect(&m_socket, &HubSocket::closed, this, &SmtpExchange::onClosed);
    connect(&m_socket, &HubSocket::dataArrival, this, &SmtpExchange::onDataArrival);
    connect(&m_socket, &HubSocket::error, this,
        [this](int, int number, const QString &description) { onError(number, description); });
}

QString SmtpExchange::stateName(int state)
{
    // Indexed by state number, so the order must follow the state values. The two copy states
    // stand after CloseTCP, although they run before SendDataCmd.
    static const char *const names[] = {
        "Idle",
        "InitEmail",
        "WaitConnect",
        "SendHello",
        "WaitHello",
        "SendFromEmail",
        "WaitFromEmail",
        "SendToEmail",
        "WaitToEmail",
        "SendDataCmd",
        "WaitDataCmd",
        "SendHeader",
        "SendMessageBody",
        "SendEndBody",
        "WaitSendEndBody",
        "SendQuitCmd",
        "WaitSendQuitCmd",
        "CloseTCP",
        "SendToCCEmail",
        "WaitCCEmail",
    };
    if (state < 0 || state >= static_cast<int>(std::size(names)))
        return QString();
    return QString::fromLatin1(names[state]);
}

// Returns false while another message is in progress and leaves that one untouched. On true
// nothing has been sent yet: the first tick runs InitEmail.
bool SmtpExchange::sendEmailImmediate(const EmailMessage &message)
{
    if (m_state != Idle)
        return false;
    m_mailboxServer = message.mailServer;
    m_mailboxPort = message.mailPort;
    // This text and m_toHeader go to the e-mail log; the header block that is sent uses the
    // address strings built below.
    m_fromHeader = QLatin1Char('"') + message.senderName + QStringLiteral("\" ") + message.returnAddress;
    m_mailFrom = message.returnAddress;
    m_toHeader = message.recipientName + QStringLiteral("  rcpts-> ") + message.recipients;
    m_toList = splitAddresses(message.recipients);
    m_toIndex = 0;
    m_ccText = message.copies;
    m_ccList = splitAddresses(message.copies);
    m_ccIndex = 0;
    m_fromAddresses = headerAddresses(message.senderName, { message.returnAddress });
    // Built now, because runState empties the entries of m_toList and m_ccList as it sends them.
    m_toAddresses = headerAddresses(message.recipientName, m_toList);
    m_ccAddresses = headerAddresses(QString(), m_ccList);
    m_subject = message.subject;
    m_textBody = message.body;
    // Part of the Message-ID, so two messages sent within the same second still get different
    // ones.
    ++m_messageCounter;
    m_currentAccepted = false;
    m_failed = false;
    m_lastRecipient.clear();
    m_message = message;
    m_inMessage = true;
    m_deferred.clear();
    m_refusedForGood.clear();
    m_recipientsAccepted = 0;
    m_endTransient = false;
    // A retry left by the previous message is dropped here, so it has to be fetched before the
    // next one starts.
    m_retry.reset();
    m_state = InitEmail;
    m_timer.start();
    return true;
}

void SmtpExchange::tick()
{
    guarded(m_errors, ErrorNumber::Email, QString(), [this] { runEmailSession(); });
    // Checked after the step, so that a listener finds the state, the counters and m_retry already
    // settled and can start the next message at once.
    if (m_state == Idle)
        emit becameIdle();
}

void SmtpExchange::runEmailSession()
{
    const bool connected = m_socket.state() == HubSocket::SocketState::Connected;
    // WaitConnect is left out because it has no connection yet. CloseTCP is included: after a
    // refused port the next tick ends here, and fail() then reports nothing more.
    if (m_state >= SendHello && !connected) {
        m_reply.readReplyLine();
        m_socket.close();
        log(Sys + QStringLiteral("Remote socket closed. Close Local TCP"));
        // Has to come before goIdle: fail() ignores the Idle state and names the step from
        // m_state, and finishMessage reads the result.
        fail(QStringLiteral("the server closed the connection"), true);
        goIdle();
        return;
    }
    // One deadline covers the whole dialogue, not each reply. A tick in the very second of
    // m_sessionEnd still runs; one second later the session is cancelled. runState below then
    // finds Idle and does nothing.
    if (m_state >= WaitConnect && m_sessionEnd < m_clock.seconds()) {
        log(Sys + QStringLiteral("Session Timer expired. Cancel email session."));
        fail(QStringLiteral("no reply within %1 s").arg(SessionSeconds), true);
        m_reply.readReplyLine();
        m_socket.close();
        goIdle();
    }
    runState();
}

void SmtpExchange::runState()
{
    if (m_state < Idle || m_state > WaitCCEmail)
        return;
    setStateText(stateName(m_state));
    switch (m_state) {
    case Idle:
        break;
    case InitEmail:
        m_sessionEnd = m_clock.seconds() + SessionSeconds;
        if (m_socket.state() == HubSocket::SocketState::Closed) {
            connectToServer();
        } else {
            log(Sys + QStringLiteral("Socket not closed...."));
            fail(QStringLiteral("the socket of the last message was not closed"), true);
            // Set after fail(), which takes the states from SendQuitCmd to CloseTCP as delivered
            // and would swallow the failure.
            m_state = CloseTCP;
        }
        break;
    case WaitConnect:
        // The space after the code matters: in SMTP it marks the last line of a reply, while
        // "220-" announces further lines.
        wait(QStringLiteral("220 "), SendHello, QStringLiteral("Connected...."));
        break;
    case SendHello:
        send(QStringLiteral("HELO BRAXemailserver"));
        log(Sys + QStringLiteral("HELO BRAXemailserver"));
        m_state = WaitHello;
        break;
    case WaitHello:
        wait(QStringLiteral("250 "), SendFromEmail, QStringLiteral("Hello Connect..."));
        break;
    case SendFromEmail:
        send(QStringLiteral("MAIL FROM:") + envelope(m_mailFrom));
        log(QStringLiteral("mail from: ") + m_mailFrom);
        m_state = WaitFromEmail;
        break;
    case WaitFromEmail:
        wait(QStringLiteral("250 "), SendToEmail, QStringLiteral("FROM....OK"));
        break;
    case SendToEmail:
        // With two recipients the index goes 0, 1, 2: each pass sends one address and waits for
        // its reply, and the third pass moves on to the copies.
        if (m_toIndex < m_toList.size()) {
            const QString address = std::exchange(m_toList[m_toIndex], QString());
            // Kept because the list entry is now empty, while recipientRefused and stepName still
            // need the address.
            m_lastRecipient = address;
            send(QStringLiteral("RCPT TO:") + envelope(address));
            log(QStringLiteral("RCPT TO: ") + address);
            ++m_toIndex;
            m_state = WaitToEmail;
        } else {
            m_state = SendToCCEmail;
        }
        break;
    case WaitToEmail:
        // A refused main recipient is skipped; the others still go.
        switch (m_reply.checkReply(QStringLiteral("250 "))) {
        case SmtpReply::Awaited:
            log(Sys + QStringLiteral("RCPT....OK"));
            ++m_recipientsAccepted;
            m_state = SendToEmail;
            break;
        case SmtpReply::Other:
            log(Sys + QStringLiteral("BAD Response: ") + m_reply.lastReceived());
            // Runs before the state changes, so the failure line names this RCPT step.
            recipientRefused();
            m_state = m_toIndex < m_toList.size() ? SendToEmail : SendToCCEmail;
            break;
        case SmtpReply::NothingYet:
            break;
        }
        break;
    case SendToCCEmail:
        if (m_ccIndex < m_ccList.size()) {
            const QString address = std::exchange(m_ccList[m_ccIndex], QString());
            m_lastRecipient = address;
            send(QStringLiteral("RCPT TO:") + envelope(address));
            log(QStringLiteral("CC rcpt to: ") + address);
            ++m_ccIndex;
            m_state = WaitCCEmail;
        } else {
            m_state = SendDataCmd;
        }
        break;
    case WaitCCEmail:
        // Unlike a main recipient, a refused copy address ends the whole exchange, because wait()
        // goes to CloseTCP on any other reply.
        wait(QStringLiteral("250 "), SendToCCEmail, QStringLiteral("CC RCPT....OK"));
        // wait() returns nothing; the new state shows that the copy address was accepted.
        if (m_state == SendToCCEmail)
            ++m_recipientsAccepted;
        break;
    case SendDataCmd:
        // Sent even when no recipient was accepted; fail() recognises that case by
        // m_recipientsAccepted being 0.
        send(QStringLiteral("data"));
        log(Sys + QStringLiteral("Sending [data]"));
        m_state = WaitDataCmd;
        break;
    case WaitDataCmd:
        wait(QStringLiteral("354 "), SendHeader, QStringLiteral("Data go ahead...."));
        break;
    case SendHeader:
        // Header, body and end mark go out on successive ticks without waiting, since the server
        // answers only after the final dot.
        sendRaw(headerBlock());
        log(loggedHeader());
        m_state = SendMessageBody;
        break;
    case SendMessageBody:
        sendRaw(dataText(m_textBody));
        log(m_textBody);
        m_state = SendEndBody;
        break;
    case SendEndBody:
        // The leading CR LF closes an unfinished last line, so the dot stands alone on its line. A
        // body already ending in CR LF gains one blank line.
        sendRaw(CrLf + QStringLiteral(".") + CrLf);
        log(Sys + QStringLiteral("Sending [.]"));
        m_state = WaitSendEndBody;
        break;
    case WaitSendEndBody:
        wait(QStringLiteral("250 "), SendQuitCmd, QStringLiteral("EndofBody...OK"));
        break;
    case SendQuitCmd:
        // Reached only after the 250 for the message text, so the message counts as accepted here,
        // whatever the reply to QUIT.
        if (!m_currentAccepted)
            ++m_acceptedCount;
        m_currentAccepted = true;
        send(QStringLiteral("quit"));
        log(Sys + QStringLiteral("Sending [quit]"));
        m_state = WaitSendQuitCmd;
        break;
    case WaitSendQuitCmd:
        wait(QStringLiteral("221 "), CloseTCP, QStringLiteral("QUIT....OK"));
        break;
    case CloseTCP:
        m_socket.close();
        log(Sys + QStringLiteral("Close TCP"));
        m_timer.stop();
        m_state = Idle;
        finishMessage();
        break;
    }
}

void SmtpExchange::connectToServer()
{
    // What a previous exchange left unread must not be taken for this server's greeting.
    m_reply.clear();
    // Runs with the state still InitEmail, so a failure is reported at the step "connect".
    try {
        double number = 0;
        const bool ok = WholeNumber::readNumber(m_mailboxPort, &number);
        // The range is checked before rounding, so a huge value cannot overflow the conversion.
        // Unreadable text gives -1 and "70000" gives 70000; both are refused below.
        const qint64 port = ok && number > -1e9 && number < 1e9 ? qRound64(number) : -1;
        if (port < 0 || port > 65535)
            throw SocketError(QStringLiteral("Invalid port number %1").arg(m_mailboxPort));
        // Port 0 lets the system choose the local port.
        m_socket.setLocalPort(0);
        m_socket.connectToHost(m_mailboxServer, static_cast<int>(port));
        m_state = WaitConnect;
    } catch (const SocketError &failure) {
        // Refused before any connection: logged as a socket error, and the socket
        // closes. The message keeps its port, so waiting would not help.
        onError(QAbstractSocket::UnknownSocketError, failure.description(), false);
        // Only after onError, for the same reason as in InitEmail: fail() would see the message as
        // delivered.
        m_state = CloseTCP;
    }
}

// A waiting state: the awaited reply moves on, another ends the exchange,
// nothing complete yet waits for the next tick.
void SmtpExchange::wait(const QString &expected, int next, const QString &okText)
{
    switch (m_reply.checkReply(expected)) {
    case SmtpReply::Awaited:
        log(Sys + okText);
        m_state = next;
        break;
    case SmtpReply::Other:
        log(Sys + QStringLiteral("BAD Response: ") + m_reply.lastReceived());
        // SMTP codes starting with 4 are temporary: "450 ..." allows another attempt, "550 ..."
        // does not.
        fail(QStringLiteral("reply ") + m_reply.judgedLine(), m_reply.judgedLine().startsWith(QLatin1Char('4')));
        m_state = CloseTCP;
        break;
    case SmtpReply::NothingYet:
        break;
    }
}

QString SmtpExchange::headerBlock() const
{
    const QDateTime now = m_clock.now();
    // Every address in angle brackets, and no line without one: relays that
    // check the header block take it (the e-mail log shows the lines as written).
    QStringList lines;
    if (!m_fromAddresses.isEmpty())
        lines << QStringLiteral("From: ") + m_fromAddresses;
    if (!m_toAddresses.isEmpty())
        lines << QStringLiteral("To: ") + m_toAddresses;
    lines << QStringLiteral("SUBJECT: ") + m_subject + QStringLiteral("  [Auto-generated Do not reply]");
    if (!m_ccAddresses.isEmpty())
        lines << QStringLiteral("CC: ") + m_ccAddresses;
    lines << QStringLiteral("Date: ") + now.toString(Qt::RFC2822Date)
          << QStringLiteral("Message-ID: <%1.%2@%3>").arg(m_clock.seconds()).arg(m_messageCounter).arg(hostName())
          << QStringLiteral("MIME-Version: 1.0") << QStringLiteral("Content-Type: text/plain; charset=ISO-8859-1");
    // The first CR LF ends the last header line, the second makes the blank line that separates
    // header and body.
    return dataText(lines.join(CrLf)) + CrLf + CrLf;
}

QString SmtpExchange::loggedHeader() const
{
    return QStringLiteral("FROM: ") + m_fromHeader + CrLf + QStringLiteral("TO: \"") + m_toHeader + QLatin1Char('"')
        + CrLf + QStringLiteral("SUBJECT: ") + m_subject + CrLf + QStringLiteral("CC: ") + m_ccText;
}

void SmtpExchange::send(const QString &line)
{
    sendRaw(line + CrLf);
}

void SmtpExchange::sendRaw(const QString &text)
{
    m_socket.send(text);
}

void SmtpExchange::log(const QString &text)
{
    m_log.insertEmailLog(text);
}

void SmtpExchange::setStateText(const QString &text)
{
    // A waiting state is entered again on every tick; without this check each one would emit the
    // signal.
    if (text == m_stateText)
        return;
    m_stateText = text;
    emit stateTextChanged(m_stateText);
}

void SmtpExchange::goIdle()
{
    // The callers close the socket first; a socket left open would make the next message fail in
    // InitEmail.
    m_state = Idle;
    setStateText(stateName(Idle));
    m_timer.stop();
    finishMessage();
}

void SmtpExchange::fail(const QString &reason, bool transient)
{
    // From QUIT on the server has taken the message: what goes wrong then loses nothing.
    const bool delivered = m_state >= SendQuitCmd && m_state <= CloseTCP;
    // Only the first failure of a message counts. When a socket error closes the socket, the
    // "server closed the connection" of the next tick is a consequence and is dropped here.
    if (m_failed || m_state == Idle || delivered)
        return;
    m_failed = true;
    m_endTransient = transient;
    // Every recipient refused: the DATA that then fails follows from the
    // refusals, whose lines have said what becomes of the message.
    const bool afterRecipients = m_state >= SendDataCmd && m_state <= WaitSendEndBody;
    if (afterRecipients && m_recipientsAccepted == 0 && (!m_deferred.isEmpty() || !m_refusedForGood.isEmpty())) {
        // Makes finishMessage retry just the deferred addresses. Example: one recipient got 450,
        // the other 550, then DATA fails: no further line, and only the first is tried again.
        m_endTransient = false;
        return;
    }
    // The line may promise another attempt only if someone is left to send to, so this has to
    // agree with what finishMessage puts into the retry.
    const bool anyLeft = !mainRecipientsLeft().isEmpty() || !splitAddresses(m_message.copies).isEmpty();
    emit failed(failureLine(stepName(), reason, transient && anyLeft));
}

void SmtpExchange::recipientRefused()
{
    // m_failed stays false, because the exchange goes on with the other recipients.
    const QString line = m_reply.judgedLine();
    const bool transient = line.startsWith(QLatin1Char('4'));
    (transient ? m_deferred : m_refusedForGood).append(m_lastRecipient);
    emit failed(failureLine(stepName(), QStringLiteral("reply ") + line, transient));
}

QString SmtpExchange::failureLine(const QString &step, const QString &reason, bool triedAgain) const
{
    // attempts + 1 is the number finishMessage gives the retry, so the announced delay belongs to
    // that attempt.
    const std::optional<int> delay = triedAgain ? EmailRetry::delayAfter(m_message.attempts + 1) : std::nullopt;
    // One arg call with four texts replaces all markers in a single pass, so a "%1" inside a
    // server reply stays as it is.
    return QStringLiteral("System: Email to %1 port %2 failed at %3: %4")
               .arg(m_mailboxServer, m_mailboxPort, step, reason)
        + EmailRetry::linePart(delay);
}

QStringList SmtpExchange::mainRecipientsLeft() const
{
    // Split again from the original text, since m_toList has been emptied. Deferred addresses stay
    // in: of a, b and c with b refused by a 550, a and c are left.
    QStringList left;
    for (const QString &address : splitAddresses(m_message.recipients))
        if (!m_refusedForGood.contains(address))
            left << address;
    return left;
}

void SmtpExchange::finishMessage()
{
    // Lets each message be settled once; a close() while nothing is in progress stops here.
    if (!std::exchange(m_inMessage, false))
        return;
    EmailMessage retry = m_message;
    ++retry.attempts;
    if (!EmailRetry::delayAfter(retry.attempts))
        return;
    // Example: a accepted, b put off by 450, c refused by 550. If the connection then drops before
    // the text is accepted, a and b are tried again with the copies; if the message goes through,
    // only b is, without them.
    if (!m_currentAccepted && m_failed && m_endTransient) {
        // Nobody has it yet: the whole message again, without those refused for good.
        retry.recipients = mainRecipientsLeft().join(QLatin1Char(';'));
    } else {
        // The others have it (or the end followed from the refusals): only
        // those a 4xx reply put off.
        retry.recipients = m_deferred.join(QLatin1Char(';'));
        retry.copies.clear();
    }
    // The normal end after a full delivery: nobody was deferred and the copies were cleared, so
    // there is no retry.
    if (retry.recipients.isEmpty() && retry.copies.isEmpty())
        return;
    m_retry = retry;
}

// The step of the dialogue the exchange is in, as a mail server's log names it.
QString SmtpExchange::stepName() const
{
    switch (m_state) {
    case InitEmail:
        return QStringLiteral("connect");
    case WaitConnect:
        // This state covers both the TCP connect and the wait for the greeting; the socket state
        // tells which one failed.
        return m_socket.state() == HubSocket::SocketState::Connected ? QStringLiteral("greeting")
                                                                      : QStringLiteral("connect");
    case SendHello:
    case WaitHello:
        return QStringLiteral("HELO");
    case SendFromEmail:
    case WaitFromEmail:
        return QStringLiteral("MAIL FROM:") + envelope(m_mailFrom);
    case SendToEmail:
    case WaitToEmail:
        return QStringLiteral("RCPT TO:") + envelope(m_lastRecipient);
    case SendToCCEmail:
    case WaitCCEmail:
        return QStringLiteral("RCPT TO:") + envelope(m_lastRecipient) + QStringLiteral(" (copy)");
    case SendDataCmd:
    case WaitDataCmd:
        return QStringLiteral("DATA");
    case SendHeader:
    case SendMessageBody:
    case SendEndBody:
    case WaitSendEndBody:
        return QStringLiteral("end of message");
    case SendQuitCmd:
    case WaitSendQuitCmd:
        return QStringLiteral("QUIT");
    default:
        return stateName(m_state);
    }
}

void SmtpExchange::close()
{
    // Cuts the dialogue off without QUIT. The socket closes before goIdle, as the next InitEmail
    // needs it closed.
    m_socket.close();
    goIdle();
}

void SmtpExchange::onConnected()
{
    guarded(m_errors, ErrorNumber::Email, QString(), [this] { log(QStringLiteral("Event: Email: Connect")); });
}

void SmtpExchange::onClosed()
{
    // Logs only; the next tick notices the lost connection and ends the exchange.
    guarded(m_errors, ErrorNumber::Email, QString(),
            [this] { log(QStringLiteral("Event: Email: Remote end close socket.")); });
}

void SmtpExchange::onDataArrival()
{
    guarded(m_errors, ErrorNumber::Email, QString(), [this] {
        // The text is only queued here; the waiting state judges it on a later tick.
        const QString text = m_socket.receive();
        // The server's last words before its close count too (the socket reads
        // them out before it reports the close).
        const auto state = m_socket.state();
        if (state == HubSocket::SocketState::Connected || state == HubSocket::SocketState::Closing)
            m_reply.append(text);
    });
}

void SmtpExchange::onError(int number, const QString &description, bool transient)
{
    guarded(m_errors, ErrorNumber::Email, QString(), [&] {
        log(QStringLiteral("WINSOCK_ERROR -----> ") + QString::number(number) + QStringLiteral("  ") + description);
        // Before the close, because stepName looks at the socket state to tell "greeting" from
        // "connect". The exchange state is left as it is; runEmailSession ends the session.
        fail(QStringLiteral("socket error %1 %2").arg(number).arg(description), transient);
        m_socket.close();
    });
}
