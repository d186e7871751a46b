/*
 * Replays the records of a hub's log against a live hub process and checks its forwards against
 * the logged ones. start() reads the inputs, plans the send times, then opens the simulated
 * servers, the hub and the clients in that order. From there timers carry the run from
 * waitForLinks() through begin() and repeated pump() calls to finish(). m_clock is the one time
 * base for sending, acknowledgements and forwards, and m_startMs ties it to the logged seconds. A
 * run ends once, in finish() or fail(): m_finished keeps late callbacks out, and m_summary is set
 * before finished() is emitted.
 */
#include "sim/LogReplay.h"

#include "sim/ReplaySummary.h"
#include "sim/SimClient.h"
#include "sim/SimServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>

#include <algorithm>

namespace {

constexpr int WaitTickMs = 100;
constexpr int ProgressMs = 10000;
// Bounds the wait for the hub to start as well as each of the two waits for it to end.
constexpr int StopWaitMs = 30000;
// After the last record: its NoPair1 stage, the rules tick and the way to the client.
constexpr int DrainSlackSeconds = 3;

// The first moment at or after `after` whose time of day is `time`.
qint64 nextAt(qint64 after, const QTime &time)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(after);
    QDateTime at(start.date(), time);
    // A time of day already past belongs to the next day: after 23:50:00, 00:10 gives 00:10
    // tomorrow, while 23:50:00 itself stays as it is.
    if (at.toSecsSinceEpoch() < after)
        at = QDateTime(start.date().addDays(1), time);
    return at.toSecsSinceEpoch();
}

// Rounds down below zero too, where plain division rounds toward zero; b must be positive.
// floorDiv(-1, 1000) is -((1 + 999) / 1000) = -1, so a moment just before the start does not count
// as second 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}

LogReplay::LogReplay(const ReplayOptions &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    m_waitTimer.setInterval(WaitTickMs);
    connect(&m_waitTimer, &QTimer::timeout, this, &LogReplay::waitForLinks);
    // pump() arms this timer anew for each due time, so it must not repeat by itself.
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &LogReplay::pump);
    m_progressTimer.setInterval(ProgressMs);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        emit progress(QStringLiteral("%1 of %2 records sent, %3 acknowledged, %4 forwards at the clients")
                          .arg(m_sent)
                          .arg(m_planned.size())
                          .arg(m_acked)
                          .arg(m_replayed.size()));
    });
}

// Also ends a hub left running by a replay that is dropped midway or whose start() failed later
// on.
LogReplay::~LogReplay()
{
    stopHub();
}

bool LogReplay::start(QString *error)
{
    m_clock.start();
    // plan() needs both the log and the site, so it has to come last.
    if (!LogReplayReader::read(m_options.logFiles, &m_log, error) || !ReplayWorkdir::read(m_options.workdir, &m_site, error)
        || !plan(error))
        return false;
    // A server's index is its place in m_sites, which plan() stored in each Planned, so m_servers
    // must keep that order. The ports are open before the hub is launched.
    for (int i = 0; i < m_sites.size(); ++i) {
        const ReplayLink &link = *m_site.server(m_sites.at(i));
        auto *server = new SimServer(i, m_clock, m_options.heartbeat, this);
        if (!server->listen(QHostAddress(link.address), link.port, error)) {
            *error = QStringLiteral("%1 (site %2)").arg(*error, m_sites.at(i));
            return false;
        }
        connect(server, &SimServer::acknowledged, this, [this](SimServer::Tag tag, qint64 now, double) {
            ++m_acked;
            // tag.record is the index into m_planned that pump() sent along. With m_startMs 5000
            // and secondMs 2000, an acknowledgement at 7350 gives 350 ms.
            m_offsetsMs.append(double(now - m_startMs - m_planned.at(tag.record).secondMs));
        });
        connect(server, &SimServer::rejected, this, [this](SimServer::Tag, qint64) { ++m_rejected; });
        m_servers.append(server);
    }
    if (!startHub(error))
        return false;
    for (int j = 0; j < m_outputs.size(); ++j) {
        auto *client = new SimClient(j, m_clock, this);
        connect(client, &SimClient::packetArrived, this, [this](int index, const QString &text, qint64 now) {
            // Dated in the log's time, so it can be held against the logged seconds directly.
            m_replayed.append({m_outputs.at(index), text, logSecondAt(now)});
        });
        const ReplayLink &link = *m_site.output(m_outputs.at(j));
        client->start(QHostAddress(link.address), link.port);
        m_clients.append(client);
    }
    emit progress(QStringLiteral("%1 records of %2 sites from %3 to %4, forwards to %5 outputs; waiting for the hub")
                      .arg(m_planned.size())
                      .arg(m_sites.size())
                      .arg(QDateTime::fromSecsSinceEpoch(m_from).toString(Qt::ISODate),
                           QDateTime::fromSecsSinceEpoch(m_to).toString(Qt::ISODate))
                      .arg(m_outputs.size()));
    m_waitStartMs = m_clock.elapsed();
    m_waitTimer.start();
    m_progressTimer.start();
    return true;
}

