/*
 * Runs the hub's outgoing connections to the ZENT servers, one socket per served row of the
 * servers recordset. Loading copies rows into the link table, and the supervision pass then
 * compares each active link's LinkState with its socket's state to connect, accept, time out or
 * close it. Arriving bytes go through ServerFraming, complete records go to the RecordIntake, and
 * the replies of one arrival leave in a single write. Log lines, counts and events of an arrival
 * wait in m_rest until finishArrivals, which loading, supervision and the closing paths call first
 * so that the log keeps its order. SendIdle is shared by sending and closing: it is false while a
 * send is outstanding.
 */
#include "links/ServerLinks.h"

#include "base/Clock.h"
#include "base/Converted.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/Guard.h"
#include "base/HubTicks.h"
#include "base/LinkStatusSink.h"
#include "base/WholeNumber.h"
#include "config/ConfigRecordsets.h"
#include "config/GridLayouts.h"
#include "links/FieldChange.h"
#include "links/LinkSteps.h"
#include "links/RecordIntake.h"
#include "links/ServerFraming.h"
#include "links/Wire.h"
#include "log/LogChannels.h"

#include <QVariant>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

const QByteArray &AckBytes = Wire::ackFrame();
const QByteArray &RejectBytes = Wire::rejectFrame();

// A column value as the loader takes it: a null cannot be converted.
std::optional<QString> textOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// "yes", "Y" and "y" all give "Y". An empty text gives an empty letter, which is a value and
// replaces the field, while a null gives nothing and leaves the field alone.
std::optional<QString> firstLetterOf(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toString().left(1).toUpper();
}

struct Cell
{
    QString row; // the row's Description
    const char *column;
};

// Why a value of a link row does not convert: the row's table, Description,
// column and value ("ZENTServer SITE-T Port '2700l' is not a whole number").
QString valueFailure(const Cell &cell, const QString &value, const QString &what)
{
    const QString row = cell.row.isEmpty() ? QStringLiteral("(no Description)") : cell.row;
    // A null value is left out of the message, while an empty text that is not null shows as a
    // pair of quotes, so the two cases can be told apart in the log.
    const QString shown = value.isNull() ? QString() : QLatin1Char('\'') + value + QLatin1Char('\'');
    return QStringLiteral("ZENTServer ") + row + QLatin1Char(' ') + QLatin1String(cell.column)
        + (shown.isEmpty() ? QString() : QLatin1Char(' ') + shown) + QLatin1Char(' ') + what;
}

// A whole number in [low, high]: an integer, or a decimal rounded with halves
// to the even neighbour, as the StartUp values are; anything else cannot be
// converted.
Converted<qint64> wholeNumberOf(const QString &text, qint64 low, qint64 high, const Cell &cell)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    qint64 number = trimmed.toLongLong(&ok);
    if (!ok) {
        // Reached when the text is not a plain integer: "2.5" becomes 2, "3.5" becomes 4 and "1e3"
        // becomes 1000, while "2700l" fails both conversions. The limit on the size keeps the cast
        // to qint64 below within range.
        const double real = trimmed.toDouble(&ok);
        if (!ok || !std::isfinite(real) || std::fabs(real) > 1e15)
            return Converted<qint64>::failed(valueFailure(cell, text, QStringLiteral("is not a whole number")));
        number = static_cast<qint64>(WholeNumber::roundHalfEven(real));
    }
    if (number < low || number > high)
        return Converted<qint64>::failed(
            valueFailure(cell, text, QStringLiteral("is out of range (%1 to %2)").arg(low).arg(high)));
    return number;
}

// A number column of the row, as a Number of its own width.
template <typename Number> Converted<Number> numberOf(const QVariant &value, const Cell &cell)
{
    if (value.isNull())
        return Converted<Number>::failed(valueFailure(cell, QString(), QStringLiteral("is empty")));
    // The limits are those of the target type, so the narrowing cast further down cannot change
    // the number. For a qint16 column "40000" fails as out of range (-32768 to 32767) instead of
    // wrapping to a negative count.
    const Converted<qint64> number = wholeNumberOf(
        value.toString(), std::numeric_limits<Number>::min(), std::numeric_limits<Number>::max(), cell);
    if (!number)
        return Converted<Number>::failed(number.failure());
    return static_cast<Number>(*number);
}

} // namespace

