#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>

class Hub;

// The three timers of the main window and what each tick does, in order.
// A failing tick raises its error event and abandons the rest of that tick.
class SystemTimers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString eventCountersText READ eventCountersText NOTIFY eventCountersTextChanged)
    Q_PROPERTY(QString errorCountText READ errorCountText NOTIFY errorCountTextChanged)

public:
    static constexpr int LogTickError = 900;
    static constexpr int RulesTickError = 901;
    static constexpr int SystemTickError = 902;

    explicit SystemTimers(Hub &hub, QObject *parent = nullptr);

    void start();
    void stop();

    void systemTick();
    void logTick();
    void rulesTick();

    QDateTime notifyCountersResetAt() const { return m_notifyCountersResetAt; }
    QDateTime errorCounterResetAt() const { return m_errorCounterResetAt; }
    // The re-read moves the error counter reset when EC_NoEvents changes.
    void setErrorCounterResetAt(const QDateTime &at) { m_errorCounterResetAt = at; }
    QString eventCountersText() const { return m_eventCountersText; }
    QString errorCountText() const { return m_errorCountText; }

    // A step of a tick, replaceable by tests to reach the failure path.
    std::function<void()> systemTickStep;

signals:
    void eventCountersTextChanged(const QString &text);
    void errorCountTextChanged(const QString &text);

private:
    template <typename Body> void guarded(int errorNumber, Body body);
    void resetNotifyCounters();
    void resetErrorCounter();

    Hub &m_hub;
    QTimer m_system;
    QTimer m_logs;
    QTimer m_rules;
    // Long in the past, so the first system tick finds both resets due.
    QDateTime m_notifyCountersResetAt = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QDateTime m_errorCounterResetAt = QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QString m_eventCountersText;
    QString m_errorCountText;
};