// Fixes the window [m_from, m_to), the sites and outputs to simulate, the forwards to compare and
// the send time of each record. An empty window or an unusable link ends it with a reason.
bool LogReplay::plan(QString *error)
{
    m_from = m_options.from.isValid() ? nextAt(m_log.firstSecond, m_options.from) : m_log.firstSecond;
    // The end is exclusive. Searching from one second after m_from makes equal times span a day
    // instead of nothing; without a given end, the + 1 keeps the log's last second inside.
    m_to = m_options.to.isValid() ? nextAt(m_from + 1, m_options.to) : m_log.lastSecond + 1;
    QList<int> replayed;
    for (int i = 0; i < m_log.arrivals.size(); ++i) {
        const qint64 second = m_log.arrivals.at(i).second;
        if (second >= m_from && second < m_to)
            replayed.append(i);
    }
    if (replayed.isEmpty()) {
        *error = QStringLiteral("no record of the log arrived between %1 and %2")
                     .arg(QDateTime::fromSecsSinceEpoch(m_from).toString(Qt::ISODate),
                          QDateTime::fromSecsSinceEpoch(m_to).toString(Qt::ISODate));
        return false;
    }
    // In their logged order, also should the clock have stepped back.
    std::stable_sort(replayed.begin(), replayed.end(),
                     [this](int a, int b) { return m_log.arrivals.at(a).second < m_log.arrivals.at(b).second; });
    // Text that is no IP address, an empty one included, gives a null QHostAddress, which is not
    // loopback and is refused as well.
    const auto loopback = [](const QString &address) { return QHostAddress(address).isLoopback(); };
    QHash<QString, qint64> firstArrival; // by record text
    for (const int i : std::as_const(replayed)) {
        const LoggedArrival &arrival = m_log.arrivals.at(i);
        if (!m_sites.contains(arrival.site)) {
            const ReplayLink *link = m_site.server(arrival.site);
            if (!link) {
                *error = QStringLiteral("site %1 of the log has no ZENTServer row in %2").arg(arrival.site, m_options.workdir);
                return false;
            }
            if (!loopback(link->address) || link->port == 0) {
                *error = QStringLiteral("server %1 of %2 is at %3 port %4, not on loopback: make the directory with "
                                        "--make-workdir")
                             .arg(link->name, m_options.workdir, link->address)
                             .arg(link->port);
                return false;
            }
            m_sites.append(arrival.site);
            m_maxNoPair1 = std::max(m_maxNoPair1, link->noPair1);
        }
        // The records are sorted by second, so the first insert for a text holds its earliest
        // arrival in the window.
        if (!firstArrival.contains(arrival.record))
            firstArrival.insert(arrival.record, arrival.second);
    }
    // Walks the forwards of the whole log, so an output gets a client even when its forwards lie
    // outside the window.
    for (const LoggedForward &forward : std::as_const(m_log.forwards)) {
        if (!m_outputs.contains(forward.output)) {
            const ReplayLink *link = m_site.output(forward.output);
            if (!link) {
                *error = QStringLiteral("output %1 of the log has no HubOutput row in %2").arg(forward.output, m_options.workdir);
                return false;
            }
            if (!loopback(link->address) || link->port == 0) {
                *error = QStringLiteral("output %1 of %2 does not listen on loopback (OutputBindAddress '%3'): make the "
                                        "directory with --make-workdir")
                             .arg(link->name, m_options.workdir, link->address);
                return false;
            }
            m_outputs.append(forward.output);
        }
        // A forward is expected when its record arrived in the window, in the same second or
        // earlier. One whose record came before the window has no source in this replay and is
        // just counted.
        const auto first = firstArrival.constFind(forward.record);
        if (first != firstArrival.cend() && forward.second >= *first)
            m_expected.append(forward);
        else
            ++m_notCompared;
    }
    // The records of one second go out evenly spread over it, away from its edges.
    m_firstSecond = m_log.arrivals.at(replayed.constFirst()).second;
    // Each pass takes one run [k, end) of equal seconds. Four records get the offsets 125, 375,
    // 625 and 875 ms, a single one gets 500 ms.
    for (qsizetype k = 0; k < replayed.size();) {
        const qint64 second = m_log.arrivals.at(replayed.at(k)).second;
        qsizetype end = k;
        while (end < replayed.size() && m_log.arrivals.at(replayed.at(end)).second == second)
            ++end;
        // Counted from the first replayed record, not from m_from, so a quiet start of the window
        // is not waited out.
        const qint64 secondMs = (second - m_firstSecond) * 1000;
        const qsizetype n = end - k;
        for (qsizetype i = 0; i < n; ++i) {
            const int arrival = replayed.at(k + i);
            m_planned.append({arrival, int(m_sites.indexOf(m_log.arrivals.at(arrival).site)),
                              secondMs + qint64((double(i) + 0.5) * 1000.0 / double(n)), secondMs});
        }
        k = end;
    }
    return true;
}