ServerLinks::ServerLinks(const Clock &clock, ConfigRecordsets &recordsets, ServerLinkTable &links, LogChannels &logs,
    LinkStatusSink &status, ErrorSink &errors, GridLayouts &layouts, RecordIntake &intake, Acknowledged acknowledged,
    QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_recordsets(recordsets)
    , m_links(links)
    , m_logs(logs)
    , m_status(status)
    , m_errors(errors)
    , m_layouts(layouts)
    , m_sockets(ServerLinkTable::Size)
    , m_intake(intake)
    , m_acknowledged(std::move(acknowledged))
{
    // The events are connected before the timer starts, and the timer runs from construction on:
    // there is no separate start call. At 100 ms the rule pass comes up to ten times a second.
    LinkSteps::connectSocketEvents(m_sockets, this);

    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, &ServerLinks::wskServersTick);
    m_timer.start();
}

ServerLinks::~ServerLinks()
{
    m_timer.stop();
}

void ServerLinks::wskServersTick()
{
    // What the last arrivals left waiting is written before the rules run, so a line the rule pass
    // writes comes after the data that led to it.
    finishArrivals();
    guarded(m_errors, ErrorNumber::RulePass, QString(), [this] { m_intake.rulePass(); });
}

// Goes over all the slots of the table and not just the served ones, and closes without asking
// SendIdle, so a send still outstanding does not hold up the shutdown. The waiting lines are
// written first, while the sinks are still in use.
void ServerLinks::unload()
{
    finishArrivals();
    m_timer.stop();
    for (int i = 0; i < ServerLinkTable::Size; ++i) {
        if (m_sockets.exists(i))
            m_sockets.at(i).close();
    }
}

// Goes through load(), the same call that prepares sockets in initClients. Code that must deal
// only with sockets already there tests exists() and then uses at(), as unload does.
HubSocket &ServerLinks::socket(int i)
{
    return m_sockets.load(i);
}

QString ServerLinks::named(int i) const
{
    return QStringLiteral("[") + QString::number(i) + QStringLiteral("]  ") + m_links.at(i).Description;
}

void ServerLinks::log(const QString &message)
{
    m_logs.logServers(message);
}

void ServerLinks::status(int i, const QString &text, ColourCode colour)
{
    m_status.showLinkStatus(LinkStatusSink::Servers, static_cast<qint16>(i), text, colour);
}

// Forgets the half received frame and the overflow state together, because both belong to one
// connection. If STX A B stayed in RxBuffer and the next connection sent STX C ETX, the framing
// would join them into a single record A B STX C.
void ServerLinks::dropPending(int i)
{
    link(i).RxBuffer.clear();
    m_discarding[static_cast<std::size_t>(i)] = false;
}

// ---- loading ---------------------------------------------------------------

void ServerLinks::initClients()
{
    const int now = m_links.servedCount();
    const int before = qMin(m_links.loadedServerCount(), ServerLinkTable::Size);
    const QDateTime at = m_clock.now();
    for (int i = before; i < now; ++i) {
        m_sockets.load(i);
        m_links.reset(i, at);
    }
    for (int i = now; i < before; ++i) {
        closeServerSocket(i);
        m_links.reset(i, at);
    }
}

void ServerLinks::loadServerClients()
{
    // Waiting lines take the link's Description when they are written, so they must go out before
    // the rows can change it.
    finishArrivals();
    initClients();
    if (m_links.serverCount() > ServerLinkTable::Size)
        log(QStringLiteral("System: The servers table has ") + QString::number(m_links.serverCount())
            + QStringLiteral(" rows; only the first ") + QString::number(ServerLinkTable::Size)
            + QStringLiteral(" are served."));
    Recordset &rows = m_recordsets.servers();
    passOver([&] { rows.moveFirst(); });
    for (int i = 0; i < m_links.servedCount(); ++i) {
        // The state decides how a row is taken. A connected link is closed if its connection data
        // changed; a link in a state not named here, such as Closed or InTransition, keeps its
        // fields.
        switch (link(i).LinkState) {
        case ServerLinkState::Prepared:
        case ServerLinkState::Loaded:
        case ServerLinkState::UpdateRequested:
            loadLink(i, false);
            break;
        case ServerLinkState::Connected:
            loadLink(i, true);
            break;
        default:
            break;
        }
        // Moves on for skipped links as well, since loadLink reads whatever row is current: row i
        // must stay with link i.
        passOver([&] { rows.moveNext(); });
    }
}

