/*
 * Turns the facts of a finished run into one JSON object, and that object into the printed report.
 * Building first totals the ledger's records and copies, then adds the servers, clients and
 * findings, and last derives the failed checks, whose emptiness decides whether the run passed.
 * The text reads nothing but the JSON, so each key is a contract between the two halves: a key
 * renamed on one side shows up as a zero or an empty string, not as an error. A caller may add to
 * the object between the two steps, as the switch report does.
 */
#include "sim/SimSummary.h"

#include "sim/LatencyStats.h"
#include "sim/SwitchWatch.h"

#include <QJsonArray>
#include <QSet>

namespace {

// Limits the printed text only; the JSON carries every finding.
constexpr int FindingsShown = 50;

QJsonObject statsJson(const QList<double> &values)
{
    // The count is stored as a double, and statsText() can still read it with toInteger() because
    // it is a whole number.
    const LatencyStats stats = LatencyStats::of(values);
    return QJsonObject{{QStringLiteral("count"), double(stats.count)},
                       {QStringLiteral("p50"), stats.p50},
                       {QStringLiteral("p99"), stats.p99},
                       {QStringLiteral("max"), stats.max}};
}

QString statsText(const QJsonObject &stats)
{
    // Without samples the percentiles mean nothing, so they are not printed as if 0 ms had been
    // measured.
    if (stats.value(QStringLiteral("count")).toDouble() == 0)
        return QStringLiteral("none measured");
    return QStringLiteral("p50 %1 ms, p99 %2 ms, max %3 ms (%4 measured)")
        .arg(stats.value(QStringLiteral("p50")).toDouble(), 0, 'f', 3)
        .arg(stats.value(QStringLiteral("p99")).toDouble(), 0, 'f', 3)
        .arg(stats.value(QStringLiteral("max")).toDouble(), 0, 'f', 3)
        .arg(stats.value(QStringLiteral("count")).toInteger());
}

qint64 number(const QJsonObject &object, const char *key)
{
    // A missing key gives 0, so a misspelt one prints a plausible zero.
    return object.value(QLatin1String(key)).toInteger();
}

}

