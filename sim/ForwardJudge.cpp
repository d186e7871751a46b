/*
 * Checks a run by comparing what each client received with what the recorded times allow. judge()
 * asks rangeOf() for a low and a high count per copy, adds them up per record, and raises a
 * finding when a client's arrivals fall outside the sum. A copy adds to low if the client was
 * connected for its whole window, but to high regardless, so doubt widens the range instead of
 * causing a finding.
 */
#include "sim/ForwardJudge.h"

#include <algorithm>

QString Finding::describe() const
{
    const QString who = QStringLiteral("client %1").arg(client + 1);
    if (recordId.isEmpty())
        return QStringLiteral("%1: forwarded and should not have been: packet that is no record of this run: %2")
            .arg(who, text.left(120));
    if (kind == Kind::Missing)
        return QStringLiteral("%1: should have been forwarded and was not: %2 (expected at least %3, received %4)")
            .arg(who, recordId)
            .arg(low)
            .arg(received);
    if (high == 0)
        return QStringLiteral("%1: forwarded and should not have been: %2 (received %3)").arg(who, recordId).arg(received);
    return QStringLiteral("%1: forwarded more often than it may be: %2 (at most %3, received %4)")
        .arg(who, recordId)
        .arg(high)
        .arg(received);
}

ForwardJudge::ForwardJudge(QList<int> noPair1, int noPair2)
    : m_noPair1(std::move(noPair1))
    , m_noPair2(noPair2)
{
    // Keeps the list non-empty, which noPair1Of() needs for its upper bound of size - 1.
    if (m_noPair1.isEmpty())
        m_noPair1.append(0);
}

int ForwardJudge::noPair1Of(int server) const
{
    return m_noPair1.at(std::clamp<qsizetype>(server, 0, m_noPair1.size() - 1));
}

ForwardRange ForwardJudge::rangeOf(const RunLedger &ledger, int index, int copyIndex) const
{
    const RecordFact &fact = ledger.record(index);
    const CopyFact &copy = fact.copies.at(copyIndex);
    const qint64 noPair1 = qint64(noPair1Of(fact.record.server)) * 1000;
    const qint64 noPair2 = qint64(m_noPair2) * 1000;
    ForwardRange range;
    range.fromMs = copy.sendMs + noPair1;
    // With a send at 1000, an acknowledgement at 1010 and a NoPair1 of 5 s, the window runs from
    // 6000 to 7310. Without an acknowledgement it has no end.
    range.toMs = copy.acked() ? copy.ackMs + noPair1 + StageSlackMs : ConnectionSpan::Open;
    // These copies keep the default [0,0], so an arrival counts against them.
    if (fact.record.source != QLatin1Char('C') || !fact.record.paired || !copy.written() || copy.rejected)
        return range;
    range.high = 1;
    // Without its acknowledgement the hub may never have taken the copy in.
    if (!copy.acked())
        return range;

    const QString jobRef = SimRecord::jobRef(fact.record.runId, fact.record.call);
    bool rWaits = false;
    bool rMaybe = false;
    // The job includes this C itself, so its own copies go through the NoPair2 test too. toMs is
    // finite from here on, because a copy without an acknowledgement has already returned, so
    // adding a margin does not overflow.
    for (const int other : ledger.job(jobRef)) {
        const RecordFact &partner = ledger.record(other);
        for (const CopyFact &sent : partner.copies) {
            if (!sent.written() || sent.rejected)
                continue;
            // A packet of the job whose NoPair2 could run out before this stage may
            // have removed the job, or the C with it: too close to call.
            if (sent.sendMs <= range.toMs && sent.sendMs + noPair2 <= range.toMs + LateMarginMs)
                return range;
            if (partner.record.source != QLatin1Char('R'))
                continue;
            // For a window of 6000 to 7310, an R acknowledged before 5750 waits, one written after
            // 7810 is too late to matter, and one in between leaves the outcome open.
            if (sent.acked() && sent.ackMs < range.fromMs - WaitMarginMs)
                rWaits = true;
            else if (sent.sendMs <= range.toMs + LateMarginMs)
                rMaybe = true;
        }
    }
    // One R that surely waited settles the matter, even if another copy is uncertain.
    if (rWaits)
        range.high = 0;
    else if (!rMaybe)
        range.low = 1;
    return range;
}

Judgement ForwardJudge::judge(const RunLedger &ledger) const
{
    Judgement result;
    const QList<ClientFact> &clients = ledger.clients();
    for (int index = 0; index < ledger.records().size(); ++index) {
        const RecordFact &fact = ledger.record(index);
        QList<ForwardRange> ranges;
        HubForwards hub{fact.record.id, 0, 0};
        for (int copy = 0; copy < fact.copies.size(); ++copy) {
            ranges.append(rangeOf(ledger, index, copy));
            hub.low += ranges.constLast().low;
            hub.high += ranges.constLast().high;
        }
        if (fact.record.source == QLatin1Char('C') && !fact.copies.isEmpty())
            result.hubForwards.append(hub);
        for (int client = 0; client < clients.size(); ++client) {
            const ClientFact &seen = clients.at(client);
            int low = 0;
            int high = 0;
            qint64 earliest = ConnectionSpan::Open;
            for (const ForwardRange &range : ranges) {
                high += range.high;
                // Open is the largest qint64, so adding the margin would overflow; left as it is,
                // it demands a connection that has not ended.
                const qint64 until = range.toMs == ConnectionSpan::Open ? range.toMs : range.toMs + ConnectMarginMs;
                const bool covered = seen.connectedThroughout(range.fromMs - ConnectMarginMs, until);
                if (range.low > 0 && covered) {
                    low += range.low;
                    ++result.certainForwards;
                    earliest = std::min(earliest, range.fromMs);
                } else if (range.high == 0) {
                    ++result.certainAbsent;
                } else {
                    // Also reached by a certain forward whose window the client's connection did
                    // not cover: it has added to high but not to low.
                    ++result.notJudged;
                }
            }
            // Arrivals are not tied to a copy, so their number is compared with the sums: copies
            // of [1,1] and [0,1] allow one or two.
            const QList<qint64> arrivals = seen.received.value(fact.record.id);
            const int received = int(arrivals.size());
            if (received < low)
                result.findings.append({Finding::Kind::Missing, client, fact.record.id, {}, low, high, received});
            else if (received > high)
                result.findings.append({Finding::Kind::Unexpected, client, fact.record.id, {}, low, high, received});
            // Each arrival, a duplicate's included, is measured from the earliest certain window.
            if (earliest != ConnectionSpan::Open)
                for (const qint64 arrival : arrivals)
                    result.forwardLatencyMs.append(double(arrival - earliest));
        }
    }
    for (int client = 0; client < clients.size(); ++client)
        for (const QString &text : clients.at(client).unknown)
            result.findings.append({Finding::Kind::Unexpected, client, {}, text, 0, 0, 1});
    return result;
}
