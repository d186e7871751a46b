/*
 * Acknowledgements are collected in the order they are reported, and report() compares each
 * neighbouring pair: another hub address is a switch, a long pause under the same address is a
 * gap. It joins them with the clients' arrivals from the ledger to time the forwards around a
 * switch, to find records that were acknowledged and due but never received, and to cut out a
 * smaller ledger of the calls to be judged. failures() and text() work only from the JSON that
 * report() returns, so its key names must stay the same in all three.
 */
#include "sim/SwitchWatch.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

// Only the id lists are cut to this length; the counts beside them in the JSON come from the full
// lists.
constexpr int IdsShown = 20;

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 3);
}

// A key that is missing, or holds no whole number, reads as 0 and cannot be told from a real zero.
qint64 number(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toInteger();
}

QJsonArray firstIds(const QStringList &ids)
{
    QJsonArray result;
    for (qsizetype i = 0; i < ids.size() && i < IdsShown; ++i)
        result.append(ids.at(i));
    return result;
}

}

void SwitchWatch::acknowledged(const QHostAddress &hub, qint64 ms, int record)
{
    // The address is kept as text, and report() compares hubs by that text. Nothing sorts the list
    // later, so calls have to come in order of time.
    m_acks.append({ms, hub.toString(), record});
}

QJsonObject SwitchWatch::report(const RunLedger &ledger, const ForwardJudge &judge, RunLedger *afterGap) const
{
    QStringList hubs;
    QHash<int, QString> ackedBy; // record -> the hub that acknowledged it first
    for (const Ack &ack : m_acks) {
        if (!hubs.contains(ack.hub))
            hubs.append(ack.hub);
        // The first acknowledgement decides: a record taken by one hub and acknowledged again by
        // the next stays with the first.
        if (!ackedBy.contains(ack.record))
            ackedBy.insert(ack.record, ack.hub);
    }
    // Every arrival at any client, with the record it was.
    struct Arrival
    {
        qint64 ms;
        int record;
    };
    QList<Arrival> arrivals;
    for (const ClientFact &client : ledger.clients())
        for (auto it = client.received.cbegin(); it != client.received.cend(); ++it)
            for (const qint64 ms : it.value())
                arrivals.append({ms, ledger.indexOf(it.key())});
    // The searches below take the first or the last match as the earliest or the latest arrival,
    // which holds only in sorted order.
    std::sort(arrivals.begin(), arrivals.end(), [](const Arrival &a, const Arrival &b) { return a.ms < b.ms; });

    QJsonArray switches;
    QJsonArray gaps;
    qint64 lastSwitchMs = -1;
    // With fewer than two acknowledgements there is no pair, and lastSwitchMs stays -1.
    for (qsizetype i = 1; i < m_acks.size(); ++i) {
        const Ack &before = m_acks.at(i - 1);
        const Ack &after = m_acks.at(i);
        if (after.hub == before.hub) {
            // The limit itself is no gap: 1000 ms apart passes, 1001 ms is listed.
            if (after.ms - before.ms > GapMs)
                gaps.append(QJsonObject{{QStringLiteral("hub"), after.hub},
                                        {QStringLiteral("fromMs"), before.ms},
                                        {QStringLiteral("toMs"), after.ms}});
            continue;
        }
        // Each switch overwrites the one before, so after the loop this is the last switch of the
        // run.
        lastSwitchMs = after.ms;
        // The dispatch side's view: the first forward of a record the new hub
        // took, and the last one of a record the old hub took before it.
        qint64 firstForward = -1;
        for (const Arrival &arrival : std::as_const(arrivals))
            if (arrival.ms >= after.ms && ackedBy.value(arrival.record) == after.hub) {
                firstForward = arrival.ms;
                break;
            }
        qint64 lastForward = -1;
        // There is no break here, so the latest match wins. When the new hub forwarded nothing,
        // the whole run is searched.
        for (const Arrival &arrival : std::as_const(arrivals))
            if ((firstForward < 0 || arrival.ms < firstForward) && ackedBy.value(arrival.record) == before.hub)
                lastForward = arrival.ms;
        // Example: the old hub's last acknowledgement is at 5000 and its last forward at 5100, the
        // new hub's first acknowledgement at 7200 and its first forward at 7350. That gives
        // ackGapMs 2200, firstForwardAfterMs 2350 and forwardGapMs 2250. A -1 means that no such
        // arrival was found.
        switches.append(QJsonObject{
            {QStringLiteral("from"), before.hub},
            {QStringLiteral("to"), after.hub},
            {QStringLiteral("lastAckMs"), before.ms},
            {QStringLiteral("firstAckMs"), after.ms},
            {QStringLiteral("ackGapMs"), after.ms - before.ms},
            {QStringLiteral("firstForwardAfterMs"), firstForward < 0 ? -1 : firstForward - before.ms},
            {QStringLiteral("forwardGapMs"), firstForward < 0 || lastForward < 0 ? -1 : firstForward - lastForward}});
    }

    // Records a hub before the last one acknowledged that the rules forward
    // for certain, and that no client received.
    const QString lastHub = hubs.isEmpty() ? QString() : m_acks.constLast().hub;
    QStringList lost;
    qint64 dueFromEarlier = 0;
    QStringList twice;
    for (int index = 0; index < ledger.records().size(); ++index) {
        const RecordFact &fact = ledger.record(index);
        int received = 0;
        for (const ClientFact &client : ledger.clients()) {
            // A client that never got the record gives an empty list, so 0. With two copies
            // written, two arrivals at one client are in order and a third adds the id. Each
            // client is counted by itself, so an id can be listed once per client.
            const qsizetype count = client.received.value(fact.record.id).size();
            received += int(count);
            if (count > fact.copies.size())
                twice.append(fact.record.id);
        }
        // The duplicate test above covers all records; from here on only those first acknowledged
        // by an earlier hub count. With a single hub none are left.
        if (!ackedBy.contains(index) || ackedBy.value(index) == lastHub)
            continue;
        bool due = false;
        // One copy whose lower bound is above zero is enough to make the record due.
        for (int copy = 0; copy < fact.copies.size(); ++copy)
            due = due || judge.rangeOf(ledger, index, copy).low > 0;
        if (!due)
            continue;
        ++dueFromEarlier;
        if (received == 0)
            lost.append(fact.record.id);
    }

    // The calls written wholly after the last switch, or taken by the hub of
    // the last switch.
    QSet<QString> kept;
    int calls = 0;
    for (int index = 0; index < ledger.records().size(); ++index) {
        const RecordFact &fact = ledger.record(index);
        const QString job = SimRecord::jobRef(fact.record.runId, fact.record.call);
        if (ledger.job(job).constFirst() != index)
            continue; // one look per call, at its first record
        ++calls;
        // One copy that was both sent and acknowledged before the switch rules out the whole call.
        // With the switch at 7200, a copy sent at 7000 and acknowledged at 7300 passes; one sent
        // at 6900 and acknowledged at 7100 does not. A call without copies is kept out by written.
        bool after = true;
        bool written = false;
        for (const int other : ledger.job(job))
            for (const CopyFact &copy : ledger.record(other).copies) {
                written = true;
                // Acknowledged after the switch: by the hub that holds it now.
                after = after && (copy.sendMs >= lastSwitchMs || copy.ackMs >= lastSwitchMs);
            }
        if (after && written)
            kept.insert(job);
    }
    *afterGap = RunLedger();
    QSet<QString> keptIds;
    for (const RecordFact &fact : ledger.records())
        if (kept.contains(SimRecord::jobRef(fact.record.runId, fact.record.call))) {
            afterGap->addRecord(fact);
            keptIds.insert(fact.record.id);
        }
    // The count is set first because the loop assigns the clients by index.
    afterGap->setClientCount(int(ledger.clients().size()));
    for (int c = 0; c < ledger.clients().size(); ++c) {
        // A copy is filtered, so the ledger passed in keeps all its arrivals.
        ClientFact client = ledger.clients().at(c);
        // erase() returns the next position, which is why the loop header has no step of its own.
        for (auto it = client.received.begin(); it != client.received.end();)
            it = keptIds.contains(it.key()) ? std::next(it) : client.received.erase(it);
        afterGap->clients()[c] = client;
    }

    return QJsonObject{{QStringLiteral("hubs"), QJsonArray::fromStringList(hubs)},
                       {QStringLiteral("switches"), switches},
                       {QStringLiteral("gapsOfOneHub"), gaps},
                       {QStringLiteral("callsJudgedAfterSwitch"), qint64(kept.size())},
                       {QStringLiteral("calls"), calls},
                       {QStringLiteral("dueFromEarlierHubs"), dueFromEarlier},
                       {QStringLiteral("ackedNeverForwarded"), qint64(lost.size())},
                       {QStringLiteral("ackedNeverForwardedIds"), firstIds(lost)},
                       {QStringLiteral("forwardsTwice"), qint64(twice.size())},
                       {QStringLiteral("forwardsTwiceIds"), firstIds(twice)}};
}

