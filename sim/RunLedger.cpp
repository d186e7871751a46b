/*
 * Keeps the facts of a run and finds records by id or job through positions in m_records, which
 * stay valid because records are appended and not removed. Arriving packets are filed per client,
 * under a known record or as unknown.
 */
#include "sim/RunLedger.h"

bool ClientFact::connectedThroughout(qint64 fromMs, qint64 toMs) const
{
    for (const ConnectionSpan &span : connections)
        if (span.fromMs <= fromMs && span.toMs >= toMs)
            return true;
    return false;
}

void ClientFact::opened(qint64 ms)
{
    if (!isConnected())
        connections.append({ms, ConnectionSpan::Open});
}

void ClientFact::closed(qint64 ms)
{
    if (isConnected())
        connections.last().toMs = ms;
}

int RunLedger::addRecord(const RecordFact &fact)
{
    const int index = int(m_records.size());
    m_records.append(fact);
    m_byId.insert(fact.record.id, index);
    m_byJob[SimRecord::jobRef(fact.record.runId, fact.record.call)].append(index);
    return index;
}

void RunLedger::packetArrived(int client, const QString &text, qint64 ms)
{
    ClientFact &fact = m_clients[client];
    ++fact.packets;
    SimRecord record;
    // A known id is not enough: the text must match exactly, so an altered packet counts as
    // unknown.
    if (SimRecord::parse(text, &record) && m_byId.contains(record.id) && m_records.at(m_byId.value(record.id)).text == text)
        fact.received[record.id].append(ms);
    else
        fact.unknown.append(text);
}