QJsonObject SimSummary::build(const Input &input, const RunLedger &ledger, const Judgement &judgement)
{
    // The first four counters and unsent come from the record facts; written, acked and rejected
    // count copies. A record sent twice therefore adds 1 to planned but 2 to written.
    qint64 planned = 0, lost = 0, duplicates = 0, lateR = 0, written = 0, unsent = 0, acked = 0, rejected = 0;
    for (const RecordFact &fact : ledger.records()) {
        ++planned;
        lost += fact.dropped ? 1 : 0;
        // A record lost on purpose is never sent, so it counts as lost and not also as duplicated
        // or late, whatever was planned for it.
        duplicates += fact.plannedCopies > 1 && !fact.dropped ? 1 : 0;
        lateR += fact.lateR && !fact.dropped ? 1 : 0;
        // Copies that found no connection are not in fact.copies; they appear only in this count
        // and are not part of written.
        unsent += fact.unsentCopies;
        for (const CopyFact &copy : fact.copies) {
            ++written;
            acked += copy.acked() ? 1 : 0;
            rejected += copy.rejected ? 1 : 0;
        }
    }
    // A copy gets at most one reply, so acknowledged and rejected do not overlap and the rest is
    // unanswered: 10 written, 7 acknowledged and 1 rejected leave 2. Unanswered copies are
    // reported but fail no check, since a dropped link leaves some behind.
    QJsonObject records{{QStringLiteral("planned"), planned},
                        {QStringLiteral("lostOnPurpose"), lost},
                        {QStringLiteral("duplicated"), duplicates},
                        {QStringLiteral("lateR"), lateR},
                        {QStringLiteral("written"), written},
                        {QStringLiteral("notSentNoConnection"), unsent},
                        {QStringLiteral("acknowledged"), acked},
                        {QStringLiteral("rejected"), rejected},
                        {QStringLiteral("unanswered"), written - acked - rejected}};

    QJsonArray servers;
    qint64 otherReplies = 0, heartbeatsRejected = 0;
    for (int i = 0; i < input.servers.size(); ++i) {
        // Servers and clients are numbered from 1 in the output but from 0 in the lists.
        const ServerCounts &counts = input.servers.at(i);
        otherReplies += counts.otherReplies;
        heartbeatsRejected += counts.heartbeatsRejected;
        servers.append(QJsonObject{{QStringLiteral("server"), i + 1},
                                   {QStringLiteral("connections"), counts.connections},
                                   {QStringLiteral("heartbeatsSent"), counts.heartbeatsSent},
                                   {QStringLiteral("heartbeatsAcknowledged"), counts.heartbeatsAcked},
                                   {QStringLiteral("heartbeatsRejected"), counts.heartbeatsRejected},
                                   {QStringLiteral("rejects"), counts.rejects},
                                   {QStringLiteral("otherReplies"), counts.otherReplies}});
    }
    // Every reject frame of the run, records and heartbeats, apart from the acknowledgements.
    const qint64 rejects = rejected + heartbeatsRejected;
    QJsonArray clients;
    // The stray bytes come from a separate list matched by position; value(j) gives 0 when that
    // list is shorter than the ledger's.
    for (int j = 0; j < ledger.clients().size(); ++j) {
        const ClientFact &fact = ledger.clients().at(j);
        clients.append(QJsonObject{{QStringLiteral("client"), j + 1},
                                   {QStringLiteral("connections"), qint64(fact.connections.size())},
                                   {QStringLiteral("packets"), fact.packets},
                                   {QStringLiteral("distinctRecords"), qint64(fact.received.size())},
                                   {QStringLiteral("heartbeatsAnswered"), fact.acksSent},
                                   {QStringLiteral("unknownPackets"), qint64(fact.unknown.size())},
                                   {QStringLiteral("strayBytes"), input.clientStrayBytes.value(j)}});
    }
    QJsonArray findings;
    for (const Finding &finding : judgement.findings)
        findings.append(QJsonObject{
            {QStringLiteral("kind"), finding.kind == Finding::Kind::Missing ? QStringLiteral("missing") : QStringLiteral("unexpected")},
            {QStringLiteral("client"), finding.client + 1},
            {QStringLiteral("record"), finding.recordId},
            {QStringLiteral("packet"), finding.text},
            {QStringLiteral("atLeast"), finding.low},
            {QStringLiteral("atMost"), finding.high},
            {QStringLiteral("received"), finding.received},
            {QStringLiteral("text"), finding.describe()}});

    // For checks made from the hub's own log: record id, fewest and most forwards.
    QJsonArray hubForwards;
    // Each entry is a bare array, so its order of id, low, high is what a reader of the JSON
    // depends on.
    for (const HubForwards &forwards : judgement.hubForwards)
        hubForwards.append(QJsonArray{forwards.recordId, forwards.low, forwards.high});

    // Each line added here fails the run. Unknown packets, stray bytes and unsent copies are left
    // out on purpose of this list and show only as figures.
    QJsonArray failed;
    if (!judgement.findings.isEmpty())
        failed.append(QStringLiteral("%1 forwarding findings").arg(judgement.findings.size()));
    if (rejected > 0)
        failed.append(QStringLiteral("the hub rejected %1 records").arg(rejected));
    if (heartbeatsRejected > 0)
        failed.append(QStringLiteral("the hub rejected %1 heartbeats").arg(heartbeatsRejected));
    if (otherReplies > 0)
        failed.append(QStringLiteral("the hub sent %1 replies that are neither acknowledgement nor reject").arg(otherReplies));
    // Catches a run that would otherwise pass because nothing happened. Runs without calls or
    // without servers are exempt, as no acknowledgement can be expected there.
    if (input.calls > 0 && !input.servers.isEmpty() && acked == 0)
        failed.append(QStringLiteral("no record was acknowledged: no call flowed"));

    // "passed" is computed once from the list as it stands now. Whoever appends to "failedChecks"
    // later must set "passed" again, as Simulator::finish() does.
    return QJsonObject{
        {QStringLiteral("run"), input.runId},
        {QStringLiteral("seed"), qint64(input.seed)},
        {QStringLiteral("calls"), input.calls},
        {QStringLiteral("callSeconds"), input.callSeconds},
        {QStringLiteral("randomDrops"), input.randomDrops},
        {QStringLiteral("records"), records},
        {QStringLiteral("rejects"), rejects},
        {QStringLiteral("ackRoundTripMs"), statsJson(input.ackRoundTrips)},
        {QStringLiteral("forwardDelayAfterNoPair1Ms"), statsJson(judgement.forwardLatencyMs)},
        {QStringLiteral("servers"), servers},
        {QStringLiteral("clients"), clients},
        {QStringLiteral("forwarding"),
         QJsonObject{{QStringLiteral("mustArrive"), judgement.certainForwards},
                     {QStringLiteral("mustNotArrive"), judgement.certainAbsent},
                     {QStringLiteral("notJudged"), judgement.notJudged}}},
        {QStringLiteral("findings"), findings},
        {QStringLiteral("hubForwards"), hubForwards},
        {QStringLiteral("failedChecks"), failed},
        {QStringLiteral("passed"), failed.isEmpty()},
    };
}

