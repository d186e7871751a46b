/*
 * Gathers the hub's state from its sockets, link tables, status grids, counters and services, and
 * gives it out as link rows, health verdicts, a list of troubles and the metrics text. The rows
 * are the common ground: a shared helper fills each from its socket and grid line, serverRows and
 * outputRows add the link state and swap some texts for fixed words, and degraded and metrics
 * build on the result. Health and readiness look at the log file and the sockets directly. Apart
 * from the start time and the references to its sources nothing is stored here, so answers are
 * worked out on each call.
 */
#include "status/StatusFacts.h"

#include "base/Clock.h"
#include "base/GridColour.h"
#include "links/HubSocket.h"
#include "links/OutputLinkTable.h"
#include "links/OutputLinks.h"
#include "links/ServerLinkTable.h"
#include "links/ServerLinks.h"
#include "log/LogChannels.h"
#include "notify/EmailSender.h"
#include "notify/ShellCommand.h"
#include "operator/CellGridModel.h"
#include "operator/LinkStatusDisplay.h"
#include "rules/NoPairArray.h"
#include "rules/RuleEngine.h"
#include "status/MetricsRegistry.h"
#include "status/StatusCounters.h"
#include "store/SqlStore.h"
#include "store/StoredPackets.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QSet>

#include <unistd.h>

