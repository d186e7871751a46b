#pragma once

#include "sim/SimRecord.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>

// What happened during a run, as the simulator saw it. Times are milliseconds
// on the simulator's own monotonic clock; -1 means "did not happen".
struct CopyFact final
{
    qint64 sendMs = -1; // written to the hub's connection
    qint64 ackMs = -1;  // its acknowledgement came back
    bool rejected = false;
    bool written() const { return sendMs >= 0; }
    bool acked() const { return ackMs >= 0; }
};

struct RecordFact final
{
    SimRecord record;
    QString text;
    bool dropped = false;  // the simulator lost it on purpose
    bool lateR = false;    // an R sent after its C's NoPair1 on purpose
    int plannedCopies = 1; // 2 for a duplicate
    int unsentCopies = 0;  // the link had no connection when it was due
    QList<CopyFact> copies;
};

struct ConnectionSpan final
{
    static constexpr qint64 Open = std::numeric_limits<qint64>::max();
    qint64 fromMs = 0;
    qint64 toMs = Open;
};

struct ClientFact final
{
    QList<ConnectionSpan> connections;
    QHash<QString, QList<qint64>> received; // record id -> arrival times
    QStringList unknown;                    // packets that are no record of this run
    qint64 packets = 0;
    qint64 heartbeats = 0;
    qint64 acksSent = 0;

    // True when one connection covered the whole span.
    bool connectedThroughout(qint64 fromMs, qint64 toMs) const;
    bool isConnected() const { return !connections.isEmpty() && connections.constLast().toMs == ConnectionSpan::Open; }
    void opened(qint64 ms);
    void closed(qint64 ms);
};

class RunLedger final
{
public:
    int addRecord(const RecordFact &fact);
    RecordFact &record(int index) { return m_records[index]; }
    const RecordFact &record(int index) const { return m_records.at(index); }
    const QList<RecordFact> &records() const { return m_records; }
    int indexOf(const QString &id) const { return m_byId.value(id, -1); }
    QList<int> job(const QString &jobRef) const { return m_byJob.value(jobRef); }

    QList<ClientFact> &clients() { return m_clients; }
    const QList<ClientFact> &clients() const { return m_clients; }
    void setClientCount(int count) { m_clients.resize(count); }

    // A packet that reached client c at the given time.
    void packetArrived(int client, const QString &text, qint64 ms);

private:
    QList<RecordFact> m_records;
    QHash<QString, int> m_byId;
    QHash<QString, QList<int>> m_byJob;
    QList<ClientFact> m_clients;
};
