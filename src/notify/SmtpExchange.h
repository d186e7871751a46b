#pragma once

#include "links/HubSocket.h"
#include "notify/EmailMessage.h"
#include "notify/SmtpReply.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>
#include <utility>

class Clock;
class EmailLog;
class ErrorSink;

// frmEmailSender's exchange: one message at a time over EmailSocket, one step
// per tick of tmrEmail (10 ms, running only while a message is sent), each step
// written to the e-mail log. An exchange not done 15 s after it began is
// cancelled. What failed for a reason that may pass is handed back as the
// message to try again (takeRetry); the sender keeps it for its time.
class SmtpExchange final : public QObject
{
    Q_OBJECT

public:
    // The error event of a tick or socket event that fails inside.
    static constexpr int TickMilliseconds = 10;
    static constexpr int SessionSeconds = 15;

    enum State {
        Idle = 0,
        InitEmail = 1,
        WaitConnect = 2,
        SendHello = 3,
        WaitHello = 4,
        SendFromEmail = 5,
        WaitFromEmail = 6,
        SendToEmail = 7,
        WaitToEmail = 8,
        SendDataCmd = 9,
        WaitDataCmd = 10,
        SendHeader = 11,
        SendMessageBody = 12,
        SendEndBody = 13,
        WaitSendEndBody = 14,
        SendQuitCmd = 15,
        WaitSendQuitCmd = 16,
        CloseTCP = 17,
        SendToCCEmail = 18,
        WaitCCEmail = 19,
    };
    static QString stateName(int state);

    SmtpExchange(const Clock &clock, EmailLog &log, ErrorSink &errors, QObject *parent = nullptr);

    // Takes the message when idle and starts tmrEmail; false while busy.
    bool sendEmailImmediate(const EmailMessage &message);
    // A tick of tmrEmail: one step inside the guard; becameIdle() when the
    // exchange is idle after it.
    void tick();
    // One step of the exchange, unguarded.
    void runEmailSession();

    int emailState() const { return m_state; }
    bool isIdle() const { return m_state == Idle; }
    // Messages taken since start, and those whose body the server accepted.
    quint64 messagesTaken() const { return m_messageCounter; }
    quint64 messagesAccepted() const { return m_acceptedCount; }
    bool currentAccepted() const { return m_currentAccepted; }
    bool timerActive() const { return m_timer.isActive(); }
    // After an exchange ended: the message to try again, to the recipients it
    // has not reached yet (every one when the server took no body, else those
    // refused with a 4xx reply), once; empty when nothing is left to try.
    std::optional<EmailMessage> takeRetry() { return std::exchange(m_retry, std::nullopt); }
    // What lbEmailState shows: the name of the state that ran last.
    QString stateText() const { return m_stateText; }
    // Received text of a reply line whose CR has not arrived yet.
    QString pendingLine() const { return m_reply.pendingLine(); }

    // The sender's form closes: its timer stops and its socket closes.
    void close();

signals:
    void stateTextChanged(const QString &text);
    // A tick ended with the exchange idle again: the next message may go.
    void becameIdle();
    // The exchange failed (once per exchange): the text names the server, its
    // port, the step and the server's reply or the socket's error, then
    // whether the message is tried again. A main recipient refused while the
    // message goes on to the others has a line of its own.
    void failed(const QString &text);

private:
    void runState();
    void wait(const QString &expected, int next, const QString &okText);
    void send(const QString &line);
    void sendRaw(const QString &text);
    void log(const QString &text);
    void setStateText(const QString &text);
    void goIdle();
    // The first failure that ends the exchange is reported; what follows from
    // it is not. transient: a reason that may pass (no connection, a time-out,
    // a 4xx reply).
    void fail(const QString &reason, bool transient);
    // A main recipient refused: the message goes on to the others.
    void recipientRefused();
    // The exchange is over: what is left to try again.
    void finishMessage();
    // Main recipients not refused for good: a retry of the whole message
    // sends to them (and the copies).
    QStringList mainRecipientsLeft() const;
    QString failureLine(const QString &step, const QString &reason, bool triedAgain) const;
    QString stepName() const;
    void connectToServer();
    QString headerBlock() const;
    QString loggedHeader() const;

    void onConnected();
    void onClosed();
    void onDataArrival();
    void onError(int number, const QString &description, bool transient = true);

    const Clock &m_clock;
    EmailLog &m_log;
    ErrorSink &m_errors;
    HubSocket m_socket; // EmailSocket
    QTimer m_timer; // tmrEmail
    SmtpReply m_reply;

    int m_state = Idle;
    QString m_stateText = QStringLiteral("Idle");
    qint64 m_sessionEnd = 0;
    QString m_mailboxServer;
    QString m_mailboxPort;
    QString m_fromHeader;
    QString m_mailFrom;
    QString m_toHeader;
    QStringList m_toList;
    int m_toIndex = 0;
    QString m_ccText;
    QStringList m_ccList;
    int m_ccIndex = 0;
    QString m_lastRecipient;
    // The address lists of the From, To and CC lines as sent; empty: no such line.
    QString m_fromAddresses;
    QString m_toAddresses;
    QString m_ccAddresses;
    QString m_subject;
    QString m_textBody;
    quint64 m_messageCounter = 0;
    quint64 m_acceptedCount = 0;
    bool m_currentAccepted = false;
    bool m_failed = false;
    // The message as handed over, what became of its main recipients, and
    // whether the failure that ended the exchange may pass.
    EmailMessage m_message;
    bool m_inMessage = false;
    QStringList m_deferred;
    QStringList m_refusedForGood;
    int m_recipientsAccepted = 0;
    bool m_endTransient = false;
    std::optional<EmailMessage> m_retry;
};