// Copies the current row into link i, field by field, and logs each difference. Only a change of
// Active, Address or Port sets changed, as these decide whether and where the link connects; new
// periods, limits or names take effect on the open connection. The caller must have placed the
// recordset on the row of link i.
void ServerLinks::loadLink(int i, bool reconnectOnChange)
{
    Recordset &row = m_recordsets.servers();
    ServerLink &l = link(i);
    bool changed = false;
    const auto column = [&row](const char *name) { return row.value(QLatin1String(name)); };
    const auto asText = [](const QVariant &v) { return v.isNull() ? QString() : v.toString(); };
    const auto cell = [&](const char *name) { return Cell { asText(column("Description")), name }; };
    // A null does not convert: the field keeps what it had.
    const auto updateText = [&](QString &field, const std::optional<QString> &value, const char *name) {
        return value && updateField(i, field, *value, QString::fromLatin1(name));
    };
    // A value that does not convert is named in the System log; the link keeps what it had.
    const auto converting = [&](const char *name, auto &field) {
        passOver([&] {
            using Number = std::remove_reference_t<decltype(field)>;
            const Converted<Number> value = numberOf<Number>(column(name), cell(name));
            if (value)
                updateField(i, field, *value, QString::fromLatin1(name));
            else
                m_logs.logSystem(QStringLiteral("System: ") + value.failure()
                    + QStringLiteral("; the link goes on with %1 %2").arg(QLatin1String(name)).arg(qint64(field)));
        });
    };

    // Set before the Active column is looked at, because the enabled and disabled lines below show
    // it.
    passOver([&] { l.HostPort = asText(column("Address")) + QStringLiteral(":") + asText(column("Port")); });
    passOver([&] { updateText(l.Description, textOf(column("Description")), "Description"); });
    passOver([&] { updateText(l.Store, firstLetterOf(column("Store")), "Store"); });
    converting("NoEvents", l.NoEvents);
    converting("NoPair1", l.NoPair1);
    converting("EmailPeriod", l.EmailPeriod);
    converting("ShellPeriod", l.ShellPeriod);
    passOver([&] { updateText(l.EmailEnabled, firstLetterOf(column("EmailEnabled")), "EmailEnabled"); });
    passOver([&] { updateText(l.ShellEnabled, firstLetterOf(column("ShellEnabled")), "ShellEnabled"); });
    passOver([&] {
        const QVariant active = column("Active");
        // A null Active is not "Y": the link is not served.
        if (!active.isNull() && firstLetterOf(active) == QLatin1String("Y")) {
            if (!l.Active) {
                l.Active = true;
                changed = true;
                log(QStringLiteral("System: Update has enabled socket ") + named(i) + QStringLiteral("  To ")
                    + l.HostPort);
            }
            status(i, QStringLiteral("[Active] Restart requested"), ColourCode::Green);
        } else {
            if (l.Active) {
                l.Active = false;
                changed = true;
                log(QStringLiteral("System: Update has disabled socket ") + named(i) + QStringLiteral("  To ")
                    + l.HostPort);
            }
            status(i, QStringLiteral("[IN-Active] Socket is disabled"), ColourCode::Grey);
        }
    });
    passOver([&] {
        if (updateText(l.Address, textOf(column("Address")), "Address"))
            changed = true;
    });
    passOver([&] {
        if (updateText(l.Port, textOf(column("Port")), "Port"))
            changed = true;
    });
    // The port is kept as text and converted at each connect; say at once when it cannot be.
    passOver([&] {
        if (!l.Active)
            return;
        if (const Converted<qint64> port = wholeNumberOf(l.Port, 1, 65535, Cell { l.Description, "Port" }); !port)
            m_logs.logSystem(QStringLiteral("System: ") + port.failure() + QStringLiteral("; the link cannot connect"));
    });

    // On this path a change does not close the socket; the link just becomes Loaded and is left to
    // the supervision pass.
    if (!reconnectOnChange) {
        l.LinkState = ServerLinkState::Loaded;
        status(i, QStringLiteral("Socket loaded"), ColourCode::Green);
        return;
    }
    // A link that has just been disabled must be closed here, since the supervision pass skips
    // inactive links and would leave the connection open.
    if (changed) {
        log(QStringLiteral("System: Update closing socket on ") + named(i));
        closeServerSocket(i);
    }
    l.LinkState = ServerLinkState::Loaded;
}

