/*
 * Drives the hub's periodic work from three repeating timers and keeps the due times of two daily
 * counter resets. Each tick runs its hook with the error sink and its own error number. The reset
 * methods do nothing until their time has passed, so they can be called often; they then announce
 * the reset, set the next one and publish its text.
 */
#include "app/SystemTimers.h"

#include "base/Clock.h"
#include "base/DateText.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"

#include <utility>

SystemTimers::SystemTimers(const Clock &clock, ErrorSink &errors, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_errors(errors)
{
    m_system.setInterval(1000);
    m_logs.setInterval(500);
    m_rules.setInterval(100);
    connect(&m_system, &QTimer::timeout, this, &SystemTimers::systemTick);
    connect(&m_logs, &QTimer::timeout, this, &SystemTimers::logTick);
    connect(&m_rules, &QTimer::timeout, this, &SystemTimers::rulesTick);
}

void SystemTimers::start()
{
    m_system.start();
    m_logs.start();
    m_rules.start();
}

void SystemTimers::stop()
{
    m_system.stop();
    m_logs.stop();
    m_rules.stop();
}

void SystemTimers::systemTick()
{
    // The hook runs before the signal, so listeners to systemTicked hear of a tick once its work
    // has returned.
    m_ticks.system.run(m_errors, ErrorNumber::SystemTick);
    emit systemTicked();
}

void SystemTimers::logTick()
{
    m_ticks.log.run(m_errors, ErrorNumber::LogTick);
}

void SystemTimers::rulesTick()
{
    m_ticks.rules.run(m_errors, ErrorNumber::RulePass);
}

// Time and text are set together here, so a caller that moves the reset also updates what is
// displayed.
void SystemTimers::setErrorCounterResetAt(const QDateTime &at)
{
    m_errorCounterResetAt = at;
    m_errorCountText = QStringLiteral("Error Event Counter next reset at ") + DateText::dateTime(at);
    emit errorCountTextChanged(m_errorCountText);
}

void SystemTimers::resetNotifyCounters()
{
    const QDateTime now = m_clock.now();
    // Strictly later: with a reset due at 10:00:00, a call at exactly that time does nothing. One
    // at 10:00:01 resets and sets the next for 86400 seconds after itself, not after the old due
    // time.
    if (!(m_notifyCountersResetAt < now))
        return;
    emit notifyCountersDue();
    m_notifyCountersResetAt = now.addSecs(24 * 3600);
    m_eventCountersText = QStringLiteral("Notification Event Counters next reset at ")
                          + DateText::dateTime(m_notifyCountersResetAt);
    emit eventCountersTextChanged(m_eventCountersText);
}

void SystemTimers::resetErrorCounter()
{
    const QDateTime now = m_clock.now();
    if (!(m_errorCounterResetAt < now))
        return;
    // Directly connected slots run before the new time is set and still see the old one.
    emit errorCounterDue();
    setErrorCounterResetAt(now.addSecs(24 * 3600));
}
