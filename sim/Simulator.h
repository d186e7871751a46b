#pragma once

#include "sim/CallPlanner.h"
#include "sim/ForwardJudge.h"
#include "sim/RunLedger.h"
#include "sim/SimSchedule.h"
#include "sim/SimOptions.h"
#include "sim/SwitchWatch.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

class SimServer;
class SimClient;

// One bounded run: waits for the hub to connect, makes calls for the given
// duration, waits until every forward is due, then judges and reports.
class Simulator final : public QObject
{
    Q_OBJECT
public:
    explicit Simulator(const SimOptions &options, QObject *parent = nullptr);
    ~Simulator() override;

    // Opens the listening ports and starts the clients; false with a reason when a port is taken.
    bool start(QString *error);
    const RunLedger &ledger() const { return m_ledger; }
    const QJsonObject &summary() const { return m_summary; }
    QString runId() const { return m_runId; }

signals:
    void progress(const QString &line);
    // exitCode 0 when every check passed, 1 otherwise.
    void finished(int exitCode);

private:
    void waitForHub();
    void beginCalls();
    void callTick();
    void makeCall(int call);
    void sendRecord(int record);
    void randomDrop();
    void scheduledEvent(const ScheduledEvent &event);
    void dropServer(int server);
    void dropClient(int client);
    void report();
    void finish();
    qint64 nowMs() const { return m_clock.elapsed(); }

    SimOptions m_options;
    QElapsedTimer m_clock;
    QString m_runId;
    quint32 m_seed;
    CallPlanner m_planner;
    QRandomGenerator m_random;
    RunLedger m_ledger;
    SwitchWatch m_switch;
    QList<SimServer *> m_servers;
    QList<SimClient *> m_clients;
    QList<double> m_ackRoundTrips;
    QTimer m_waitTimer;
    QTimer m_callTimer;
    QTimer m_dropTimer;
    QTimer m_progressTimer;
    qint64 m_callsStartMs = -1;
    qint64 m_callsEndMs = -1;
    qint64 m_waitStartMs = 0;
    int m_calls = 0;
    int m_drops = 0;
    int m_burstCalls = 0; // calls made by bursts, on top of the steady ones
    QList<ScheduledEvent> m_schedule;
    QJsonObject m_summary;
    bool m_finished = false;
};
