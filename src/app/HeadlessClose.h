#pragma once

#include <QObject>
#include <QTimer>

class Clock;
class Hub;
class OperatorInterface;

// Close requests of a headless run (SIGTERM, SIGINT). Nobody can press "Try
// again" there, so a close refused because e-mail waits stays pending: it goes
// through once nothing is queued or held back, and after MaxWaitSeconds, or at
// a second request, the hub closes as "Exit Ignore Email" does.
class HeadlessClose final : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxWaitSeconds = 120;
    static constexpr int CheckMilliseconds = 100;

    HeadlessClose(Hub &hub, const Clock &clock, OperatorInterface &operatorInterface, QObject *parent = nullptr);

    // One termination request.
    void requestClose();
    // Looks whether a pending close may go now; run on a short timer.
    void check();

    bool pending() const { return m_pending; }

private:
    void closeIgnoringEmail(const QString &why);

    Hub &m_hub;
    const Clock &m_clock;
    OperatorInterface &m_operator;
    QTimer m_timer;
    bool m_pending = false;
    qint64 m_deadline = 0;
};
