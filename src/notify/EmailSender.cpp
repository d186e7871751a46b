/*
 * Passes the hub's e-mails one at a time to a single SMTP exchange and keeps those that cannot go
 * yet. A message goes straight out when nothing is ahead of it, otherwise it joins a limited
 * queue; when the exchange falls idle, a message to be tried again is put aside with its due time
 * and the next one starts. startNext is the one way out of the queue, and sendDueRetries has to be
 * called regularly to bring retries back into it. Sending works from m_settings, apart from the
 * editable texts, which reach it only by being stored and read back.
 */
#include "notify/EmailSender.h"

#include "base/Clock.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/HubTicks.h"
#include "base/ReReadReport.h"
#include "config/ConfigDatabase.h"
#include "log/LogChannels.h"

#include <utility>

namespace {

const QString TestBody = QStringLiteral("This is an internal test from the Test button in ZENTHub");
const QString TestSubject = QStringLiteral("Testing ZENTHub");

// Stores before it emits, so a slot that reads the property sees the new value; an equal value
// emits nothing.
template <typename Value, typename Signal>
void assign(EmailSender *sender, Value &field, const Value &value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    emit(sender->*changed)(field);
}

}

EmailSender::EmailSender(
    const Clock &clock, ConfigDatabase &config, LogChannels &logs, ErrorSink &errors, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_logs(logs)
    , m_log(clock)
    , m_exchange(clock, m_log, errors)
    , m_clock(clock)
{
    connect(&m_exchange, &SmtpExchange::stateTextChanged, this, &EmailSender::emailStateTextChanged);
    connect(&m_exchange, &SmtpExchange::becameIdle, this, &EmailSender::onExchangeIdle);
    connect(&m_exchange, &SmtpExchange::failed, this, [this, &errors](const QString &text) {
        // Only the first failure of a spell sets the time; onExchangeIdle clears it once a message
        // is accepted.
        if (!m_failingSince.isValid())
            m_failingSince = m_clock.now();
        m_logs.logSystem(text);
        // The event text leaves out the first word: "System: No reply" becomes "No reply". Without
        // a blank indexOf gives -1, so mid(0) keeps the whole text.
        errors.createError(QString(), ErrorNumber::Email, text.mid(text.indexOf(QLatin1Char(' ')) + 1));
    });
}

void EmailSender::initEmail()
{
    setSettings(EmailSettings::read(m_config));
    setToEmailText(m_settings.recipientList);
    setFromAddressText(m_settings.senderAddress);
    setCcEmailText(m_settings.copyList);
    setEmailServerText(m_settings.mailServer);
    setEmailPortText(m_settings.port);
    setEnableEmail(m_settings.enabled);
    // Has to follow setEnableEmail, because the check reads m_enableEmail.
    checkSenderAddress();
}

std::optional<QString> EmailSender::senderAddressProblem(bool enabled, const QString &senderAddress)
{
    if (!enabled || senderAddress.contains(QLatin1Char('@')))
        return std::nullopt;
    return QStringLiteral("System: Email sender address '%1' has no '@': mail servers will refuse every "
                          "message. Set the StartUp key EmailFrom to the hub's own address.")
        .arg(senderAddress);
}

void EmailSender::checkSenderAddress()
{
    if (const std::optional<QString> problem = senderAddressProblem(m_enableEmail, m_settings.senderAddress))
        m_logs.logSystem(*problem);
}

void EmailSender::setSettings(const EmailSettings &settings)
{
    m_settings = settings;
}

// All texts are stored before initEmail runs, since that overwrites them with what the database
// holds; called earlier, it would discard the edits not yet written.
void EmailSender::updateEmailSettings()
{
    m_config.setStartUp(QStringLiteral("MailServer"), m_emailServerText);
    m_config.setStartUp(QStringLiteral("CCEmailOut"), m_ccEmailText);
    m_config.setStartUp(QStringLiteral("EmailOut"), m_toEmailText);
    m_config.setStartUp(QStringLiteral("EmailPort"), m_emailPortText);
    m_config.setStartUp(QStringLiteral("EmailFrom"), m_fromAddressText);
    m_config.setStartUp(
        QStringLiteral("EnableEmail"), m_enableEmail ? QStringLiteral("True") : QStringLiteral("False"));
    initEmail();
    emit startUpKeysStored();
}

void EmailSender::updateEmailSettingsRequested()
{
    m_logs.logSystem(QStringLiteral("System: An Email <update settings> has been requested."));
    updateEmailSettings();
}

// Takes the same way as any other message, so nothing is sent while e-mail is off.
void EmailSender::sendTestEmail()
{
    handOver(TestSubject, TestBody);
}

void EmailSender::queueEmail(const QString &subject, const QString &body)
{
    handOver(subject, body);
}

void EmailSender::handOver(const QString &subject, const QString &body)
{
    initialisePostOffice(m_settings.mailServer, m_settings.port, m_settings.senderAddress);
    if (!m_enableEmail)
        return;
    // Recipients are read anew for each message, while server, port and sender come from
    // m_settings.
    const EmailSettings::Recipients recipients = EmailSettings::readRecipients(m_config);
    if (sendEmailImmediate(m_settings.senderName, body, subject, recipients.recipientList, recipients.recipientName,
            recipients.copyList))
        return;
    if (waitingCount() >= MaxWaiting) {
        // The new message is the one dropped; those already waiting keep their places.
        ++m_refusedCount;
        const QString line
            = QStringLiteral("System: Email queue full (%1 waiting). Message lost: ").arg(MaxWaiting) + subject;
        m_log.insertEmailLog(line);
        m_logs.logSystem(line);
        return;
    }
    // The fields are filled by position and are all strings, so a swapped pair would still
    // compile. attempts is left out and starts at 0.
    m_queue.enqueue({ m_settings.senderName, body, subject, recipients.recipientList, recipients.recipientName,
        recipients.copyList, m_mailboxServer, m_mailboxPort, m_returnAddress });
    // Only messages kept for a retry were waiting: this one need not wait for them.
    startNext();
}

// Applies to messages built from now on; queued ones and retries carry their own copies and keep
// the server they were given.
void EmailSender::initialisePostOffice(
    const QString &mailboxServer, const QString &mailboxPort, const QString &returnAddress)
{
    m_mailboxServer = mailboxServer;
    m_mailboxPort = mailboxPort;
    m_returnAddress = returnAddress;
}

bool EmailSender::sendEmailImmediate(const QString &frmname, const QString &textbody, const QString &subjecttitle,
    const QString &toAdd, const QString &tonamestg, const QString &ccmail)
{
    // Busy also while others wait their turn or their retry (so they count
    // towards the queue's limit), or before the sender has started.
    if (!m_started || !m_queue.isEmpty() || !m_retries.isEmpty())
        return false;
    return m_exchange.sendEmailImmediate(
        { frmname, textbody, subjecttitle, toAdd, tonamestg, ccmail, m_mailboxServer, m_mailboxPort, m_returnAddress });
}

bool EmailSender::isEmailComplete() const
{
    return m_exchange.isIdle() && m_queue.isEmpty() && m_retries.isEmpty();
}

int EmailSender::messagesLeft() const
{
    // The message now in the exchange is in neither list, so it is added here.
    return waitingCount() + (m_exchange.isIdle() ? 0 : 1);
}

void EmailSender::startEmailServer()
{
    m_started = true;
    startNext();
}

void EmailSender::closeEmailServer()
{
    // Cleared first, so that startNext sends nothing more should closing the exchange report it
    // idle; the lists are emptied last, which also removes a retry filed on the way.
    m_started = false;
    m_exchange.close();
    m_queue.clear();
    m_retries.clear();
}

void EmailSender::onExchangeIdle()
{
    if (std::optional<EmailMessage> retry = m_exchange.takeRetry()) {
        // After the third failure, at clock second 1000, the delay is 120 and the message is due
        // at 1120. A count outside the schedule gives 0, due at the next sendDueRetries.
        const qint64 delay = EmailRetry::delayAfter(retry->attempts).value_or(0);
        m_retries.append(Retry { std::move(*retry), m_clock.seconds() + delay });
    } else if (!m_exchange.currentAccepted()) {
        // Neither accepted nor handed back for another try: the message is finished with.
        ++m_givenUpCount;
    }
    if (m_exchange.currentAccepted())
        m_failingSince = QDateTime();
    startNext();
}

void EmailSender::sendDueRetries()
{
    const qint64 now = m_clock.seconds();
    for (auto it = m_retries.begin(); it != m_retries.end();) {
        if (it->due <= now) {
            // A due retry joins the end of the queue, behind messages that came in meanwhile.
            m_queue.enqueue(std::move(it->message));
            it = m_retries.erase(it);
        } else {
            ++it;
        }
    }
    // Runs even when nothing was due, so emailComplete can be emitted again on each call while
    // there is nothing to send.
    startNext();
}

// Does nothing unless started and idle, so it may be called after any change. Waiting retries hold
// back emailComplete, though the queue is empty.
void EmailSender::startNext()
{
    if (!m_started || !m_exchange.isIdle())
        return;
    if (m_queue.isEmpty()) {
        if (m_retries.isEmpty())
            emit emailComplete();
        return;
    }
    m_exchange.sendEmailImmediate(m_queue.dequeue());
}

void EmailSender::showEmailLog()
{
    // Taking the text also clears the log's changed flag, so a second reader of getEmailLog would
    // keep changes from being shown here.
    const QString text = m_log.getEmailLog();
    if (text.isEmpty())
        return;
    m_shownLog = text;
    emit emailLogChanged(m_shownLog);
}

// Changes the editable text only; messages go to m_settings.mailServer until updateEmailSettings
// stores this one.
void EmailSender::setEmailServerText(const QString &text)
{
    assign(this, m_emailServerText, text, &EmailSender::emailServerTextChanged);
}

void EmailSender::setEmailPortText(const QString &text)
{
    assign(this, m_emailPortText, text, &EmailSender::emailPortTextChanged);
}

void EmailSender::setToEmailText(const QString &text)
{
    assign(this, m_toEmailText, text, &EmailSender::toEmailTextChanged);
}

void EmailSender::setCcEmailText(const QString &text)
{
    assign(this, m_ccEmailText, text, &EmailSender::ccEmailTextChanged);
}

void EmailSender::setFromAddressText(const QString &text)
{
    assign(this, m_fromAddressText, text, &EmailSender::fromAddressTextChanged);
}

// Looked at when a message is handed over; those already queued or waiting for a retry still go
// out.
void EmailSender::setEnableEmail(bool enabled)
{
    assign(this, m_enableEmail, enabled, &EmailSender::enableEmailChanged);
}

void EmailSender::reReadStartUp(ReReadReport &report)
{
    struct Row
    {
        const char *key;
        const char *fallback;
        bool check;
        // Names the field a row compares and replaces, so one loop serves every row.
        QString EmailSettings::*setting;
        const char *message;
    };
    static const Row rows[] = {
        { "CCEmailOut", "", false, &EmailSettings::copyList, "System: Email CC has changed. Set to  " },
        { "EmailToName", "", false, &EmailSettings::recipientName, "System: Email To Name has changed. Set to  " },
        { "EmailOut", "no details in database", false, &EmailSettings::recipientList,
            "System: Email To Address has changed. Set to  " },
        { "HubID", "ZENT HUB no id", false, &EmailSettings::senderName,
            "System: Email From Name has changed. Set to  " },
        // The default start-up gives it too, so an absent row is no change.
        { "EmailFrom", "no details in database", false, &EmailSettings::senderAddress,
            "System: Email From Address has changed. Set to  " },
        { "MailServer", "no server details in database", false, &EmailSettings::mailServer,
            "System: Email Mail Server has changed. Set to  " },
        { "EmailPort", "25", true, &EmailSettings::port, "System: Email Mail Server Port has changed. Set to  " },
    };
    for (const Row &row : rows) {
        reReadStep(report, [&] {
            const QString value
                = m_config.getStartUp(row.check, QString::fromLatin1(row.key), QString::fromLatin1(row.fallback));
            EmailSettings settings = m_settings;
            // Leaves this row's step only; the loop goes on with the next key.
            if (settings.*row.setting == value) // case-sensitive
                return;
            settings.*row.setting = value;
            setSettings(settings);
            report.report(QString::fromLatin1(row.message) + value);
        });
    }
    reReadStep(report, [&] {
        // "true" counts in any case of letters; other text means off.
        const bool on = m_config.getStartUp(false, QStringLiteral("EnableEmail"), QStringLiteral("False")).toUpper()
            == QStringLiteral("TRUE");
        if (on == m_enableEmail)
            return;
        setEnableEmail(on);
        report.report(
            on ? QStringLiteral("System: Email has been enabled") : QStringLiteral("System: Email has been disabled"));
    });
    // Comes last to judge the new address and switch together; the line is logged at each re-read
    // while the problem lasts.
    reReadStep(report, [&] { checkSenderAddress(); });
}