// Returns true when the field really changed, which is how loadLink learns that a reconnect is
// due. An equal value writes no line, so reloading an unchanged row does not fill the log. The
// field is assigned before the line is built: when Description goes from A to B, the line already
// names the link B.
template <typename Value> bool ServerLinks::updateField(int i, Value &field, const Value &value, const QString &name)
{
    if (field == value)
        return false;
    field = value;
    const QString shown = [&value] {
        if constexpr (std::is_same_v<Value, QString>)
            return value;
        else
            return QString::number(value);
    }();
    log(FieldChange::updatedLine(i, link(i).Description, name, shown));
    return true;
}

void ServerLinks::checkServerPostUpdate()
{
    // Active is handed over by reference, so the shared step works on the table's own flag and not
    // on a copy.
    LinkSteps::checkActiveAfterUpdate(
        m_recordsets.servers(), m_links.servedCount(), true, [this](int i) -> bool & { return link(i).Active; },
        [this](int i) { closeServerSocket(i); }, [this](const QString &line) { log(line); },
        [this](int i, const QString &text, ColourCode colour) { status(i, text, colour); });
    m_layouts.applyGridColumns(GridLayouts::Grid::Servers);
    m_status.layoutServerStatusGrid();
}

// Overwrites the state of each served link, connected or not. The next supervision pass finds a
// connected one in UpdateRequested, starts its liveness time afresh and logs it as updated; the
// connection itself is not closed here.
void ServerLinks::forceUpdate()
{
    log(QStringLiteral("System: Force all servers to perform update."));
    for (int i = 0; i < m_links.servedCount(); ++i)
        link(i).LinkState = ServerLinkState::UpdateRequested;
}

void ServerLinks::updateAfterCommit()
{
    m_status.layoutServerStatusGrid();
    // Loading must come before forceUpdate: it recognises open connections by the state Connected
    // and closes those whose address, port or Active changed. With UpdateRequested already set,
    // they would take the path that does not close.
    loadServerClients();
    forceUpdate();
    checkServerPostUpdate();
}

void ServerLinks::clearEventCounters()
{
    finishArrivals();
    log(QStringLiteral("System: Clear all server event counters."));
    for (int i = 0; i < m_links.servedCount(); ++i)
        link(i).EventCount = 0;
}

// ---- supervision -----------------------------------------------------------

void ServerLinks::updateServerClients()
{
    finishArrivals();
    // One time serves the whole pass, so the links are measured against the same moment however
    // long the earlier ones took.
    const QDateTime now = m_clock.now();
    for (int i = 0; i < m_links.servedCount(); ++i) {
        // Starts as true so that a link whose step throws, and so returns nothing, does not end
        // the pass. Only a false from superviseLink does, which comes from a failed heartbeat in
        // checkConnected.
        bool passGoesOn = true;
        // One link's failure (a Port that does not convert) is that link's
        // alone: raised with it as the source, and the next link is served.
        guarded(m_errors, ErrorNumber::SystemTick, link(i).Description, [&] { passGoesOn = superviseLink(i, now); });
        if (!passGoesOn)
            return;
    }
}

