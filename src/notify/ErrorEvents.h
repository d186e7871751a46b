#pragma once

#include "notify/ErrorSink.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class Clock;
class ConfigDatabase;
class LogSink;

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

    // True while start-up runs: events vanish without a trace.
    bool startupInProgress = true;

    int lastErrorNumber() const { return m_lastErrorNumber; }
    QString lastErrorSource() const { return m_lastErrorSource; }
    int errorEventCount = 0;
    QString pendingErrorText;
    QDateTime nextErrorEmail;
    int ecEmailPeriod = 600;
    int ecNoEvents = 10;
    int ecShellPeriod = 600;

    // The texts of the e-mail being composed, shared with the notifications.
    QString messageSubject;
    QString messageBody;

    // The shell and e-mail policies, called in that order for each event that
    // passes; empty until those policies exist.
    std::function<void(int number)> shellErrorEvent;
    std::function<void()> emailErrorEvent;

signals:
    // Each event that was written to the System channel.
    void errorRaised(const QString &source, int number, const QString &detail);

private:
    void handle(const QString &source, int number, const QString &detail);

    const Clock &m_clock;
    ConfigDatabase &m_config;
    LogSink &m_log;
    int m_lastErrorNumber = 0;
    QString m_lastErrorSource;
};