bool SimSummary::passed(const QJsonObject &summary)
{
    // False when the key is missing, so an empty summary does not count as a pass.
    return summary.value(QStringLiteral("passed")).toBool();
}

QString SimSummary::text(const QJsonObject &summary)
{
    QStringList lines;
    const QJsonObject records = summary.value(QStringLiteral("records")).toObject();
    lines << QStringLiteral("Run %1 (seed %2): %3 calls in %4 s, %5 random drops")
                 .arg(summary.value(QStringLiteral("run")).toString())
                 .arg(number(summary, "seed"))
                 .arg(number(summary, "calls"))
                 .arg(summary.value(QStringLiteral("callSeconds")).toDouble(), 0, 'f', 1)
                 .arg(number(summary, "randomDrops"));
    lines << QStringLiteral("Records: %1 planned, %2 lost on purpose, %3 duplicated, %4 late R; "
                            "%5 written, %6 not sent (no connection)")
                 .arg(number(records, "planned"))
                 .arg(number(records, "lostOnPurpose"))
                 .arg(number(records, "duplicated"))
                 .arg(number(records, "lateR"))
                 .arg(number(records, "written"))
                 .arg(number(records, "notSentNoConnection"));
    lines << QStringLiteral("Acknowledgements: %1 acknowledged, %2 rejected, %3 unanswered")
                 .arg(number(records, "acknowledged"))
                 .arg(number(records, "rejected"))
                 .arg(number(records, "unanswered"));
    // The heartbeat share is not stored at the top level, so it is recovered by subtraction: 5
    // rejects with 3 of them records leave 2 heartbeats.
    lines << QStringLiteral("Rejects: %1 (%2 records, %3 heartbeats)")
                 .arg(number(summary, "rejects"))
                 .arg(number(records, "rejected"))
                 .arg(number(summary, "rejects") - number(records, "rejected"));
    lines << QStringLiteral("Acknowledgement round trip: ") + statsText(summary.value(QStringLiteral("ackRoundTripMs")).toObject());
    lines << QStringLiteral("Forward delay after NoPair1: ")
                 + statsText(summary.value(QStringLiteral("forwardDelayAfterNoPair1Ms")).toObject());
    for (const QJsonValue &value : summary.value(QStringLiteral("servers")).toArray()) {
        const QJsonObject server = value.toObject();
        lines << QStringLiteral("  server %1: %2 connections, heartbeats %3 sent / %4 acknowledged, %5 rejects")
                     .arg(number(server, "server"))
                     .arg(number(server, "connections"))
                     .arg(number(server, "heartbeatsSent"))
                     .arg(number(server, "heartbeatsAcknowledged"))
                     .arg(number(server, "rejects"));
    }
    for (const QJsonValue &value : summary.value(QStringLiteral("clients")).toArray()) {
        const QJsonObject client = value.toObject();
        lines << QStringLiteral("  client %1: %2 packets forwarded (%3 records), %4 heartbeats answered, %5 connections, "
                                "%6 unknown packets")
                     .arg(number(client, "client"))
                     .arg(number(client, "packets"))
                     .arg(number(client, "distinctRecords"))
                     .arg(number(client, "heartbeatsAnswered"))
                     .arg(number(client, "connections"))
                     .arg(number(client, "unknownPackets"));
    }
    const QJsonObject forwarding = summary.value(QStringLiteral("forwarding")).toObject();
    lines << QStringLiteral("Forwarding judged: %1 deliveries due, %2 that must not happen, %3 too close to call")
                 .arg(number(forwarding, "mustArrive"))
                 .arg(number(forwarding, "mustNotArrive"))
                 .arg(number(forwarding, "notJudged"));
    // With 63 findings, 50 are printed, followed by a line saying 13 more.
    const QJsonArray findings = summary.value(QStringLiteral("findings")).toArray();
    for (int i = 0; i < findings.size() && i < FindingsShown; ++i)
        lines << QStringLiteral("  ") + findings.at(i).toObject().value(QStringLiteral("text")).toString();
    if (findings.size() > FindingsShown)
        lines << QStringLiteral("  ... and %1 more findings (all of them in the JSON summary)").arg(findings.size() - FindingsShown);
    // build() does not write this key; it is there only when a failover run has inserted its
    // switch report.
    if (summary.contains(QStringLiteral("switch")))
        lines << SwitchWatch::text(summary.value(QStringLiteral("switch")).toObject());
    // The verdict is taken from the list of failures and not from "passed", so the two agree only
    // while both are updated together.
    const QJsonArray failed = summary.value(QStringLiteral("failedChecks")).toArray();
    if (failed.isEmpty()) {
        lines << QStringLiteral("PASSED");
    } else {
        for (const QJsonValue &value : failed)
            lines << QStringLiteral("FAILED: ") + value.toString();
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