// Moves one link a step on, according to its socket's state. LastSocketState remembers what the
// pass before saw, so that a lost connection is reported at the change and not on each pass.
// Prepared links have no row loaded yet and inactive ones must stay closed, so both are left
// alone.
bool ServerLinks::superviseLink(int i, const QDateTime &now)
{
    ServerLink &l = link(i);
    if (l.LinkState == ServerLinkState::Prepared || !l.Active)
        return true;
    const QString description = l.Description;
    switch (socket(i).state()) {
    case SocketState::Connected:
        return checkConnected(i, now);
    case SocketState::Closing:
        closeServerSocket(i);
        // Remembering Closing, which differs from Closed, lets the next pass report the lost
        // connection once when it finds the socket closed.
        l.LastSocketState = SocketState::Closing;
        l.LinkState = ServerLinkState::Closed;
        break;
    case SocketState::Closed:
        if (l.LastSocketState != SocketState::Closed)
            m_errors.createError(description, ErrorNumber::ServerConnectionLost, QString());
        l.LinkState = ServerLinkState::Closed;
        // Seen before the restart: a restart that fails each second does not
        // report the lost connection again each second.
        l.LastSocketState = SocketState::Closed;
        restartServerSocket(i);
        break;
    default:
        // Set although the socket is not closed: an attempt that ends without a connection is then
        // found Closed with Closed before it, and is not reported as a lost connection.
        l.LastSocketState = SocketState::Closed;
        if (!(l.LastHeard.addSecs(LivenessSeconds) < now)) {
            log(QStringLiteral("System: Socket [") + QString::number(i) + QStringLiteral("] ") + description
                + QStringLiteral(" in transition"));
            status(i, QStringLiteral("Socket in transition"), ColourCode::Red);
            l.LinkState = ServerLinkState::InTransition;
        } else {
            log(QStringLiteral("System: Socket failed in transition. Closing Socket [") + QString::number(i)
                + QStringLiteral("] ") + description);
            closeServerSocket(i);
            l.LinkState = ServerLinkState::Closed;
            // Gives the next attempt a full LivenessSeconds. A restart does not touch LastHeard,
            // so with the old time the next pass would find the new attempt too late at once.
            l.LastHeard = now;
            status(i, QStringLiteral("Socket failed"), ColourCode::Red);
            m_errors.createError(description, ErrorNumber::ServerTransitionFailed, QString());
        }
        break;
    }
    return true;
}

// Handles an open connection. In any state but Connected this is the first pass to see it, so
// LastHeard starts at now and the state becomes Connected; from then on silence is measured.
// Returns false after a failed heartbeat, which ends the pass, and the links behind it wait for
// the next one.
bool ServerLinks::checkConnected(int i, const QDateTime &now)
{
    ServerLink &l = link(i);
    const QString socketName = QStringLiteral("Socket [") + QString::number(i) + QStringLiteral("] ") + l.Description;
    switch (l.LinkState) {
    // A reload puts a connected link in Loaded even when its row did not change, so it comes here
    // with its connection intact and is logged as new.
    case ServerLinkState::Loaded:
        l.LastHeard = now;
        log(QStringLiteral("System: New ") + socketName + QStringLiteral(" now connected"));
        status(i, QStringLiteral("New Socket connected"), ColourCode::Green);
        break;
    case ServerLinkState::UpdateRequested:
        l.LastHeard = now;
        log(QStringLiteral("System: Updated ") + socketName + QStringLiteral(" now connected"));
        status(i, QStringLiteral("Updated Socket connected"), ColourCode::Green);
        break;
    // The usual way in after a restart: the pass set Closed before it called restartServerSocket,
    // and the connection was made before the next pass looked.
    case ServerLinkState::Closed:
        l.LastHeard = now;
        log(QStringLiteral("System: Previously CLOSEd. ") + socketName + QStringLiteral(" now connected"));
        status(i, QStringLiteral("Socket re-connected"), ColourCode::Green);
        break;
    case ServerLinkState::Connected:
        if (l.LastHeard.addSecs(LivenessSeconds) < now) {
            log(QStringLiteral("System: Connected but Socket heart beat has failed. Closing ") + socketName);
            // A busy link stays in state 3 and is looked at again a minute later.
            if (closeServerSocket(i))
                l.LinkState = ServerLinkState::Closed;
            l.LastHeard = now;
            status(i, QStringLiteral("Socket failed heartbeat"), ColourCode::Red);
            m_errors.createError(l.Description, ErrorNumber::ServerHeartbeatFailed, QString());
            return false;
        }
        break;
    // A link that an earlier pass found still connecting is InTransition and comes here, so
    // despite its wording this line can stand for an ordinary connect.
    default:
        l.LastHeard = now;
        log(QStringLiteral("System: Previously Unknown state.  ") + socketName + QStringLiteral(" now connected"));
        status(i, QStringLiteral("UNK Socket re-connected"), ColourCode::Green);
        break;
    }
    l.LinkState = ServerLinkState::Connected;
    l.LastSocketState = SocketState::Connected;
    return true;
}