bool LogReplay::startHub(QString *error)
{
    QString program = m_options.hub;
    if (program.isEmpty()) {
        const QString dir = QCoreApplication::applicationDirPath();
        program = dir + QStringLiteral("/zenthubd");
        // The fallback is not checked here: a program that does not exist makes waitForStarted()
        // fail below.
        if (!QFileInfo(program).isExecutable())
            program = dir + QStringLiteral("/zenthub");
    }
    m_hub.setProgram(program);
    m_hub.setArguments({QStringLiteral("--headless"), QStringLiteral("--quiet"), QStringLiteral("--workdir"),
                        m_options.workdir});
    m_hub.setStandardOutputFile(QProcess::nullDevice());
    m_hub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Connected before the start so that an early exit is caught. stopHub() removes the connection
    // first, so an end seen here was not asked for.
    connect(&m_hub, &QProcess::finished, this, [this](int exitCode) {
        fail(QStringLiteral("the hub ended (exit status %1) before the replay was done").arg(exitCode));
    });
    m_hub.start();
    // A program that cannot be launched emits no finished(), so this is where it is noticed.
    if (!m_hub.waitForStarted(StopWaitMs)) {
        *error = QStringLiteral("cannot start the hub %1: %2").arg(program, m_hub.errorString());
        return false;
    }
    return true;
}

// Polled by m_waitTimer until both sides are connected or startWait seconds have passed, then
// hands over to begin() once.
void LogReplay::waitForLinks()
{
    const bool servers = std::all_of(m_servers.cbegin(), m_servers.cend(), [](const SimServer *s) { return s->isConnected(); });
    const bool clients = std::all_of(m_clients.cbegin(), m_clients.cend(), [](const SimClient *c) { return c->isConnected(); });
    const bool timedOut = double(m_clock.elapsed() - m_waitStartMs) >= m_options.startWait * 1000;
    if (!(servers && clients) && !timedOut)
        return;
    m_waitTimer.stop();
    if (!(servers && clients))
        emit progress(QStringLiteral("not every link is connected after %1 s; the replay starts anyway").arg(m_options.startWait));
    begin();
}

void LogReplay::begin()
{
    // The hub keeps whole seconds of the wall clock: the first logged second
    // begins at a whole second of it, at least half a second from now.
    const qint64 wall = QDateTime::currentMSecsSinceEpoch();
    // The start lies 501 to 1500 ms ahead: a wall clock ending in 10.200 s gives 11.000, one
    // ending in 10.600 s gives 12.000.
    const qint64 boundary = ((wall + 500) / 1000 + 1) * 1000;
    // Moves the boundary from the wall clock to m_clock by adding the remaining wait.
    m_startMs = m_clock.elapsed() + (boundary - wall);
    emit progress(QStringLiteral("the replay starts at %1").arg(QDateTime::fromMSecsSinceEpoch(boundary).toString(Qt::ISODate)));
    pump();
}

