#include "app/SystemTimers.h"

#include "app/Clock.h"
#include "app/DateText.h"
#include "app/Hub.h"

#include <exception>

SystemTimers::SystemTimers(Hub &hub, QObject *parent)
    : QObject(parent)
    , m_hub(hub)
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

// Catches whatever fails inside a tick: the tick's error event, and the rest
// of the tick is skipped.
template <typename Body> void SystemTimers::guarded(int errorNumber, Body body)
{
    try {
        body();
    } catch (const std::exception &failure) {
        m_hub.errors().createError(QString(), errorNumber, QString::fromStdString(failure.what()));
    }
}

void SystemTimers::systemTick()
{
    guarded(SystemTickError, [this] {
        if (systemTickStep)
            systemTickStep();
        m_hub.gridEditing().checkEditPeriods();
        m_hub.logs().checkLogBackup();
        m_hub.sqlStore().restartSQL();
        resetNotifyCounters();
        resetErrorCounter();
    });
}

void SystemTimers::logTick()
{
    guarded(LogTickError, [this] { m_hub.logs().showLogLine(); });
}

void SystemTimers::rulesTick()
{
    guarded(RulesTickError, [] {});
}

void SystemTimers::resetNotifyCounters()
{
    const QDateTime now = m_hub.clock().now();
    if (!(m_notifyCountersResetAt < now))
        return;
    m_notifyCountersResetAt = now.addSecs(24 * 3600);
    m_eventCountersText = QStringLiteral("Notification Event Counters next reset at ")
                          + DateText::dateTime(m_notifyCountersResetAt);
    emit eventCountersTextChanged(m_eventCountersText);
}

void SystemTimers::resetErrorCounter()
{
    const QDateTime now = m_hub.clock().now();
    if (!(m_errorCounterResetAt < now))
        return;
    m_errorCounterResetAt = now.addSecs(24 * 3600);
    m_hub.errors().errorEventCount = 0;
    m_errorCountText = QStringLiteral("Error Event Counter next reset at ") + DateText::dateTime(m_errorCounterResetAt);
    emit errorCountTextChanged(m_errorCountText);
}