// Starts a connection attempt and returns without waiting for it; a later pass sees the outcome.
// It does nothing while the retry time runs or the link is inactive. The comparison is strict:
// with RetryAfter at 12:00:15, the first attempt comes after that moment and not at it.
void ServerLinks::restartServerSocket(int i)
{
    finishArrivals();
    ServerLink &l = link(i);
    // While the servers grid is open for editing nothing reconnects.
    if (!m_recordsets.servers().isReadOnly())
        return;
    if (!(l.RetryAfter < m_clock.now()) || !l.Active)
        return;
    HubSocket &s = socket(i);
    s.setRemoteHost(l.Address);
    // The text is converted at each attempt, so a corrected Port is used without further steps.
    // "0" and "70000" fail the range, and the throw leaves the function before anything of the
    // connection is touched but the host name.
    const Converted<qint64> port = wholeNumberOf(l.Port, 1, 65535, Cell { l.Description, "Port" });
    // A port that cannot be used fails the supervision step: the guard raises it.
    if (!port)
        throw std::invalid_argument(port.failure().toStdString());
    s.setRemotePort(static_cast<int>(*port));
    s.setLocalPort(0);
    // Each acknowledgement at once, also while the one before is not yet ACKed.
    s.setNoDelay(true);
    // Both must be done before connecting: bytes of the old connection would otherwise join the
    // first frame of the new one, and a send that never completed would keep the link marked busy.
    dropPending(i);
    l.SendIdle = true;
    s.connectToHost();
    log(QStringLiteral("System: REStart socket ") + named(i) + QStringLiteral("  ") + l.HostPort);
    status(i, QStringLiteral("REStart socket"), ColourCode::Green);
}

// Returns false when the link is busy, and then keeps the half received frame, because the
// connection goes on and the rest of that frame may still arrive. Callers that need the link
// closed must look at the result.
bool ServerLinks::closeServerSocket(int i)
{
    if (!LinkSteps::closeUnlessBusy(
            link(i).SendIdle, socket(i), QStringLiteral("System: Can not close, socket is busy. ") + named(i),
            QStringLiteral("System: Close Socket ") + named(i), [this](const QString &line) { log(line); }, [] {}))
        return false;
    dropPending(i);
    return true;
}

void ServerLinks::closeAllServerSocketsImmediate()
{
    finishArrivals();
    for (int i = 0; i < m_links.servedCount(); ++i) {
        // Sockets that were never loaded or are closed already are passed over, so the log names
        // just the ports closed here.
        if (!m_sockets.exists(i) || m_sockets.at(i).state() == SocketState::Closed)
            continue;
        ServerLink &l = link(i);
        log(QStringLiteral("System: Close port ") + l.Port + QStringLiteral("   ") + l.Description);
        m_sockets.at(i).close();
        // The outstanding send went with the socket, so the link must not go on counting as busy.
        l.SendIdle = true;
        dropPending(i);
    }
}

// Hands bytes to the socket and marks the link busy until onSendComplete. On a refusal SendIdle
// keeps its value, the waiting lines are written before the error event, and false tells the
// caller that nothing was sent.
bool ServerLinks::sendDataOut(int i, const QByteArray &bytes)
{
    ServerLink &l = link(i);
    if (const std::optional<QString> refused = socket(i).trySendBytes(bytes)) {
        finishArrivals();
        m_errors.createError(l.Description, ErrorNumber::ServerSend, *refused);
        return false;
    }
    l.SendIdle = false;
    return true;
}