// Sends what is due, then arms the timer for the next record. The first call comes before
// m_startMs, so now is negative and nothing is sent yet.
void LogReplay::pump()
{
    if (m_finished)
        return;
    const qint64 now = m_clock.elapsed() - m_startMs;
    // A loop, because a late timer can leave several records due at once.
    while (m_next < m_planned.size() && m_planned.at(m_next).dueMs <= now) {
        const Planned &planned = m_planned.at(m_next);
        const QString &record = m_log.arrivals.at(planned.arrival).record;
        // The log text holds one Latin-1 character per byte, so this restores the record's bytes.
        // A refused record is counted and not tried again, as m_next moves on either way.
        if (m_servers.at(planned.server)->send(record.toLatin1(), SimServer::Tag{m_next, 0}))
            ++m_sent;
        else
            ++m_unsent;
        ++m_next;
    }
    if (m_next < m_planned.size()) {
        m_pumpTimer.start(int(std::max<qint64>(0, m_planned.at(m_next).dueMs - now)));
        return;
    }
    // Measured from the end of the last record's second. With secondMs 60000, a NoPair1 of 10 and
    // now at 60900, it is 61000 + 13000 - 60900 = 13100 ms.
    const qint64 drainMs = m_planned.constLast().secondMs + 1000 + (m_maxNoPair1 + DrainSlackSeconds) * 1000 - now;
    emit progress(QStringLiteral("%1 records sent; waiting %2 s for the last forwards").arg(m_sent).arg(drainMs / 1000.0));
    QTimer::singleShot(int(std::max<qint64>(0, drainMs)), this, &LogReplay::finish);
}

// Before m_startMs the difference is negative and floorDiv() gives a second before m_firstSecond;
// 2300 ms after it gives m_firstSecond + 2.
qint64 LogReplay::logSecondAt(qint64 elapsedMs) const
{
    return m_firstSecond + floorDiv(elapsedMs - m_startMs, 1000);
}

void LogReplay::finish()
{
    if (m_finished)
        return;
    // Set first, so that neither a second call nor fail() can report another result.
    m_finished = true;
    m_waitTimer.stop();
    m_progressTimer.stop();
    // Stopped before the comparison, so m_replayed gets no further forwards.
    for (SimClient *client : std::as_const(m_clients))
        client->stop();

    ReplayComparison::Timers timers;
    for (const ReplayLink &server : std::as_const(m_site.servers))
        timers.noPair1.insert(server.name, server.noPair1);
    timers.noPair2 = m_site.noPair2;
    QList<LoggedArrival> replayed;
    for (const Planned &planned : std::as_const(m_planned))
        replayed.append(m_log.arrivals.at(planned.arrival));
    ReplayComparison comparison(replayed, timers);
    // Has to come before compare(), which works on the same object.
    comparison.markEdges(m_log, m_from, m_to);

    ReplaySummary::Input input;
    input.log = &m_log;
    input.from = m_from;
    input.to = m_to;
    input.sites = m_sites;
    input.outputs = m_outputs;
    input.replayed = int(m_planned.size());
    input.sent = m_sent;
    input.unsent = m_unsent;
    input.acknowledged = m_acked;
    input.rejected = m_rejected;
    input.offsetsMs = m_offsetsMs;
    input.loggedForwards = int(m_expected.size());
    input.notCompared = m_notCompared;
    input.replayedForwards = int(m_replayed.size());
    input.comparison = comparison.compare(m_expected, m_replayed, m_log.failures);
    m_summary = ReplaySummary::build(input);
    for (SimServer *server : std::as_const(m_servers))
        server->stop();
    stopHub();
    emit finished(ReplaySummary::passed(m_summary) ? 0 : 1);
}

// Ends the run with code 2 and no comparison. The drain's single shot may still fire afterwards;
// finish() then returns at its m_finished check.
void LogReplay::fail(const QString &reason)
{
    if (m_finished)
        return;
    m_finished = true;
    m_waitTimer.stop();
    m_pumpTimer.stop();
    m_progressTimer.stop();
    for (SimClient *client : std::as_const(m_clients))
        client->stop();
    for (SimServer *server : std::as_const(m_servers))
        server->stop();
    stopHub();
    m_summary = ReplaySummary::failure(reason);
    emit finished(2);
}

// Blocks until the hub has ended, for up to two waits of StopWaitMs; does nothing when it is not
// running.
void LogReplay::stopHub()
{
    if (m_hub.state() == QProcess::NotRunning)
        return;
    // waitForFinished() can emit finished() as well, so without this a requested stop would reach
    // fail().
    disconnect(&m_hub, &QProcess::finished, this, nullptr);
    m_hub.terminate();
    // A hub that does not react to terminate() in time is killed.
    if (!m_hub.waitForFinished(StopWaitMs)) {
        m_hub.kill();
        m_hub.waitForFinished(StopWaitMs);
    }
}
