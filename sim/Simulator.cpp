/*
 * Drives a whole run on timers in one event loop. Starting opens the servers and clients, a poll
 * waits for the hub's links, and then a short tick makes each call when it is due. A call becomes
 * ledger records with timers that send their copies, while replies and forwarded packets come back
 * as signals and are written into the same ledger. After the last call a drain period lets late
 * forwards arrive; then the ledger is judged, the summary built and the exit code emitted. Drops
 * and bursts act only while calls are still being made.
 */
#include "sim/Simulator.h"

#include "sim/SimClient.h"
#include "sim/SimServer.h"
#include "sim/SimSummary.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace {

constexpr int CallTickMs = 5;
constexpr int WaitTickMs = 100;
constexpr int ProgressMs = 5000;
// The second copy of a duplicated record is sent this long after the first.
constexpr int DuplicateGapMs = 10;
constexpr int ClientPauseMs = 1000;

quint32 seedOf(const SimOptions &options)
{
    // The final "| 1u" belongs to the time branch only and keeps that seed from being 0. It also
    // makes neighbouring milliseconds share a seed: 1000 and 1001 both give 1001.
    return options.seed != 0 ? options.seed : quint32(QDateTime::currentMSecsSinceEpoch() & 0x7fffffff) | 1u;
}

}