// ---- socket events ---------------------------------------------------------

void ServerLinks::onConnected(int i)
{
    finishArrivals();
    guarded(m_errors, ErrorNumber::ServerConnectionRequest, link(i).Description, [&] {
        dropPending(i);
        log(QStringLiteral("Event: Request connection on socket ") + named(i));
    });
}

// The server closed the connection. LastSocketState is left alone, so a link last seen connected
// is still reported as lost by the next pass, which also restarts it. RetryAfter is not moved, so
// unlike after an error no extra delay is added.
void ServerLinks::onClosed(int i)
{
    finishArrivals();
    guarded(m_errors, ErrorNumber::ServerClose, link(i).Description, [&] {
        ServerLink &l = link(i);
        log(QStringLiteral("Event: Remote close request on socket ") + named(i));
        l.SendIdle = true;
        l.LinkState = ServerLinkState::Closed;
        socket(i).close();
        dropPending(i);
        status(i, QStringLiteral("Remote Close"), ColourCode::Green);
    });
}

void ServerLinks::onConnectionRequest(int i, qintptr requestId)
{
    finishArrivals();
    guarded(m_errors, ErrorNumber::ServerConnectionRequest, link(i).Description, [&] {
        log(QStringLiteral("Event: Incoming request on port [") + QString::number(requestId)
            + QStringLiteral("] Socket ") + named(i));
    });
}

void ServerLinks::onError(int i, int, const QString &description)
{
    finishArrivals();
    guarded(m_errors, ErrorNumber::ServerClose, link(i).Description, [&] {
        ServerLink &l = link(i);
        log(QStringLiteral("Event: Error on Connection Request. Socket ") + named(i)
            + QStringLiteral(": Windows reports ") + description);
        socket(i).close();
        // The send that was outstanding went with the connection.
        l.SendIdle = true;
        dropPending(i);
        l.LinkState = ServerLinkState::Loaded;
        // Holds off the next attempt: after an error at 12:00:00, restartServerSocket does nothing
        // until 12:00:15 has passed, although the supervision pass keeps calling it.
        l.RetryAfter = m_clock.now().addSecs(ServerLinkTable::RetryDelaySeconds);
    });
}

// Writes no line of its own, so unlike the other events it leaves the waiting work of the arrivals
// where it is.
void ServerLinks::onSendComplete(int i)
{
    guarded(m_errors, ErrorNumber::ServerSend, link(i).Description, [&] { link(i).SendIdle = true; });
}

// ---- reception -------------------------------------------------------------

