#pragma once

#include "notify/EmailLog.h"
#include "notify/EmailMessage.h"
#include "notify/EmailSettings.h"
#include "notify/SmtpExchange.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

#include <optional>

class Clock;
class ConfigDatabase;
class ErrorSink;
class LogChannels;
class ReReadReport;

// frmEmailSender and the e-mail settings: messages handed over wait in a
// first-in, first-out queue and go out one at a time through the SMTP
// exchange. A message whose exchange failed for a reason that may pass waits
// for its retry (EmailRetry) and then joins the queue again; those waiting
// their turn and those kept for a retry are MaxWaiting at most together. The
// Email frame's boxes, tick and state label and the e-mail log are
// properties here; the window binds to them.
class EmailSender final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString emailServerText READ emailServerText WRITE setEmailServerText NOTIFY emailServerTextChanged)
    Q_PROPERTY(QString emailPortText READ emailPortText WRITE setEmailPortText NOTIFY emailPortTextChanged)
    Q_PROPERTY(QString toEmailText READ toEmailText WRITE setToEmailText NOTIFY toEmailTextChanged)
    Q_PROPERTY(QString ccEmailText READ ccEmailText WRITE setCcEmailText NOTIFY ccEmailTextChanged)
    Q_PROPERTY(QString fromAddressText READ fromAddressText WRITE setFromAddressText NOTIFY fromAddressTextChanged)
    Q_PROPERTY(bool enableEmail READ enableEmail WRITE setEnableEmail NOTIFY enableEmailChanged)
    Q_PROPERTY(QString emailStateText READ emailStateText NOTIFY emailStateTextChanged)
    Q_PROPERTY(QString emailLog READ emailLog NOTIFY emailLogChanged)

public:
    static constexpr int MaxWaiting = 100;

    EmailSender(const Clock &clock, ConfigDatabase &config, LogChannels &logs, ErrorSink &errors,
        QObject *parent = nullptr);

    // Start-up stage "Initialising email", and after every settings update.
    void initEmail();
    // With e-mail on, a sender address without "@" gets a System line naming
    // EmailFrom: servers refuse such a MAIL FROM.
    void checkSenderAddress();
    // That line, or nothing when the address will do.
    static std::optional<QString> senderAddressProblem(bool enabled, const QString &senderAddress);
    // The Update button: the frame's texts and tick into the StartUp table.
    void updateEmailSettings();
    // The Update button as the operator presses it: its System line, then the update.
    void updateEmailSettingsRequested();
    // The Test button.
    void sendTestEmail();
    // Sends subject and body (taken as copies) to the configured recipients;
    // nothing when e-mail is off.
    void queueEmail(const QString &subject, const QString &body);

    void initialisePostOffice(const QString &mailboxServer, const QString &mailboxPort, const QString &returnAddress);
    // Hands one message straight to the exchange: false while it is busy.
    bool sendEmailImmediate(const QString &frmname, const QString &textbody, const QString &subjecttitle,
        const QString &toAdd, const QString &tonamestg, const QString &ccmail);
    // Idle and nothing waiting, also not for a retry.
    bool isEmailComplete() const;
    // Messages not yet sent: the one under way and those waiting, also for a retry.
    int messagesLeft() const;
    // Waiting to go, also for a retry.
    int waitingCount() const { return static_cast<int>(m_queue.size() + m_retries.size()); }
    int retryCount() const { return static_cast<int>(m_retries.size()); }
    // Messages whose body the server accepted, and those lost: refused by a
    // full queue or given up without the server accepting them.
    quint64 sentCount() const { return m_exchange.messagesAccepted(); }
    quint64 lostCount() const { return m_refusedCount + m_givenUpCount; }
    // When the exchanges began to fail: the first failure since a message was
    // last accepted; invalid while none has failed since.
    QDateTime failingSince() const { return m_failingSince; }
    // The system tick's step: the messages whose retry is due join the queue.
    void sendDueRetries();
    int emailState() const { return m_exchange.emailState(); }

    // Start-up stage "Starting Email server": from here messages go out; those
    // handed over before wait in the queue.
    void startEmailServer();
    // Shut-down: the timer stops, the socket closes, what waits is dropped.
    void closeEmailServer();

    void insertEmailLog(const QString &text) { m_log.insertEmailLog(text); }
    // The whole log as it stands, shown or not.
    QString emailLogText() const { return m_log.text(); }
    QString getEmailLog() { return m_log.getEmailLog(); }
    // The log tick's step: a changed log replaces what txbEmailLog shows.
    void showEmailLog();

    // The parameter re-read's steps: each e-mail key taken over when it
    // changed, EnableEmail, then the sender address checked.
    void reReadStartUp(ReReadReport &report);
    // The settings in use.
    const EmailSettings &settings() const { return m_settings; }
    void setSettings(const EmailSettings &settings);

    QString emailServerText() const { return m_emailServerText; }
    QString emailPortText() const { return m_emailPortText; }
    QString toEmailText() const { return m_toEmailText; }
    QString ccEmailText() const { return m_ccEmailText; }
    QString fromAddressText() const { return m_fromAddressText; }
    bool enableEmail() const { return m_enableEmail; }
    QString emailStateText() const { return m_exchange.stateText(); }
    QString emailLog() const { return m_shownLog; }

    void setEmailServerText(const QString &text);
    void setEmailPortText(const QString &text);
    void setToEmailText(const QString &text);
    void setCcEmailText(const QString &text);
    void setFromAddressText(const QString &text);
    void setEnableEmail(bool enabled);

    SmtpExchange &exchange() { return m_exchange; }

signals:
    // The settings were stored in the StartUp table.
    void startUpKeysStored();
    void emailServerTextChanged(const QString &text);
    void emailPortTextChanged(const QString &text);
    void toEmailTextChanged(const QString &text);
    void ccEmailTextChanged(const QString &text);
    void fromAddressTextChanged(const QString &text);
    void enableEmailChanged(bool enabled);
    void emailStateTextChanged(const QString &text);
    void emailLogChanged(const QString &text);
    // The sender went idle with nothing waiting.
    void emailComplete();

private:
    void handOver(const QString &subject, const QString &body);
    void startNext();
    // An exchange ended: its message kept for a retry or done with.
    void onExchangeIdle();

    struct Retry
    {
        EmailMessage message;
        qint64 due = 0;
    };

    ConfigDatabase &m_config;
    LogChannels &m_logs;
    EmailLog m_log;
    SmtpExchange m_exchange;
    EmailSettings m_settings;
    QString m_mailboxServer;
    QString m_mailboxPort;
    QString m_returnAddress;
    const Clock &m_clock;
    QQueue<EmailMessage> m_queue;
    QList<Retry> m_retries; // in the order they failed
    quint64 m_refusedCount = 0;
    quint64 m_givenUpCount = 0;
    QDateTime m_failingSince;
    bool m_started = false;

    QString m_emailServerText;
    QString m_emailPortText;
    QString m_toEmailText;
    QString m_ccEmailText;
    QString m_fromAddressText;
    bool m_enableEmail = false;
    QString m_shownLog;
};
