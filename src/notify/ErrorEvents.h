#pragma once

#include "base/ErrorSink.h"

#include <QDateTime>
#include <QObject>
#include <QString>

class Clock;
class ConfigDatabase;
class ReReadReport;
class LogSink;

// What the policies need of one event, taken from its ErrorCodes row and its
// composed body before either policy runs: an event raised inside a policy
// moves the row and composes its own body, and must not change these.
struct ErrorEventRow
{
    int number = 0;
    QString shell; // the Shell column
    QString shellText; // the ShellText column
    QString description;
    bool smtp = false; // the SMTP column starts with "Y"
    QString body;
};

// Numbered error events: the repeat check, the silence while starting up, the
// System line and the e-mail body of each event, and the hand-over to the
// shell and e-mail policies.
class ErrorEvents : public QObject, public ErrorSink
{
    Q_OBJECT

public:
    ErrorEvents(const Clock &clock, ConfigDatabase &config, LogSink &log, QObject *parent = nullptr);

    void createError(const QString &source, int number, const QString &detail) override;
    void loadErrorParameters();
    // The parameter re-read's steps: EC_EmailPeriod, EC_NoEvents and
    // EC_ShellPeriod each taken over when it changed. True when EC_NoEvents
    // changed and the event count was cleared.
    bool reReadStartUp(ReReadReport &report);

    // True while start-up runs: events vanish without a trace.
    bool startupInProgress() const { return m_startupInProgress; }
    void setStartupInProgress(bool inProgress) { m_startupInProgress = inProgress; }

    int lastErrorNumber() const { return m_lastErrorNumber; }
    QString lastErrorSource() const { return m_lastErrorSource; }

    // The e-mail batching state of the error events; the e-mail policy keeps
    // it through these.
    int errorEventCount() const { return m_errorEventCount; }
    // Counts one more event; the count stops at 32767 instead of wrapping.
    void countErrorEvent();
    void clearErrorEventCount() { m_errorEventCount = 0; }
    QString pendingErrorText() const { return m_pendingErrorText; }
    void setPendingErrorText(const QString &text) { m_pendingErrorText = text; }
    QDateTime nextErrorEmail() const { return m_nextErrorEmail; }
    void setNextErrorEmail(const QDateTime &at) { m_nextErrorEmail = at; }
    int ecEmailPeriod() const { return m_ecEmailPeriod; }
    int ecNoEvents() const { return m_ecNoEvents; }
    int ecShellPeriod() const { return m_ecShellPeriod; }
    void setEventParameters(int emailPeriod, int noEvents, int shellPeriod);

    // The body of the e-mail composed for the last event that passed.
    QString messageBody() const { return m_messageBody; }

signals:
    // For the shell and e-mail policies, in that order, for each event that
    // passes (the e-mail one only when its SMTP flag is on).
    void shellErrorEventDue(const ErrorEventRow &event);
    void emailErrorEventDue(const QString &body);
    // Each event that was written to the System channel.
    void errorRaised(const QString &source, int number, const QString &detail);

private:
    void handle(const QString &source, int number, const QString &detail);

    const Clock &m_clock;
    ConfigDatabase &m_config;
    LogSink &m_log;
    int m_lastErrorNumber = 0;
    QString m_lastErrorSource;
    bool m_startupInProgress = true;
    int m_errorEventCount = 0;
    QString m_pendingErrorText;
    QDateTime m_nextErrorEmail;
    int m_ecEmailPeriod = 600;
    int m_ecNoEvents = 10;
    int m_ecShellPeriod = 600;
    QString m_messageBody;
};