// An empty list means nothing failed. Losses, gaps and switches are figures for the reader and do
// not fail a run here.
QStringList SwitchWatch::failures(const QJsonObject &report)
{
    QStringList result;
    if (number(report, "forwardsTwice") > 0)
        result.append(QStringLiteral("%1 records reached a client more often than they were written")
                          .arg(number(report, "forwardsTwice")));
    return result;
}

QStringList SwitchWatch::text(const QJsonObject &report)
{
    QStringList lines;
    const QJsonArray switches = report.value(QStringLiteral("switches")).toArray();
    lines << QStringLiteral("Switches between hubs: %1 (hubs %2)")
                 .arg(switches.size())
                 .arg(report.value(QStringLiteral("hubs")).toVariant().toStringList().join(QStringLiteral(", ")));
    for (const QJsonValue &value : switches) {
        const QJsonObject one = value.toObject();
        const qint64 firstForward = number(one, "firstForwardAfterMs");
        // arg() with several texts fills all places in one pass, so %1 and %2 can stand twice and
        // an inserted text is never taken for a place itself.
        lines << QStringLiteral("  %1 -> %2: acknowledgement gap %3 s; first forward by %2 %4 s after the last "
                                "acknowledgement by %1 (forward gap %5 s)")
                     .arg(one.value(QStringLiteral("from")).toString(), one.value(QStringLiteral("to")).toString(),
                          seconds(number(one, "ackGapMs")),
                          firstForward < 0 ? QStringLiteral("none") : seconds(firstForward),
                          number(one, "forwardGapMs") < 0 ? QStringLiteral("-") : seconds(number(one, "forwardGapMs")));
    }
    lines << QStringLiteral("Gaps of over %1 s without a switch: %2")
                 .arg(double(GapMs) / 1000.0)
                 .arg(report.value(QStringLiteral("gapsOfOneHub")).toArray().size());
    lines << QStringLiteral("Acknowledged by an earlier hub, due and never forwarded: %1 of %2; forwards arriving "
                            "twice: %3; calls judged after the switch: %4 of %5")
                 .arg(number(report, "ackedNeverForwarded"))
                 .arg(number(report, "dueFromEarlierHubs"))
                 .arg(number(report, "forwardsTwice"))
                 .arg(number(report, "callsJudgedAfterSwitch"))
                 .arg(number(report, "calls"));
    return lines;
}