Simulator::Simulator(const SimOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_seed(seedOf(options))
    , m_planner(m_options, m_seed)
    , m_random(m_seed ^ 0x5a5a5a5au)
{
    // Not from the seed: two runs with one seed, or started in the same
    // millisecond, must not take each other's job references.
    m_runId = QStringLiteral("r%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    m_ledger.setClientCount(m_options.clients);
    m_waitTimer.setInterval(WaitTickMs);
    connect(&m_waitTimer, &QTimer::timeout, this, &Simulator::waitForHub);
    m_callTimer.setInterval(CallTickMs);
    connect(&m_callTimer, &QTimer::timeout, this, &Simulator::callTick);
    connect(&m_dropTimer, &QTimer::timeout, this, &Simulator::randomDrop);
    m_progressTimer.setInterval(ProgressMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &Simulator::report);
}

Simulator::~Simulator() = default;

bool Simulator::start(QString *error)
{
    // The servers and clients are handed this clock, so it has to run before any of them takes a
    // time.
    m_clock.start();
    // Read before any port is opened, so a bad schedule ends the start without touching the
    // network. On any failure here *error holds the reason and the wait timer is not started.
    if (!m_options.scheduleFile.isEmpty()
        && !SimSchedule::read(m_options.scheduleFile, m_options.servers, m_options.clients, &m_schedule, error))
        return false;
    for (int i = 0; i < m_options.servers; ++i) {
        auto *server = new SimServer(i, m_clock, m_options.heartbeat, this);
        if (!server->listen(m_options.listenOn(), m_options.serverPortOf(i), error))
            return false;
        connect(server, &SimServer::acknowledged, this, [this, server](SimServer::Tag tag, qint64 now, double roundTrip) {
            // tag.copy is an index into copies, valid because sendRecord() appends the copy before
            // control returns to the event loop, where replies are read. Heartbeat tags, with
            // record -1, never reach these two handlers.
            m_ledger.record(tag.record).copies[tag.copy].ackMs = now;
            m_switch.acknowledged(server->peerAddress(), now, tag.record);
            m_ackRoundTrips.append(roundTrip);
        });
        connect(server, &SimServer::rejected, this, [this](SimServer::Tag tag, qint64) {
            m_ledger.record(tag.record).copies[tag.copy].rejected = true;
        });
        m_servers.append(server);
    }
    for (int j = 0; j < m_options.clients; ++j) {
        auto *client = new SimClient(j, m_clock, this);
        connect(client, &SimClient::packetArrived, this,
                [this](int index, const QString &text, qint64 now) { m_ledger.packetArrived(index, text, now); });
        connect(client, &SimClient::heartbeatAnswered, this, [this](int index) {
            ++m_ledger.clients()[index].heartbeats;
            ++m_ledger.clients()[index].acksSent;
        });
        connect(client, &SimClient::connectedChanged, this, [this](int index, bool connected, qint64 now) {
            ClientFact &fact = m_ledger.clients()[index];
            connected ? fact.opened(now) : fact.closed(now);
        });
        m_clients.append(client);
        client->start(m_options.connectTo(), m_options.outputPortOf(j));
    }
    m_waitStartMs = nowMs();
    emit progress(QStringLiteral("run %1: %2 servers on %3:%4.., %5 clients to %6:%7.., waiting for the hub")
                      .arg(m_runId)
                      .arg(m_options.servers)
                      .arg(m_options.listenOn().toString())
                      .arg(m_options.serverPort)
                      .arg(m_options.clients)
                      .arg(m_options.connectTo().toString())
                      .arg(m_options.outputPort));
    m_waitTimer.start();
    m_progressTimer.start();
    return true;
}

void Simulator::waitForHub()
{
    // all_of is true for an empty list, so a run without servers or without clients does not wait
    // for them.
    const bool servers = std::all_of(m_servers.cbegin(), m_servers.cend(), [](const SimServer *s) { return s->isConnected(); });
    const bool clients = std::all_of(m_clients.cbegin(), m_clients.cend(), [](const SimClient *c) { return c->isConnected(); });
    const bool timedOut = double(nowMs() - m_waitStartMs) >= m_options.startWait * 1000;
    if (!(servers && clients) && !timedOut)
        return;
    m_waitTimer.stop();
    if (!(servers && clients))
        emit progress(QStringLiteral("not every link is connected after %1 s; calls start anyway").arg(m_options.startWait));
    beginCalls();
}

void Simulator::beginCalls()
{
    m_callsStartMs = nowMs();
    emit progress(QStringLiteral("calls start: %1 per second for %2 s").arg(m_options.rate).arg(m_options.duration));
    if (m_options.disconnectEvery > 0) {
        m_dropTimer.start(int(m_options.disconnectEvery * 1000));
    }
    // Event times count from this moment, not from the start of the program.
    for (const ScheduledEvent &event : std::as_const(m_schedule))
        QTimer::singleShot(int(event.atMs), this, [this, event] { scheduledEvent(event); });
    // The timer is started before the first tick because that tick may already make the last call,
    // with maxCalls 1 for example, and stop it. In the other order the timer would keep running
    // and the next tick would schedule finish() again.
    m_callTimer.start();
    callTick();
}

void Simulator::callTick()
{
    // Call k is due at k / rate seconds; every call due before the end of the
    // duration is made, also when a tick comes late.
    const qint64 elapsed = nowMs() - m_callsStartMs;
    // The small subtraction absorbs rounding: 100 s at 0.07 per second comes to slightly more than
    // 7 in floating point and would otherwise round up to 8 calls.
    const auto scheduled = qint64(std::ceil(m_options.duration * m_options.rate - 1e-9));
    const qint64 limit
        = (m_options.maxCalls == 0 ? scheduled : std::min<qint64>(scheduled, m_options.maxCalls)) + m_burstCalls;
    // Calls come in bunches: the whole bunch is due when its first call is.
    const qint64 bunch = m_options.bunch;
    // With rate 2 and bunch 4, a bunch falls due every 2 s: at 1999 ms first is 0 and 4 calls are
    // due, at 2000 ms it is 1 and 8 are due. Burst calls raise both due and limit, so they come on
    // top of the schedule and of maxCalls.
    const qint64 first = qint64(std::floor(double(elapsed) * m_options.rate / 1000.0 / double(bunch)));
    const qint64 due = std::min((first + 1) * bunch + m_burstCalls, limit);
    while (m_calls < due)
        makeCall(m_calls++);
    // The calls end with the last one made, not with the duration: 30 s at 1 per second is 30
    // calls, the last due at 29 s.
    if (m_calls < limit)
        return;
    m_callTimer.stop();
    m_dropTimer.stop();
    m_callsEndMs = nowMs();
    int noPair1 = 0;
    for (const int value : m_options.noPair1)
        noPair1 = std::max(noPair1, value);
    // A negative option means a computed wait: the longest planned delay, the largest NoPair1 of
    // any server, the judge's slack and 2 s more. An explicit 0 is honoured and finishes almost at
    // once.
    const double drain = m_options.drain >= 0
                             ? m_options.drain * 1000
                             : double(m_planner.longestDelayMs() + noPair1 * 1000 + ForwardJudge::StageSlackMs + 2000);
    emit progress(QStringLiteral("%1 calls made; waiting %2 s for the last forwards").arg(m_calls).arg(drain / 1000.0));
    QTimer::singleShot(int(drain), this, &Simulator::finish);
}

void Simulator::makeCall(int call)
{
    const CallPlan plan = m_planner.plan(call);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const PlannedRecord &planned : plan.records) {
        RecordFact fact;
        fact.record.runId = m_runId;
        fact.record.call = call;
        fact.record.source = planned.source;
        fact.record.id = SimRecord::recordId(m_runId, call, planned.source);
        fact.record.paired = plan.paired;
        fact.record.tEnable = plan.tEnable;
        fact.record.server = planned.server;
        fact.record.stamp = stamp;
        fact.text = fact.record.text();
        // Without servers every record counts as dropped, since sendRecord() would otherwise look
        // up a server that does not exist.
        fact.dropped = planned.dropped || m_options.servers == 0;
        fact.lateR = planned.lateR;
        fact.plannedCopies = planned.duplicate ? 2 : 1;
        // Dropped records enter the ledger too, so that the judge knows of them; they just get no
        // timer. The timers keep the index and look the record up when they fire, as later calls
        // will have added more by then.
        const int index = m_ledger.addRecord(fact);
        if (fact.dropped)
            continue;
        QTimer::singleShot(planned.delayMs, this, [this, index] { sendRecord(index); });
        if (planned.duplicate)
            QTimer::singleShot(planned.delayMs + DuplicateGapMs, this, [this, index] { sendRecord(index); });
    }
}

void Simulator::sendRecord(int index)
{
    // Send timers may still fire after finish(), when the ledger has been judged and the servers
    // are stopped.
    if (m_finished)
        return;
    RecordFact &fact = m_ledger.record(index);
    SimServer *server = m_servers.at(fact.record.server);
    // The copy number is the position the copy will take in the list. A failed send appends
    // nothing, so the number is used again: if the first copy finds no connection, its duplicate
    // becomes copy 0.
    const SimServer::Tag tag{index, int(fact.copies.size())};
    const qint64 now = nowMs();
    if (!server->send(fact.text.toLatin1(), tag)) {
        ++fact.unsentCopies;
        return;
    }
    CopyFact copy;
    copy.sendMs = now;
    fact.copies.append(copy);
}

void Simulator::randomDrop()
{
    const int total = int(m_servers.size() + m_clients.size());
    if (total == 0)
        return;
    // Every server and client is equally likely. With 3 servers and 2 clients, picks 0 to 2 are
    // servers and pick 4 is the client at index 1.
    const int pick = int(m_random.bounded(total));
    // Scheduled drops do not pass through here, so the summary's figure covers the random ones
    // alone.
    ++m_drops;
    if (pick < m_servers.size())
        dropServer(pick);
    else
        dropClient(pick - int(m_servers.size()));
}

void Simulator::scheduledEvent(const ScheduledEvent &event)
{
    // Once the calls have ended, a burst would run callTick() to its end again and schedule a
    // second finish().
    if (m_finished || m_callsEndMs >= 0)
        return;
    switch (event.action) {
    case ScheduledEvent::Action::DropServer:
        // Schedule targets count from 1, the lists from 0.
        dropServer(event.target - 1);
        break;
    case ScheduledEvent::Action::DropClient:
        dropClient(event.target - 1);
        break;
    case ScheduledEvent::Action::Burst:
        emit progress(QStringLiteral("a burst of %1 calls").arg(event.target));
        // Raising the count first makes the burst due at once: with 5 calls due and made, a burst
        // of 10 lifts due to 15 and this tick makes all ten.
        m_burstCalls += event.target;
        callTick();
        break;
    }
}

void Simulator::dropServer(int server)
{
    emit progress(QStringLiteral("dropping the connection of server %1").arg(server + 1));
    m_servers.at(server)->dropConnection();
}

void Simulator::dropClient(int client)
{
    emit progress(QStringLiteral("dropping client %1").arg(client + 1));
    m_clients.at(client)->dropConnection(ClientPauseMs);
}

void Simulator::report()
{
    qint64 acked = 0;
    qint64 rejected = 0;
    qint64 forwarded = 0;
    // Counts copies, so a record sent twice and acknowledged twice adds 2.
    for (const RecordFact &fact : m_ledger.records())
        for (const CopyFact &copy : fact.copies) {
            acked += copy.acked() ? 1 : 0;
            rejected += copy.rejected ? 1 : 0;
        }
    for (const ClientFact &client : m_ledger.clients())
        forwarded += client.packets;
    int servers = 0;
    for (const SimServer *server : m_servers)
        servers += server->isConnected() ? 1 : 0;
    int clients = 0;
    for (const SimClient *client : m_clients)
        clients += client->isConnected() ? 1 : 0;
    emit progress(QStringLiteral("%1 s: %2 calls, %3 records acknowledged, %4 rejected, %5 packets at the clients; "
                                 "servers connected %6/%7, clients %8/%9")
                      .arg(nowMs() / 1000)
                      .arg(m_calls)
                      .arg(acked)
                      .arg(rejected)
                      .arg(forwarded)
                      .arg(servers)
                      .arg(m_servers.size())
                      .arg(clients)
                      .arg(m_clients.size()));
}

void Simulator::finish()
{
    // Set first, so that send timers and scheduled events still pending do nothing from here on.
    m_finished = true;
    m_progressTimer.stop();
    for (SimClient *client : m_clients)
        client->stop();
    const ForwardJudge judge(m_options.noPair1, m_options.noPair2);
    // Across a switch, what the first hub held is lost by design: the judge
    // rules on the calls written after it, the switch report on the rest.
    RunLedger afterSwitch;
    const QJsonObject switchReport = m_options.failover ? m_switch.report(m_ledger, judge, &afterSwitch) : QJsonObject();
    // In a failover run only the judgement is limited to the calls after the switch; the totals in
    // the summary still come from the full ledger.
    const Judgement judgement = judge.judge(m_options.failover ? afterSwitch : m_ledger);

    SimSummary::Input input;
    input.runId = m_runId;
    input.seed = m_seed;
    input.calls = m_calls;
    input.callSeconds = m_callsStartMs < 0 ? 0 : double(m_callsEndMs - m_callsStartMs) / 1000.0;
    input.randomDrops = m_drops;
    // Filled by position: the order must match the fields of ServerCounts. All six are qint64, so
    // a swapped pair would compile and just report wrong figures.
    for (const SimServer *server : m_servers)
        input.servers.append({server->heartbeatsSent(), server->heartbeatsAcked(), server->connections(),
                              server->otherReplies(), server->rejects(), server->heartbeatsRejected()});
    for (const SimClient *client : m_clients)
        input.clientStrayBytes.append(client->strayBytes());
    input.ackRoundTrips = m_ackRoundTrips;
    m_summary = SimSummary::build(input, m_ledger, judgement);
    if (m_options.failover) {
        m_summary.insert(QStringLiteral("switch"), switchReport);
        // The array is a copy, so it has to be inserted again after the switch failures are added,
        // and "passed" recomputed from it, because build() set it before they were known.
        QJsonArray failed = m_summary.value(QStringLiteral("failedChecks")).toArray();
        for (const QString &failure : SwitchWatch::failures(switchReport))
            failed.append(failure);
        m_summary.insert(QStringLiteral("failedChecks"), failed);
        m_summary.insert(QStringLiteral("passed"), failed.isEmpty());
    }
    for (SimServer *server : m_servers)
        server->stop();
    // The exit code: 0 for a pass, 1 for any failed check.
    emit finished(SimSummary::passed(m_summary) ? 0 : 1);
}