namespace {

// valueToKey gives null for a number that has no enumerator; the number itself then stands in as
// text, so the name is not left empty.
QString stateName(int state)
{
    const char *key = QMetaEnum::fromType<SocketState>().valueToKey(state);
    return key ? QString::fromLatin1(key) : QString::number(state);
}

// Tests for whichever state is wanted, not just for a connection. The exists test must come first,
// since it keeps at() from being called for an index that has no socket.
bool isUp(const SocketArray &sockets, int i, HubSocket::SocketState wanted)
{
    return sockets.exists(i) && sockets.at(i).state() == wanted;
}

// The process's own figures from /proc: CPU seconds and resident bytes.
double cpuSeconds()
{
    // Gives 0 when the file cannot be opened or is too short, so the metric is still written with
    // a plain value.
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The command name may itself hold spaces and brackets, so counting fields from the start of
    // the line could go wrong. Cutting two characters after the last ')' drops the bracket and the
    // space, which makes the process state fields[0].
    const QByteArray text = stat.readAll();
    // Fields after the command name, which ends with the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Index 12 is the highest one read below, so 13 fields are the least that will do.
    if (fields.size() < 13)
        return 0;
    // User and system time are fields 14 and 15 of the line; as field 3 is now index 0, they sit
    // at 11 and 12. With 100 ticks a second, 250 and 50 ticks give 3 seconds.
    const double ticks = double(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second number counts resident pages, not bytes, so it is multiplied by the page size:
    // 5000 pages of 4096 bytes give 20480000.
    return fields.size() < 2 ? 0 : double(fields[1].toLongLong()) * double(sysconf(_SC_PAGESIZE));
}

}

StatusFacts::StatusFacts(const StatusSources &sources, const QDateTime &startTime)
    : m_sources(sources)
    , m_startTime(startTime)
{
}

namespace {

// A link's row as its socket and its status grid show it.
StatusFacts::LinkRow linkRowOf(int i, const QString &name, bool active, const SocketArray &sockets, CellGridModel &grid)
{
    // linkState is left for the caller to fill, because links and outputs judge it by different
    // rules.
    StatusFacts::LinkRow row;
    row.index = i;
    row.name = name;
    row.active = active;
    // A link without a socket counts as state 0, and its state name is then looked up for 0 as
    // well.
    row.socketState = sockets.exists(i) ? sockets.at(i).stateNumber() : 0;
    row.socketStateName = stateName(row.socketState);
    row.connected = isUp(sockets, i, HubSocket::SocketState::Connected);
    // Link i is shown on grid row i + 1, so link 0 reads row 1 and a grid of 4 rows serves links 0
    // to 2. Columns 1 and 2 are read, hence the test for 3 columns. When the grid is too small,
    // the three fields keep what LinkRow starts with.
    if (i + 1 < grid.rows() && grid.cols() >= 3) {
        row.lastUpdate = grid.text(i + 1, 1);
        row.status = grid.text(i + 1, 2);
        row.colour = grid.colour(i + 1, 2).value_or(GridColour::Black);
    }
    return row;
}

// A server link is trying while it connects and has not failed since it was
// last up; once a connection is lost or an attempt fails it shows failed
// until it connects again.
QString serverLinkState(const StatusFacts::LinkRow &row, const SocketArray &sockets, const StatusCounters::Link &counts)
{
    // The order of the tests decides: an inactive link is closed whatever its socket says, and a
    // live connection outweighs an earlier failure.
    if (!row.active)
        return QStringLiteral("closed");
    if (row.connected)
        return QStringLiteral("connected");
    // The socket's error state may give way to a new attempt, so the counter's down flag is asked
    // too. With it set, a link that is connecting again still shows failed rather than trying.
    if (isUp(sockets, row.index, HubSocket::SocketState::Error) || counts.down)
        return QStringLiteral("failed");
    return QStringLiteral("trying");
}

// An output has no trying state. An active one is expected to be listening or to have its client,
// so a missing socket or another socket state counts as failed.
QString outputLinkState(const StatusFacts::LinkRow &row, const SocketArray &sockets)
{
    if (!row.active)
        return QStringLiteral("closed");
    if (row.connected)
        return QStringLiteral("connected");
    if (isUp(sockets, row.index, HubSocket::SocketState::Listening))
        return QStringLiteral("listening");
    return QStringLiteral("failed");
}

} // namespace

// Makes one row for each served link, in table order, so a row's index is also its place in the
// table, the sockets and the counters. Inactive links are included.
QList<StatusFacts::LinkRow> StatusFacts::serverRows() const
{
    QList<LinkRow> rows;
    CellGridModel &grid = m_sources.linkStatus.serverStatus();
    const SocketArray &sockets = m_sources.serverSockets.wskServers();
    for (int i = 0; i < m_sources.serverLinks.servedCount(); ++i) {
        const ServerLink &link = m_sources.serverLinks.at(i);
        LinkRow row = linkRowOf(i, link.Description, link.Active, sockets, grid);
        row.linkState = serverLinkState(row, sockets, m_sources.counters.link(i));
        // The grid may still show the text noted at intake. When the two are equal, fixed words
        // take its place, so that text does not leave through the endpoint. A grid that has moved
        // on to another status is left alone.
        const QString &intake = m_sources.counters.link(i).intakeStatus;
        if (!intake.isEmpty() && row.status == intake)
            row.status = QStringLiteral("Record received");
        rows.append(row);
    }
    return rows;
}

// Works like serverRows, but over the output tables and with the output's own state rule and text
// swaps.
QList<StatusFacts::LinkRow> StatusFacts::outputRows() const
{
    QList<LinkRow> rows;
    CellGridModel &grid = m_sources.linkStatus.outputStatus();
    const SocketArray &sockets = m_sources.outputSockets.sockets();
    for (int i = 0; i < m_sources.outputLinks.servedCount(); ++i) {
        const OutputLink &link = m_sources.outputLinks.at(i);
        LinkRow row = linkRowOf(i, link.Description, link.Active, sockets, grid);
        row.linkState = outputLinkState(row, sockets);
        // The grid shows the packet it sent or what its client sent; the
        // endpoint says only that it did.
        const QString &fromClient = m_sources.counters.output(i).clientStatus;
        // The client's text is compared first, so a client text that happens to start with
        // "Sending " is reported as received data. After that the prefix alone decides: "Sending
        // 12" becomes "Sending packet". Other statuses pass unchanged.
        if (!fromClient.isEmpty() && row.status == fromClient)
            row.status = QStringLiteral("Data received");
        else if (row.status.startsWith(QStringLiteral("Sending ")))
            row.status = QStringLiteral("Sending packet");
        rows.append(row);
    }
    return rows;
}

int StatusFacts::arrayWaiting() const
{
    return m_sources.rules.noPairArray().waiting();
}

// The array's own count: NoPairSlots sizes it at start-up.
int StatusFacts::arrayCapacity() const
{
    return m_sources.rules.noPairArray().slotCount();
}

// Healthy means that no reason was found. The reasons come from the optional notRunning callback
// and from the log file; links, store and e-mail have no say here.
StatusFacts::Health StatusFacts::health() const
{
    Health h;
    // The callback may be unset, and calling an empty std::function would throw. Unset and an
    // empty answer both mean there is nothing to report.
    const QString notRunning = m_sources.notRunning ? m_sources.notRunning() : QString();
    if (!notRunning.isEmpty())
        h.reasons.append(notRunning);
    LogClass &file = m_sources.logs.logFile();
    // A log file that is switched off is not a fault, so its path is looked at only when it is
    // enabled.
    if (file.enabled()) {
        const QFileInfo info(file.fileFullPath());
        // Lost lines are tested first because that reason says the most: since when, why and how
        // many. The plain reason is the other branch, so the log file adds at most one.
        if (file.isLosingLines())
            h.reasons.append(QStringLiteral("log file cannot be written since ") + file.losingSince()
                + QStringLiteral(": ") + file.fileFullPath() + QStringLiteral(" (") + file.lossReason()
                + QStringLiteral("), ") + QString::number(file.linesLostSince()) + QStringLiteral(" lines lost"));
        else if (!file.isConnected() || !info.exists() || !info.isWritable())
            h.reasons.append(QStringLiteral("log file cannot be written: ") + file.fileFullPath());
    }
    h.ok = h.reasons.isEmpty();
    return h;
}

// Starts from the health reasons, so a hub that is not healthy is not ready either. It then asks
// that each active output be usable and that at least one server link be connected.
StatusFacts::Health StatusFacts::readiness() const
{
    Health r = health();
    SocketArray &outputs = m_sources.outputSockets.sockets();
    for (int i = 0; i < m_sources.outputLinks.servedCount(); ++i) {
        const OutputLink &link = m_sources.outputLinks.at(i);
        if (!link.Active)
            continue;
        // An output with a client is in the connected state and no longer in the listening one, so
        // both must be accepted.
        if (!isUp(outputs, i, HubSocket::SocketState::Listening)
            && !isUp(outputs, i, HubSocket::SocketState::Connected))
            r.reasons.append(QStringLiteral("output ") + link.Description + QStringLiteral(" is not listening"));
    }
    // One connected link is enough, and the loop stops at the first. With no served links the loop
    // does not run and the hub is not ready.
    bool anyServer = false;
    for (int i = 0; i < m_sources.serverLinks.servedCount() && !anyServer; ++i)
        anyServer = isUp(m_sources.serverSockets.wskServers(), i, HubSocket::SocketState::Connected);
    if (!anyServer)
        r.reasons.append(QStringLiteral("no server link is connected"));
    // Must be set again: health() set it before the output and server reasons were added.
    r.ok = r.reasons.isEmpty();
    return r;
}

// Lists troubles in short form, without paths or counts of lost lines. It reaches further than
// readiness: a single server link down, failing e-mail or a store that is not connected appears
// here though none of these alone makes the hub unready.
QStringList StatusFacts::degraded() const
{
    QStringList parts;
    const QString notRunning = m_sources.notRunning ? m_sources.notRunning() : QString();
    if (!notRunning.isEmpty())
        parts << notRunning;
    // Inactive links are left out of both counts. With 3 active links of which 1 is connected, the
    // text reads "2 of 3 server links down".
    int active = 0;
    int down = 0;
    for (const LinkRow &row : serverRows()) {
        active += row.active ? 1 : 0;
        down += row.active && !row.connected ? 1 : 0;
    }
    // With no active link down is 0 too, so this case needs its own text or it would pass in
    // silence.
    if (active == 0)
        parts << QStringLiteral("no server link is active");
    else if (down > 0)
        parts << QStringLiteral("%1 of %2 server links down").arg(down).arg(active);
    // An inactive output has the state closed, so it is not listed.
    for (const LinkRow &row : outputRows())
        if (row.linkState == QStringLiteral("failed"))
            parts << QStringLiteral("output ") + row.name + QStringLiteral(" not listening");
    const EmailSender &email = m_sources.email;
    // The mail must be enabled as well as failing, so a failure time left from before it was
    // switched off is not reported.
    if (email.enableEmail() && email.failingSince().isValid())
        parts << QStringLiteral("e-mail failing since ") + email.failingSince().toString(QStringLiteral("HH:mm"));
    if (m_sources.store.isEnabled() && !m_sources.store.isConnected())
        parts << QStringLiteral("store not connected");
    LogClass &file = m_sources.logs.logFile();
    const QFileInfo info(file.fileFullPath());
    // These are the tests health() makes, folded into one, so the two agree on when the log file
    // is in trouble.
    if (file.enabled() && (file.isLosingLines() || !file.isConnected() || !info.exists() || !info.isWritable()))
        parts << QStringLiteral("log file not written");
    return parts;
}

// Fills a fresh registry on each call and returns its text. The rows are fetched once at the top,
// so the row-based values of one scrape come from the same reading; counters are read as each
// metric is added.
QByteArray StatusFacts::metrics() const
{
    using Type = MetricsRegistry::Type;
    using Labels = MetricsRegistry::Labels;
    MetricsRegistry m;
    const StatusCounters &c = m_sources.counters;
    QList<LinkRow> servers = serverRows();
    QList<LinkRow> outputs = outputRows();
    // Two rows of one name would give one series twice, which spoils the whole scrape.
    for (QList<LinkRow> *rows : { &servers, &outputs }) {
        // The first row keeps its name and a later one of the same name gets its index: "A" at 0
        // and "A" at 1 become "A" and "A [1]". Links and outputs each have their own set, since
        // they are told apart by different label names.
        QSet<QString> seen;
        for (LinkRow &row : *rows) {
            if (seen.contains(row.name))
                row.name += QStringLiteral(" [%1]").arg(row.index);
            seen.insert(row.name);
        }
    }
    const auto linkLabel = [](const LinkRow &row) { return Labels { { QStringLiteral("link"), row.name } }; };
    const auto outputLabel = [](const LinkRow &row) { return Labels { { QStringLiteral("output"), row.name } }; };

    // Declares the metric once and then adds one sample per link, which keeps the samples of a
    // metric together. The value function gets the index for counter lookups and the row for
    // socket facts; its result is turned into an unsigned whole number, so it must not be
    // negative.
    const auto perServer = [&](const QString &name, Type type, const QString &help, auto value) {
        m.declare(name, type, help);
        for (const LinkRow &row : servers)
            m.add(name, quint64(value(row.index, row)), linkLabel(row));
    };
    perServer(QStringLiteral("zenthub_server_link_state"), Type::Gauge,
        QStringLiteral("Socket state of the server link (0 closed ... 7 connected, 9 error)."),
        [](int, const LinkRow &row) { return row.socketState; });
    perServer(QStringLiteral("zenthub_server_link_connected"), Type::Gauge,
        QStringLiteral("1 while the server link is connected."),
        [](int, const LinkRow &row) { return row.connected ? 1 : 0; });
    perServer(QStringLiteral("zenthub_server_link_records_received_total"), Type::Counter,
        QStringLiteral("Complete records received on the server link."),
        [&](int i, const LinkRow &) { return c.link(i).records; });
    perServer(QStringLiteral("zenthub_server_link_acknowledgements_total"), Type::Counter,
        QStringLiteral("Acknowledgements written to the server (records and heartbeats)."),
        [&](int i, const LinkRow &) { return c.link(i).acknowledgements; });
    perServer(QStringLiteral("zenthub_server_link_rejects_total"), Type::Counter,
        QStringLiteral("Reject frames written to the server."),
        [&](int i, const LinkRow &) { return m_sources.serverSockets.counts(i).rejects; });
    perServer(QStringLiteral("zenthub_server_link_heartbeats_total"), Type::Counter,
        QStringLiteral("Heartbeats received from the server."),
        [&](int i, const LinkRow &) { return m_sources.serverSockets.counts(i).heartbeats; });
    perServer(QStringLiteral("zenthub_server_link_connects_total"), Type::Counter,
        QStringLiteral("Connections made to the server."), [&](int i, const LinkRow &) { return c.link(i).connects; });
    perServer(QStringLiteral("zenthub_server_link_losses_total"), Type::Counter,
        QStringLiteral("Connections to the server that ended without the hub closing them."),
        [&](int i, const LinkRow &) { return c.link(i).losses; });

    // The same pattern for outputs, with the label "output" in place of "link".
    const auto perOutput = [&](const QString &name, Type type, const QString &help, auto value) {
        m.declare(name, type, help);
        for (const LinkRow &row : outputs)
            m.add(name, quint64(value(row.index, row)), outputLabel(row));
    };
    SocketArray &outputSockets = m_sources.outputSockets.sockets();
    perOutput(QStringLiteral("zenthub_output_state"), Type::Gauge,
        QStringLiteral("Socket state of the output port (0 closed, 2 listening, 7 connected, 9 error)."),
        [](int, const LinkRow &row) { return row.socketState; });
    perOutput(QStringLiteral("zenthub_output_clients_connected"), Type::Gauge,
        QStringLiteral("Clients connected to the output port (0 or 1)."),
        [](int, const LinkRow &row) { return row.connected ? 1 : 0; });
    perOutput(QStringLiteral("zenthub_output_packets_sent_total"), Type::Counter,
        QStringLiteral("Packets handed to the output's client."),
        [&](int i, const LinkRow &) { return c.output(i).sent; });
    perOutput(QStringLiteral("zenthub_output_send_failures_total"), Type::Counter,
        QStringLiteral("Packets the output could not send (no client, or the send failed)."),
        [&](int i, const LinkRow &) { return c.output(i).failures; });
    perOutput(QStringLiteral("zenthub_output_bytes_waiting"), Type::Gauge,
        QStringLiteral("Bytes written to the output's client and not yet sent."), [&](int i, const LinkRow &) {
            // Only a connected output has a client to owe bytes to, so a listening or missing
            // socket reports 0. The exists test guards at() here as well.
            return outputSockets.exists(i) && outputSockets.at(i).state() == HubSocket::SocketState::Connected
                ? outputSockets.at(i).bytesToWrite()
                : 0;
        });

    // For metrics with one sample and no labels. Values pass as double, so whole-number counters
    // are exact up to 2^53.
    const auto single = [&](const QString &name, Type type, const QString &help, double value) {
        m.declare(name, type, help);
        m.add(name, value);
    };
    single(QStringLiteral("zenthub_array_waiting"), Type::Gauge, QStringLiteral("Packets waiting in the array."),
        arrayWaiting());
    single(
        QStringLiteral("zenthub_array_capacity"), Type::Gauge, QStringLiteral("Slots of the array."), arrayCapacity());
    single(QStringLiteral("zenthub_array_refused_records_total"), Type::Counter,
        QStringLiteral("Records the full array could not take."), double(c.refused()));
    single(QStringLiteral("zenthub_releases_total"), Type::Counter,
        QStringLiteral("Packets the rules released to the outputs."), double(m_sources.rules.releaseCount()));
    // Adds up the same counters that the per-output metric shows, so the total matches its parts:
    // outputs with 10, 5 and 0 packets give 15. Inactive outputs count too, since they have rows.
    quint64 forwards = 0;
    for (const LinkRow &row : outputs)
        forwards += c.output(row.index).sent;
    single(QStringLiteral("zenthub_forwards_total"), Type::Counter,
        QStringLiteral("Packets handed to output clients, all outputs together."), double(forwards));

    // A number gets a series once it has an entry in the map. With an empty map the metric is
    // declared but has no sample. QMap runs in key order, so the series come out by rising number.
    const auto byNumber = [&](const QString &name, const QString &help, const QMap<int, quint64> &counts) {
        m.declare(name, Type::Counter, help);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            m.add(name, it.value(), { { QStringLiteral("number"), QString::number(it.key()) } });
    };
    byNumber(QStringLiteral("zenthub_notifications_total"), QStringLiteral("Rule notifications raised, by number."),
        c.notifications());
    byNumber(
        QStringLiteral("zenthub_error_events_total"), QStringLiteral("Error events raised, by number."), c.errors());

    const StoredPackets::InsertCounts &inserts = m_sources.packets.insertCounts();
    const QString insertsName = QStringLiteral("zenthub_store_inserts_total");
    // Declared once for the four samples below, which differ in their labels. They are added even
    // at zero, so each table and result has its series from the first scrape.
    m.declare(insertsName, Type::Counter, QStringLiteral("Inserts into the SQL store, by table and result."));
    const auto insert = [&](const char *table, const char *result, quint64 n) {
        m.add(insertsName, n,
            { { QStringLiteral("table"), QString::fromLatin1(table) },
                { QStringLiteral("result"), QString::fromLatin1(result) } });
    };
    insert("ZENT000Data", "stored", inserts.dataStored);
    insert("ZENT000Data", "failed", inserts.dataFailed);
    insert("ZENTNotifications", "stored", inserts.notificationsStored);
    insert("ZENTNotifications", "failed", inserts.notificationsFailed);
    // A flag is written as 1 or 0, because a sample holds a number.
    single(QStringLiteral("zenthub_store_inserts_held"), Type::Gauge,
        QStringLiteral("1 while the store takes no insert until it is opened again."),
        m_sources.store.state().InsertsHeld ? 1 : 0);
    single(QStringLiteral("zenthub_store_connected"), Type::Gauge,
        QStringLiteral("1 while the SQL store is connected."), m_sources.store.isConnected() ? 1 : 0);

    single(QStringLiteral("zenthub_email_queue_length"), Type::Gauge,
        QStringLiteral("E-mail messages waiting to be sent."), m_sources.email.waitingCount());
    single(QStringLiteral("zenthub_email_messages_retrying"), Type::Gauge,
        QStringLiteral("E-mail messages kept for a retry after a failure that may pass."),
        m_sources.email.retryCount());
    single(QStringLiteral("zenthub_email_messages_sent_total"), Type::Counter,
        QStringLiteral("E-mail messages the mail server accepted."), double(m_sources.email.sentCount()));
    single(QStringLiteral("zenthub_email_messages_lost_total"), Type::Counter,
        QStringLiteral("E-mail messages lost: refused by a full queue or not accepted by the server."),
        double(m_sources.email.lostCount()));
    single(QStringLiteral("zenthub_log_lines_lost_total"), Type::Counter,
        QStringLiteral("Lines the log file could not take (a failed write)."),
        double(m_sources.logs.logFile().linesLostTotal()));
    single(QStringLiteral("zenthub_shell_commands_started_total"), Type::Counter,
        QStringLiteral("Shell commands started."), double(m_sources.shell.startedCount()));
    single(QStringLiteral("zenthub_shell_commands_failed_total"), Type::Counter,
        QStringLiteral("Shell commands that could not be started."), double(m_sources.shell.failedCount()));

    const QString arrivalName = QStringLiteral("zenthub_arrival_handling_seconds");
    m.declare(arrivalName, Type::Histogram,
        QStringLiteral("Time from a server socket's read notification to its acknowledgement written."));
    // The arrival times go in as a whole through a call of their own, since a histogram is more
    // than the single value that add() takes.
    m.addHistogram(arrivalName, c.arrivals());

    single(QStringLiteral("process_cpu_seconds_total"), Type::Counter,
        QStringLiteral("User and system CPU time of the hub in seconds."), cpuSeconds());
    single(QStringLiteral("process_resident_memory_bytes"), Type::Gauge,
        QStringLiteral("Resident memory of the hub in bytes."), residentBytes());
    // This is the time handed to the constructor, so it stays the same for as long as this object
    // lives.
    single(QStringLiteral("process_start_time_seconds"), Type::Gauge,
        QStringLiteral("Start time of the hub since the Unix epoch in seconds."),
        double(m_startTime.toSecsSinceEpoch()));
    return m.text();
}

// Cuts a log line down to what may be served. The steps go from coarse to fine: a store failure
// keeps just its prefix and returns at once, a line of many parts keeps its first two, and an SQL
// text is cut before its values.
QString StatusFacts::servedSystemLine(const QString &line)
{
    // A store's failure line quotes the database, and the database the row's
    // values; the store gives the copy to serve. Without one, only its start.
    for (const QString &prefix : { QStringLiteral(" IMD: SQL Database Error "), QStringLiteral(" CSD: SQL Database Error ") })
        if (line.startsWith(prefix))
            return prefix + QStringLiteral("(the database's text is not shown)");
    QString served = line;
    // An error event's line: function, description, then the failure's detail lines.
    const QStringList parts = served.split(QStringLiteral("\r\n"));
    // Two parts or fewer stay whole. "F\r\nD\r\nX" becomes "F\r\nD", with the detail from the
    // third part on dropped.
    if (parts.size() > 2)
        served = parts[0] + QStringLiteral("\r\n") + parts[1];
    const qsizetype sql = served.indexOf(QStringLiteral("SQL Error in string "));
    if (sql >= 0) {
        // The search starts at the marker, so a bracket earlier in the line is not taken for the
        // values. The two spaces belong to the pattern: "SQL Error in string Q  [5]" becomes "SQL
        // Error in string Q". Without the pattern the line stays as it is.
        const qsizetype values = served.indexOf(QStringLiteral("  ["), sql);
        if (values >= 0)
            served = served.left(values);
    }
    return served;
}

// Each part is written as two hex digits padded with zero, since a lone digit would shift the ones
// after it. Red 255, green 128 and blue 0 give "#ff8000". The parts are taken through GridColour,
// so the packing of the number is not assumed here.
QString StatusFacts::htmlColour(unsigned colour)
{
    return QStringLiteral("#%1%2%3")
        .arg(GridColour::red(colour), 2, 16, QLatin1Char('0'))
        .arg(GridColour::green(colour), 2, 16, QLatin1Char('0'))
        .arg(GridColour::blue(colour), 2, 16, QLatin1Char('0'));
}
