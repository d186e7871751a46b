/*
 * Builds the status reply as one compact JSON object from a StatusFacts. Link rows, health,
 * readiness and the array's fill are asked of the facts, while counters and the store, e-mail and
 * shell figures are read straight from the sources behind them. Links and outputs share one row
 * builder, and a callback adds the counters in which they differ. Nothing is kept between calls,
 * so each call reads the values afresh.
 */
#include "status/StatusDocument.h"

#include "base/Clock.h"
#include "base/DateText.h"
#include "base/GridColour.h"
#include "base/Version.h"
#include "notify/EmailSender.h"
#include "notify/ShellCommand.h"
#include "rules/RuleEngine.h"
#include "status/StatusCounters.h"
#include "status/StatusFacts.h"
#include "store/SqlStore.h"
#include "store/StoredPackets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The callback runs once per row, after the shared keys are set, so a key it sets again would
// replace the shared one. It gets row.index, which is the number the counters are looked up by,
// not the position in the list.
QJsonArray rowsJson(const QList<StatusFacts::LinkRow> &rows, const std::function<void(QJsonObject &, int)> &extra)
{
    QJsonArray list;
    for (const StatusFacts::LinkRow &row : rows) {
        QJsonObject o {
            { QStringLiteral("index"), row.index },
            { QStringLiteral("name"), row.name },
            { QStringLiteral("active"), row.active },
            { QStringLiteral("socketState"), row.socketState },
            { QStringLiteral("socketStateName"), row.socketStateName },
            { QStringLiteral("connected"), row.connected },
            { QStringLiteral("lastUpdate"), row.lastUpdate },
            { QStringLiteral("status"), row.status },
            { QStringLiteral("colour"), StatusFacts::htmlColour(row.colour) },
            { QStringLiteral("linkState"), row.linkState },
            // An inactive row shows grey in the grid's name column.
            { QStringLiteral("nameColour"),
                StatusFacts::htmlColour(row.active ? GridColour::Black : GridColour::Grey) },
        };
        extra(o, row.index);
        list.append(o);
    }
    return list;
}

// With no reasons the key is still there and holds an empty array, so a reader need not test for
// it.
QJsonObject healthJson(const StatusFacts::Health &h)
{
    return { { QStringLiteral("ok"), h.ok }, { QStringLiteral("reasons"), QJsonArray::fromStringList(h.reasons) } };
}

}

QByteArray StatusDocument::json(const StatusFacts &facts)
{
    const StatusSources &s = facts.sources();
    const StatusCounters &c = s.counters;
    QJsonObject doc;
    doc[QStringLiteral("version")] = Version::text();
    doc[QStringLiteral("startTime")] = DateText::dateTime(facts.startTime());
    doc[QStringLiteral("time")] = DateText::dateTime(s.clock.now());
    doc[QStringLiteral("health")] = healthJson(facts.health());
    // Readiness works out health again for itself, so the log file is looked at twice and the two
    // answers belong to slightly different moments.
    doc[QStringLiteral("readiness")] = healthJson(facts.readiness());
    doc[QStringLiteral("degraded")] = QJsonArray::fromStringList(facts.degraded());

    // Counters go in as double because JSON values have no unsigned 64-bit form. Whole numbers
    // stay exact up to 2^53, which is 9007199254740992.
    doc[QStringLiteral("serverLinks")] = rowsJson(facts.serverRows(), [&](QJsonObject &o, int i) {
        const StatusCounters::Link &l = c.link(i);
        o[QStringLiteral("records")] = double(l.records);
        o[QStringLiteral("acknowledgements")] = double(l.acknowledgements);
        o[QStringLiteral("connects")] = double(l.connects);
        o[QStringLiteral("losses")] = double(l.losses);
    });
    doc[QStringLiteral("outputs")] = rowsJson(facts.outputRows(), [&](QJsonObject &o, int i) {
        o[QStringLiteral("packetsSent")] = double(c.output(i).sent);
        o[QStringLiteral("sendFailures")] = double(c.output(i).failures);
    });

    const int waiting = facts.arrayWaiting();
    const int capacity = facts.arrayCapacity();
    doc[QStringLiteral("array")] = QJsonObject {
        { QStringLiteral("waiting"), waiting },
        { QStringLiteral("capacity"), capacity },
        { QStringLiteral("refused"), double(c.refused()) },
        { QStringLiteral("releases"), double(s.rules.releaseCount()) },
    };
    const StoredPackets::InsertCounts &inserts = s.packets.insertCounts();
    doc[QStringLiteral("store")] = QJsonObject {
        { QStringLiteral("enabled"), s.store.isEnabled() },
        { QStringLiteral("connected"), s.store.isConnected() },
        { QStringLiteral("insertsHeld"), s.store.state().InsertsHeld },
        { QStringLiteral("state"), s.store.stateText() },
        { QStringLiteral("packetsStored"), double(inserts.dataStored) },
        { QStringLiteral("packetsFailed"), double(inserts.dataFailed) },
        { QStringLiteral("notificationsStored"), double(inserts.notificationsStored) },
        { QStringLiteral("notificationsFailed"), double(inserts.notificationsFailed) },
    };
    // failingSince is an empty string while no failure time is set, so the key is present in both
    // cases.
    doc[QStringLiteral("email")] = QJsonObject {
        { QStringLiteral("enabled"), s.email.enableEmail() },
        { QStringLiteral("state"), s.email.emailStateText() },
        { QStringLiteral("waiting"), s.email.waitingCount() },
        { QStringLiteral("sent"), double(s.email.sentCount()) },
        { QStringLiteral("lost"), double(s.email.lostCount()) },
        { QStringLiteral("retrying"), s.email.retryCount() },
        { QStringLiteral("failingSince"),
            s.email.failingSince().isValid() ? DateText::dateTime(s.email.failingSince()) : QString() },
    };
    doc[QStringLiteral("shell")] = QJsonObject {
        { QStringLiteral("started"), double(s.shell.startedCount()) },
        { QStringLiteral("failed"), double(s.shell.failedCount()) },
    };

    // The test is for a null served copy, not an empty one: a copy that is set but empty goes out
    // as it is, and a null one makes the line pass through servedSystemLine first.
    QJsonArray lines;
    for (const StatusCounters::Line &line : c.systemLines())
        lines.append(QJsonObject { { QStringLiteral("time"), DateText::dateTime(line.time) },
            { QStringLiteral("text"),
                line.served.isNull() ? StatusFacts::servedSystemLine(line.text) : line.served } });
    doc[QStringLiteral("systemLines")] = lines;

    QJsonArray history;
    for (const StatusCounters::Point &p : c.history())
        history.append(QJsonObject { { QStringLiteral("time"), DateText::dateTime(p.time) },
            { QStringLiteral("recordsPerSecond"), p.recordsPerSecond },
            { QStringLiteral("arrivalP99Seconds"), p.arrivalP99Seconds } });
    doc[QStringLiteral("history")] = history;
    // QJsonObject keeps its keys sorted, so the text comes out in key order and not in the order
    // of the assignments above.
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}