void ServerLinks::onDataArrival(int i)
{
    // Taken before any work, so the time passed to m_acknowledged is that of the read and not of
    // the reply. Without a callback the clock is not read.
    m_readNs = m_acknowledged ? steadyNs() : 0;
    ServerLink &l = link(i);
    // The replies of the arrival, one write after its frames are decided; the
    // rest of its work follows the replies of the turn's other arrivals.
    QByteArray replies;
    int acks = 0;
    guarded(m_errors, ErrorNumber::ServerDataArrival, l.Description, [&] {
        try {
            QList<ServerFraming::Action> actions;
            ServerFraming::frame(
                l.RxBuffer, m_discarding[static_cast<std::size_t>(i)], socket(i).receiveBytes(), actions);
            // An arrival that merely continues a waiting frame, or is discarded after an overflow,
            // ends here without a reply.
            if (actions.isEmpty())
                return;
            const QDateTime now = m_clock.now();
            // The reply to a record frame: the reject frame when the rules could not take it.
            bool taken = true;
            for (ServerFraming::Action &action : actions) {
                switch (action.step) {
                case ServerFraming::Step::Log:
                    defer(i, Rest::What::Line, std::move(action.text));
                    break;
                case ServerFraming::Step::Record:
                    // A record the rules take with a line of their own: the lines before it first.
                    if (!m_intake.takesQuietly())
                        finishArrivals();
                    taken = m_intake.acceptRecord(i, QString::fromLatin1(action.text));
                    if (!taken)
                        defer(i, Rest::What::Refused);
                    break;
                case ServerFraming::Step::Heard:
                    l.LastHeard = now;
                    break;
                case ServerFraming::Step::SendAck:
                    replies += taken ? AckBytes : RejectBytes;
                    if (taken)
                        ++acks;
                    else
                        defer(i, Rest::What::Rejected);
                    // A refusal counts for its own frame only. Record comes before SendAck in the
                    // actions of a frame, and a heartbeat frame has no Record step, so without
                    // this reset the heartbeat after a refused record would be rejected too.
                    taken = true;
                    break;
                case ServerFraming::Step::SendReject:
                    replies += RejectBytes;
                    defer(i, Rest::What::Rejected);
                    break;
                case ServerFraming::Step::HeartbeatRxd:
                    defer(i, Rest::What::Heartbeat);
                    break;
                case ServerFraming::Step::Overflow:
                    defer(i, Rest::What::Overflow);
                    break;
                }
            }
        } catch (...) {
            // The failure's event after the lines of what came before it.
            finishArrivals();
            throw;
        }
    });
    // Also after a failure: the frames answered before it keep their answers.
    guarded(m_errors, ErrorNumber::ServerDataArrival, l.Description, [&] { sendReplies(i, replies, acks); });
}

// Queues work for finishArrivals. There is one queue for all links, so the lines of different
// links keep the order in which their data came. The text is moved in, as the action list it comes
// from is dropped afterwards.
void ServerLinks::defer(int i, Rest::What what, QByteArray text)
{
    m_rest.push_back({ i, what, std::move(text) });
    m_restStep.mark();
}

// Does the waiting work now, in order, each piece in its own guard so that one failure does not
// lose those behind it. With an empty queue it costs next to nothing, so callers need not ask
// first.
void ServerLinks::finishArrivals()
{
    m_restStep.unmark();
    if (m_rest.empty())
        return;
    std::vector<Rest> rest;
    // The queue is emptied before the work starts. If a piece of work leads back here or defers
    // more, the loop's vector does not change under it and nothing is done twice.
    rest.swap(m_rest);
    for (const Rest &r : rest)
        guarded(m_errors, ErrorNumber::ServerDataArrival, link(r.link).Description, [&] { doRest(r); });
    rest.clear();
    if (m_rest.empty())
        m_rest.swap(rest); // keeps its room for the next turn
}

void ServerLinks::doRest(const Rest &rest)
{
    const int i = rest.link;
    ServerLink &l = link(i);
    switch (rest.what) {
    case Rest::What::Line:
        log(QStringLiteral("System: Data from ") + l.Description + QStringLiteral(" --> ")
            + QString::fromLatin1(rest.text));
        break;
    // A refused record leaves two entries, this event and then Rejected, which counts the reject
    // frame. A reject decided by the framing alone leaves just the second.
    case Rest::What::Refused:
        m_errors.createError(l.Description, ErrorNumber::ArrayFull, QStringLiteral("NoPairArray full"));
        break;
    case Rest::What::Rejected:
        ++m_counts[std::size_t(i)].rejects;
        break;
    case Rest::What::Heartbeat:
        ++m_counts[std::size_t(i)].heartbeats;
        status(i, QStringLiteral("Heartbeat Rxd"), ColourCode::Green);
        break;
    case Rest::What::Overflow:
        m_errors.createError(l.Description, ErrorNumber::FrameTooLong, QString());
        break;
    }
}

// Sends the collected replies and reports each acknowledgement once they were handed over; after a
// failed send none is reported. With 3 acknowledgements in one write the callback runs 3 times
// with the same read time. Reject frames are not reported, while acknowledged heartbeats are.
void ServerLinks::sendReplies(int i, const QByteArray &replies, int acks)
{
    if (replies.isEmpty() || !sendDataOut(i, replies))
        return;
    if (m_acknowledged)
        for (int n = 0; n < acks; ++n)
            m_acknowledged(i, m_readNs);
}
