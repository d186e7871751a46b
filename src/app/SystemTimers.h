#pragma once

#include "base/HubTicks.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

class Clock;
class ErrorSink;

// The three timers of the main window and the slots of their ticks. Each
// system-tick step runs in its own guard; a failing log or rules tick raises
// its error event and abandons the rest of that tick.
class SystemTimers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString eventCountersText READ eventCountersText NOTIFY eventCountersTextChanged)
    Q_PROPERTY(QString errorCountText READ errorCountText NOTIFY errorCountTextChanged)

public:
    SystemTimers(const Clock &clock, ErrorSink &errors, QObject *parent = nullptr);

    HubTicks &ticks() { return m_ticks; }

    void start();
    void stop();

    void systemTick();
    void logTick();
    void rulesTick();

    // System-tick steps: once a day each, the notification event counters
    // and the error event counter start again.
    void resetNotifyCounters();
    void resetErrorCounter();

    QDateTime notifyCountersResetAt() const { return m_notifyCountersResetAt; }
    QDateTime errorCounterResetAt() const { return m_errorCounterResetAt; }
    // The re-read moves the error counter reset when EC_NoEvents changes.
    void setErrorCounterResetAt(const QDateTime &at);
    QString eventCountersText() const { return m_eventCountersText; }
    QString errorCountText() const { return m_errorCountText; }

signals:
    // After every system tick, whatever its steps did: the hub's event loop is alive.
    void systemTicked();
    // Once a day each: the servers' notification event counters, then the
    // error event counter, start again from 0.
    void notifyCountersDue();
    void errorCounterDue();
    void eventCountersTextChanged(const QString &text);
    void errorCountTextChanged(const QString &text);

private:
    const Clock &m_clock;
    ErrorSink &m_errors;
    HubTicks m_ticks;
    QTimer m_system;
    QTimer m_logs;
    QTimer m_rules;
    // Long in the past, so the first system tick finds both resets due.
    QDateTime m_notifyCountersResetAt = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QDateTime m_errorCounterResetAt = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QString m_eventCountersText;
    QString m_errorCountText;
};
