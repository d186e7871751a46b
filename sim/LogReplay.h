#pragma once

#include "sim/LogReplayReader.h"
#include "sim/ReplayComparison.h"
#include "sim/ReplayOptions.h"
#include "sim/ReplayWorkdir.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTimer>

class SimServer;
class SimClient;

// A replay of a site's log: starts a hub in the working directory made for
// it, plays each site's records from one simulated server per site, in their
// logged order and at their logged second (spread evenly within it), takes
// the forwards at one simulated client per output of the log, and when the
// last forward is due compares them with the log's.
class LogReplay final : public QObject
{
    Q_OBJECT
public:
    explicit LogReplay(const ReplayOptions &options, QObject *parent = nullptr);
    ~LogReplay() override;

    // Reads the log and the working directory, starts the hub and the links;
    // false with a reason when the replay cannot run.
    bool start(QString *error);
    const QJsonObject &summary() const { return m_summary; }

signals:
    void progress(const QString &line);
    // 0 when the forwards are alike, 1 when they differ, 2 when the replay could not run.
    void finished(int exitCode);

private:
    struct Planned
    {
        int arrival; // into m_log.arrivals
        int server; // into m_servers
        qint64 dueMs; // after m_startMs
        qint64 secondMs; // start of its logged second, after m_startMs
    };
    bool plan(QString *error);
    bool startHub(QString *error);
    void waitForLinks();
    void begin();
    void pump();
    void finish();
    void fail(const QString &reason);
    void stopHub();
    qint64 logSecondAt(qint64 elapsedMs) const;

    ReplayOptions m_options;
    ReplayLog m_log;
    ReplaySite m_site;
    QElapsedTimer m_clock;
    qint64 m_from = 0;
    qint64 m_to = 0;
    qint64 m_firstSecond = 0; // the logged second replayed first
    qint64 m_startMs = 0; // when that second begins, on m_clock
    QList<Planned> m_planned;
    int m_next = 0;
    QList<LoggedForward> m_expected;
    int m_notCompared = 0;
    QStringList m_sites;
    QStringList m_outputs;
    QList<SimServer *> m_servers;
    QList<SimClient *> m_clients;
    QList<ReplayedForward> m_replayed;
    QList<double> m_offsetsMs; // acknowledgement after the start of the logged second
    int m_sent = 0;
    int m_unsent = 0;
    int m_acked = 0;
    int m_rejected = 0;
    int m_maxNoPair1 = 0;
    QProcess m_hub;
    QTimer m_waitTimer;
    QTimer m_pumpTimer;
    QTimer m_progressTimer;
    qint64 m_waitStartMs = 0;
    bool m_finished = false;
    QJsonObject m_summary;
};
