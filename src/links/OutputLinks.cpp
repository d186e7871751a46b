/*
 * Gives each served HubOutput row one TCP port with one client at a time, and ties socket,
 * OutputLink record and recordset row together by a common index. Once the rows are opened and
 * counted, loadOutputClients copies them into the records and checkOuputsPostUpdate sets Active.
 * Repeated calls of updateOutputClients then compare socket and link state, and close or reopen.
 * Socket events handle requests, data and remote closes in between, while a timer sends
 * heartbeats. SendIdle is shared by all of them: a taken send clears it, and closeOutputSocket
 * refuses until sendComplete or another close sets it.
 */
#include "links/OutputLinks.h"

#include "base/Clock.h"
#include "base/ErrorNumbers.h"
#include "base/ErrorSink.h"
#include "base/Guard.h"
#include "base/HubTicks.h"
#include "base/LinkStatusSink.h"
#include "config/ConfigDatabase.h"
#include "config/ConfigRecordsets.h"
#include "config/dblayer/Recordset.h"
#include "links/FieldChange.h"
#include "links/LinkSteps.h"
#include "links/OutputLinkTable.h"
#include "links/Wire.h"
#include "log/LogChannels.h"

#include <optional>
#include <stdexcept>
#include <utility>

namespace {

const QString PortColumn = QStringLiteral("Port");
const QString DescriptionColumn = QStringLiteral("Description");
const QString ActiveColumn = QStringLiteral("Active");
const QString Spaces = QStringLiteral("   ");

// A null or empty flag gives an empty string, which counts as not active where it is compared with
// "Y"; "yes" gives "Y".
QString firstLetter(const QVariant &flag)
{
    return flag.toString().left(1).toUpper();
}
}

// The socket array gets the size of the link table, so the index that a socket event carries is
// also the index of its link record.
OutputLinks::OutputLinks(const Clock &clock, ConfigDatabase &config, ConfigRecordsets &recordsets,
    OutputLinkTable &links, LogChannels &logs, LinkStatusSink &status, ErrorSink &errors, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_config(config)
    , m_recordsets(recordsets)
    , m_links(links)
    , m_logs(logs)
    , m_status(status)
    , m_errors(errors)
    , m_sockets(OutputLinkTable::Size)
{
    LinkSteps::connectSocketEvents(m_sockets, this);

    // The timer is only set up here; no heartbeat goes out before start().
    m_timer.setInterval(TimerMilliseconds);
    connect(&m_timer, &QTimer::timeout, this,
        [this] { guarded(m_errors, ErrorNumber::OutputHeartbeatTick, QString(), [this] { checkWDog(); }); });
}

void OutputLinks::start()
{
    m_timer.start();
}

// Ends the heartbeats and nothing else: the sockets stay open until closeAllSocketsImmediate() or
// a close of their own.
void OutputLinks::stop()
{
    m_timer.stop();
}

int OutputLinks::served() const
{
    return m_links.servedCount();
}

void OutputLinks::log(const QString &message)
{
    m_logs.logOutputs(message);
}

void OutputLinks::status(int index, const QString &text, ColourCode colour)
{
    m_status.showLinkStatus(LinkStatusSink::Outputs, static_cast<qint16>(index), text, colour);
}

// The busy time is stamped only on the change from idle to busy. Sends at seconds 100, 105 and 110
// with no sendComplete between them leave SendBusySince at 100, so steady sending can not hide a
// client that stopped reading.
void OutputLinks::setSendIdle(OutputLink &link, bool idle)
{
    if (!idle && link.SendIdle)
        link.SendBusySince = m_clock.seconds();
    link.SendIdle = idle;
}

// Link i belongs to the i-th row, counted from 0. The cursor of the shared recordset is left on
// that row, so a loop that walks the same rows itself must not call this on its way.
Recordset &OutputLinks::rowOf(int index)
{
    Recordset &rows = m_recordsets.outputs();
    rows.moveFirst();
    for (int i = 0; i < index; ++i)
        rows.moveNext();
    return rows;
}

QString OutputLinks::bindAddress() const
{
    if (!m_configuredAddress.isEmpty())
        return m_configuredAddress;
    // localIP() is the host's address and not that of one connection, so the first socket can
    // answer for all of them.
    return m_sockets.at(0).localIP();
}

// True means that the socket has taken the frame, not that the client has read it. A missing or
// unconnected socket gives false without an error entry; a refused write gives false with one.
bool OutputLinks::sendDataOutputs(int index, const QByteArray &framed)
{
    if (!m_sockets.exists(index) || index >= OutputLinkTable::Size)
        return false;
    HubSocket &socket = m_sockets.at(index);
    if (socket.state() != SocketState::Connected)
        return false;
    OutputLink &link = m_links.at(index);
    bool sent = false;
    guarded(m_errors, ErrorNumber::OutputSend, link.Description, [&] {
        // The limit covers the bytes still waiting plus the whole new frame: a sum equal to
        // MaxUnsentBytes is taken, one byte more is refused. A frame is refused whole, so the
        // client's stream is not cut inside it.
        const qint64 waiting = socket.bytesToWrite();
        std::optional<QString> refused;
        if (waiting + framed.size() > MaxUnsentBytes)
            refused = QStringLiteral("%1 bytes wait unsent on port %2; the client does not read")
                          .arg(waiting)
                          .arg(link.Port);
        else
            refused = socket.trySendBytes(framed);
        // A refusal leaves the connection and SendIdle as they were. If the client stays silent,
        // superviseOutput ends the connection later through abortStalledClient.
        if (refused) {
            m_errors.createError(link.Description, ErrorNumber::OutputSend, *refused);
            return;
        }
        // Marking the link busy after the write loses nothing: sendComplete is delivered on the
        // event loop, so it can not arrive before this line.
        setSendIdle(link, false);
        sent = true;
    });
    return sent;
}

// Brings the link records from the earlier row count to the present one. From 3 rows to 5, links 3
// and 4 get a socket and a fresh record; from 5 to 3, the same two are closed and reset. Links
// below both counts are not touched.
void OutputLinks::initOutputClients()
{
    const int a = served();
    // The loaded count is the raw number of rows, so it is capped like the served count: a change
    // from 25 rows to 30 gives 21 on both sides and nothing to do.
    const int b = qMin(m_links.loadedOutputCount(), OutputLinkTable::Size);
    if (a == b)
        return;
    const QDateTime now = m_clock.now();
    if (a > b) {
        for (int i = b; i < a; ++i) {
            m_sockets.load(i);
            m_links.reset(i, now);
        }
        return;
    }
    for (int i = a; i < b; ++i) {
        passOver([&] { closeOutputSocket(i); });
        m_links.reset(i, now);
    }
}

// Needs the outputs recordset opened and counted beforehand. The address is read first because
// later listens use it, and the records are prepared before the rows are copied into them.
void OutputLinks::loadOutputClients()
{
    passOver([&] { m_configuredAddress = m_config.getStartUp(false, bindAddressKey(), QString()).trimmed(); });
    passOver([&] { initOutputClients(); });
    if (m_links.outputCount() > OutputLinkTable::Size) {
        log(QStringLiteral("System: HubOutput has %1 rows; only the first %2 in Description order are served")
                .arg(m_links.outputCount())
                .arg(OutputLinkTable::Size));
    }
    Recordset &rows = m_recordsets.outputs();
    passOver([&] { rows.moveFirst(); });
    for (int i = 0; i < served(); ++i) {
        passOver([&] {
            OutputLink &link = m_links.at(i);
            switch (link.LinkState) {
            // Port and description are taken from the row without the comparison made for
            // connected and listening links, and the socket is not touched.
            case OutputLinkState::Prepared:
            case OutputLinkState::Loaded:
            case OutputLinkState::UpdateRequested: {
                const QString port = rows.value(PortColumn).toString();
                log(QStringLiteral("System: Load port ") + port);
                link.LinkState = OutputLinkState::Loaded;
                link.Description = rows.value(DescriptionColumn).toString();
                link.Port = port;
                status(i, QStringLiteral("Socket Loaded"), ColourCode::Green);
                break;
            }
            case OutputLinkState::Connected: {
                const QString port = rows.value(PortColumn).toString();
                log(QStringLiteral("System: Load port ") + port);
                // The state goes back to Loaded even when the port is unchanged. The client then
                // stays on its socket, and the next superviseOutput treats it as newly connected:
                // it renews LastHeard and sets Connected again. Until then checkWDog passes the
                // link over.
                link.LinkState = OutputLinkState::Loaded;
                link.Description = rows.value(DescriptionColumn).toString();
                status(i, QStringLiteral("Socket Loaded"), ColourCode::Green);
                const bool moved = FieldChange::updateFieldAddress(
                    i, link.Port, port, PortColumn, link.Description, [this](const QString &line) { log(line); });
                if (moved) {
                    log(QStringLiteral("System: Update closing output socket on [") + QString::number(i)
                        + QStringLiteral("]  ") + link.Description);
                    closeOutputSocket(i);
                }
                break;
            }
            case OutputLinkState::Listening: {
                // A listener without a client moves to its new port at the next
                // tick, not after its idle minute; the close is no failure.
                const QString port = rows.value(PortColumn).toString();
                link.Description = rows.value(DescriptionColumn).toString();
                const bool moved = FieldChange::updateFieldAddress(
                    i, link.Port, port, PortColumn, link.Description, [this](const QString &line) { log(line); });
                if (moved) {
                    log(QStringLiteral("System: Update closing output socket on [") + QString::number(i)
                        + QStringLiteral("]  ") + link.Description);
                    // With Closed noted as the last state, superviseOutput finds the closed socket
                    // as expected, raises no OutputUnexpectedlyClosed and simply listens again. A
                    // refused close leaves the note alone.
                    if (closeOutputSocket(i))
                        link.LastSocketState = SocketState::Closed;
                }
                break;
            }
            default:
                break;
            }
        });
        // The row moves on outside the switch, so a link whose state matches no case still uses up
        // its row and link i stays paired with row i.
        passOver([&] { rows.moveNext(); });
    }
}

// The mark lasts until loadOutputClients turns it into Loaded. A superviseOutput that comes first
// overwrites it with Connected or Listening when the socket is in that state.
void OutputLinks::requestUpdateOutputClients()
{
    for (int i = 0; i < served(); ++i)
        m_links.at(i).LinkState = OutputLinkState::UpdateRequested;
}

// A link that turns active here is not opened at once; the next superviseOutput finds its socket
// closed and makes it listen.
void OutputLinks::checkOuputsPostUpdate()
{
    LinkSteps::checkActiveAfterUpdate(
        m_recordsets.outputs(), served(), false, [this](int i) -> bool & { return m_links.at(i).Active; },
        [this](int i) { closeOutputSocket(i); }, [this](const QString &line) { log(line); },
        [this](int i, const QString &text, ColourCode colour) { status(i, text, colour); });
    m_status.layoutOutputStatusGrid();
}

void OutputLinks::updateOutputClients()
{
    const QDateTime now = m_clock.now();
    for (int i = 0; i < served(); ++i) {
        // Stays true when superviseOutput throws, so a failing port does not end the pass. Only
        // its return value false does.
        bool passGoesOn = true;
        // A port that cannot listen (its Port not a number, held by another
        // program) is that port's failure alone: the ports after it are served.
        guarded(m_errors, ErrorNumber::SystemTick, m_links.at(i).Description,
                [&] { passGoesOn = superviseOutput(i, now); });
        if (!passGoesOn)
            return;
    }
}

// Sets the link state from the socket state and acts on the difference. The result is false only
// after a silent client was dealt with: if that was link 2 of 5, links 3 and 4 wait for the next
// call.
bool OutputLinks::superviseOutput(int i, const QDateTime &now)
{
    OutputLink &link = m_links.at(i);
    // A Prepared link has been reset but has not yet had its row copied in by loadOutputClients.
    if (link.LinkState == OutputLinkState::Prepared || !link.Active)
        return true;
    HubSocket &socket = m_sockets.at(i);
    switch (socket.state()) {
    case SocketState::Connected:
        // The first look at a new connection starts its liveness time, so the client has
        // LivenessSeconds from here to send a frame, whatever LastHeard held before.
        if (link.LinkState != OutputLinkState::Connected) {
            link.LastHeard = now;
            log(QStringLiteral("System: Port ") + link.Port + QStringLiteral(" connected to ") + link.Description);
            status(i, QStringLiteral("Connected"), ColourCode::Green);
        } else if (link.LastHeard.addSecs(LivenessSeconds) < now) {
            // A busy link refuses the ordinary close, and abortStalledClient steps in only when
            // the send itself is overdue. If both decline, LastHeard stays old and the next call
            // tries again.
            log(QStringLiteral("System: Socket heart beat has failed. Closing port ") + link.Port + Spaces
                + link.Description);
            // The listener that follows a close gets its full minute.
            if (closeOutputSocket(i) || abortStalledClient(i))
                link.LastHeard = now;
            status(i, QStringLiteral("Heartbeat failure"), ColourCode::Red);
            m_errors.createError(link.Description, ErrorNumber::OutputClientSilent, QString());
            // Closed is noted so that the next call does not report this close as unexpected. The
            // return must come before the lines below, which would set the link back to Connected.
            link.LastSocketState = SocketState::Closed;
            return false;
        }
        link.LinkState = OutputLinkState::Connected;
        link.LastSocketState = SocketState::Connected;
        break;
    case SocketState::Listening:
        link.LinkState = OutputLinkState::Listening;
        // A listener that has had no client for LivenessSeconds is closed, and a later call opens
        // it afresh through resetToListen. LastHeard is renewed because reopening does not do it,
        // and an old value would close the new listener at once.
        if (link.LastHeard.addSecs(LivenessSeconds) < now) {
            log(QStringLiteral("System: Socket heart beat has failed. Closing port ") + link.Port + Spaces
                + link.Description);
            closeOutputSocket(i);
            link.LastHeard = now;
            status(i, QStringLiteral("Heartbeat failure"), ColourCode::Red);
            m_errors.createError(link.Description, ErrorNumber::OutputListenerIdle, QString());
        }
        link.LastSocketState = SocketState::Listening;
        break;
    case SocketState::Closed:
        if (link.LastSocketState != SocketState::Closed)
            m_errors.createError(link.Description, ErrorNumber::OutputUnexpectedlyClosed, QString());
        // Seen before the reopen: a port that cannot listen does not report
        // the unexpected close again each second.
        link.LastSocketState = SocketState::Closed;
        resetToListen(i);
        break;
    // The peer has closed, but onClosed has not run yet. A close made here drops the queued
    // closed() event, so the reopening falls to the Closed case of a later call; if the link is
    // busy, onClosed still comes.
    case SocketState::Closing:
        if (link.LastSocketState != SocketState::Closed)
            m_errors.createError(link.Description, ErrorNumber::OutputUnexpectedlyClosed, QString());
        closeOutputSocket(i);
        link.LastSocketState = SocketState::Closing;
        break;
    default:
        link.LastSocketState = SocketState::Closed;
        log(QStringLiteral("System: Port ") + link.Port + Spaces + link.Description + QStringLiteral(" in transition"));
        status(i, QStringLiteral("In transition"), ColourCode::Red);
        break;
    }
    return true;
}

// Closes a connection that closeOutputSocket refuses because its send is outstanding. The send
// must be overdue by more than LivenessSeconds: with a limit of 60 and a send busy since second
// 100, second 160 still waits and second 161 closes.
bool OutputLinks::abortStalledClient(int index)
{
    OutputLink &link = m_links.at(index);
    if (link.SendIdle || m_clock.seconds() - link.SendBusySince <= LivenessSeconds)
        return false;
    HubSocket &socket = m_sockets.at(index);
    // Logged before the close, while the connection can still tell how many bytes wait.
    log(QStringLiteral("System: Client does not read. Dropping %1 unsent bytes and closing port ")
            .arg(socket.bytesToWrite())
        + link.Port + Spaces + link.Description);
    socket.close();
    // No sendComplete follows a close, so the flag is set by hand; left false, it would make
    // closeOutputSocket refuse the next listener too.
    setSendIdle(link, true);
    link.LinkState = OutputLinkState::Loaded;
    return true;
}

// Works on the link state that superviseOutput sets, so a new client gets no heartbeat before
// supervision has seen it.
void OutputLinks::checkWDog()
{
    const QDateTime now = m_clock.now();
    for (int i = 0; i < served(); ++i) {
        OutputLink &link = m_links.at(i);
        if (link.LinkState != OutputLinkState::Connected)
            continue;
        // Never scheduled: the first heartbeat is due at once.
        if (link.NextHeartbeat.isValid() && !(link.NextHeartbeat < now))
            continue;
        sendOutputHeartbeat(i);
        status(i, QStringLiteral("Send heartbeat"), ColourCode::Green);
        // The next heartbeat is set whether or not this one was taken, so a refused heartbeat is
        // not repeated at each tick.
        link.NextHeartbeat = now.addSecs(HeartbeatSeconds);
    }
}

// Called when client data comes in, so a client that has just been heard is not asked again for
// HeartbeatSeconds. Data sent to the client does not move the time.
void OutputLinks::scheduleHeartbeat(int index)
{
    m_links.at(index).NextHeartbeat = m_clock.now().addSecs(HeartbeatSeconds);
}

// The client's acknowledgement returns through processOutputData and renews LastHeard. For a
// client that sends nothing else, HeartbeatSeconds therefore has to stay well below
// LivenessSeconds.
void OutputLinks::sendOutputHeartbeat(int index)
{
    sendDataOutputs(index, Wire::heartbeatFrame());
}

// Closes busy sockets as well, dropping their unsent bytes. Active and the link states stay as
// they are, so a later updateOutputClients would open the active ports again; supervision has to
// end first if they are to stay closed.
void OutputLinks::closeAllSocketsImmediate()
{
    for (int i = 0; i < served(); ++i) {
        if (!m_sockets.exists(i))
            continue;
        HubSocket &socket = m_sockets.at(i);
        if (socket.state() == SocketState::Closed)
            continue;
        OutputLink &link = m_links.at(i);
        log(QStringLiteral("System: Close port ") + link.Port + Spaces + link.Description);
        socket.close();
        setSendIdle(link, true);
        status(i, QStringLiteral("Closed"), ColourCode::Green);
    }
}

void OutputLinks::resetToListen(int index)
{
    Recordset &rows = m_recordsets.outputs();
    // Unless the recordset is read-only nothing is opened; the socket stays closed and the next
    // supervision asks again.
    if (!rows.isReadOnly())
        return;
    rowOf(index);
    // Active is read from the row itself, so a row switched off is not opened even while the link
    // record still says active.
    if (firstLetter(rows.value(ActiveColumn)) != QLatin1String("Y"))
        return;
    const QString portText = rows.value(PortColumn).toString();
    const QString description = rows.value(DescriptionColumn).toString();
    bool isNumber = false;
    // Spaces around the number are allowed: " 5000 " gives 5000, while an empty text or "50a"
    // throws below. A number outside the port range, such as 70000, passes here and is refused by
    // the socket with an exception of its own.
    const int port = portText.trimmed().toInt(&isNumber);
    if (!isNumber)
        throw std::invalid_argument((QStringLiteral("HubOutput ") + description + QStringLiteral(" Port '") + portText
            + QStringLiteral("' is not a whole number"))
                                        .toStdString());
    // Throws when the port can not be opened, so the two lines after it report a listener that
    // really exists.
    listenOn(m_sockets.at(index), port, portText, description);
    log(QStringLiteral("System: Reset to Listen on port ") + portText + Spaces + description);
    status(index, QStringLiteral("Reset to Listen"), ColourCode::Red);
}

// Shared by supervision and by onClosed. The socket's address is the key under which failures are
// remembered, so both callers count towards the same port.
void OutputLinks::listenOn(HubSocket &socket, int port, const QString &portText, const QString &description)
{
    const QString address = bindAddress();
    try {
        socket.bind(port, address);
        socket.listen();
    } catch (const std::exception &failure) {
        // Tried again every second while it fails: the line at most once a minute.
        const QString line = m_listenFailures.failed(&socket,
            QStringLiteral("System: Can not listen on port ") + portText + QStringLiteral(" at address ") + address
                + Spaces + description + QStringLiteral(" reports ") + QString::fromUtf8(failure.what()),
            m_clock.seconds());
        if (!line.isEmpty())
            log(line);
        // Passed on after logging, so that the caller's guard records the error and the caller's
        // success lines are skipped.
        throw;
    }
    if (m_listenFailures.recovered(&socket))
        log(QStringLiteral("System: Listening again on port ") + portText + QStringLiteral(" at address ") + address
            + Spaces + description);
}

// False means busy, with socket and link state unchanged. A socket that is already closed counts
// as success and also leaves the link Loaded. LastSocketState is left to the caller, who knows
// whether the close was expected.
bool OutputLinks::closeOutputSocket(int index)
{
    OutputLink &link = m_links.at(index);
    const QString named = link.Port + Spaces + link.Description;
    if (!LinkSteps::closeUnlessBusy(
            link.SendIdle, m_sockets.at(index), QStringLiteral("System: Can not close. Socket busy. ") + named,
            QStringLiteral("System: Close port ") + named, [this](const QString &line) { log(line); },
            [&] { status(index, QStringLiteral("Closed"), ColourCode::Green); }))
        return false;
    link.LinkState = OutputLinkState::Loaded;
    return true;
}

void OutputLinks::processOutputData(int index)
{
    OutputLink &link = m_links.at(index);
    if (link.RxBuffer.isEmpty())
        return;
    // The buffer is emptied before the text is looked at, so what one arrival brought is handled
    // once and as one packet.
    const QString text = std::exchange(link.RxBuffer, QString());
    const bool framed = Wire::startsFrame(text);
    // A three-byte frame other than the acknowledgement is passed over.
    if (framed && text.size() == 3) {
        if (Wire::isAckFrame(text)) {
            link.LastHeard = m_clock.now();
            scheduleHeartbeat(index);
        }
        return;
    }
    log((framed ? QStringLiteral("System: Data on Port ") : QStringLiteral("System: Not a STX packet on Port "))
        + link.Port + QStringLiteral(" --> ") + text);
    status(index, text, ColourCode::Green);
    emit clientDataShown(index);
    // Unframed text is shown and puts off the heartbeat, but it does not count as a sign of life:
    // a client that sends nothing else is still closed after LivenessSeconds.
    if (framed)
        link.LastHeard = m_clock.now();
    scheduleHeartbeat(index);
}

// The link state is left alone on purpose of the check in superviseOutput, which recognises a new
// client by a connected socket whose link is not yet Connected.
void OutputLinks::onConnected(int index)
{
    OutputLink &link = m_links.at(index);
    log(QStringLiteral("Event: Request connection on socket ") + QString::number(index) + Spaces + link.Description);
    setSendIdle(link, true);
}

void OutputLinks::onClosed(int index)
{
    OutputLink &link = m_links.at(index);
    guarded(m_errors, ErrorNumber::OutputClose, link.Description, [&] {
        log(QStringLiteral("Event: Remote close request on socket ") + QString::number(index) + link.Description);
        setSendIdle(link, true);
        link.LinkState = OutputLinkState::RemoteClosed;
        HubSocket &socket = m_sockets.at(index);
        // Read before the close and handed to listenOn, so the socket listens again on the port it
        // had, without going back to the row or waiting for the next supervision.
        const int port = socket.localPort();
        socket.close();
        status(index, QStringLiteral("Remote Close"), ColourCode::Green);
        listenOn(socket, port, link.Port, link.Description);
        status(index, QStringLiteral("Reset to Listen"), ColourCode::Green);
    });
}

void OutputLinks::onConnectionRequest(int index, qintptr requestId)
{
    OutputLink &link = m_links.at(index);
    guarded(m_errors, ErrorNumber::OutputConnectionRequest, link.Description, [&] {
        HubSocket &socket = m_sockets.at(index);
        // The listener is closed before the request is accepted, which HubSocket allows within the
        // same event. The port then serves this one client and refuses others until it listens
        // again.
        if (socket.state() != SocketState::Closed)
            socket.close();
        const QString request = QString::number(requestId);
        log(QStringLiteral("Event: Incoming request on port [") + request + QStringLiteral("]") + Spaces
            + link.Description);
        status(index,
            QStringLiteral("Incoming request on port [") + request + QStringLiteral("] index ")
                + QString::number(index),
            ColourCode::Green);
        socket.accept(requestId);
        // A new connection has no send outstanding; a busy flag left from an earlier client would
        // block its close.
        setSendIdle(link, true);
    });
}

void OutputLinks::onDataArrival(int index)
{
    OutputLink &link = m_links.at(index);
    guarded(m_errors, ErrorNumber::OutputDataArrival, link.Description, [&] {
        // receive() empties the socket's own store, so the text has to be kept in RxBuffer before
        // it is processed.
        link.RxBuffer += m_sockets.at(index).receive();
        processOutputData(index);
    });
}

void OutputLinks::onError(int index, int, const QString &description)
{
    OutputLink &link = m_links.at(index);
    guarded(m_errors, ErrorNumber::OutputConnectionRequest, link.Description, [&] {
        log(QStringLiteral("Event: Error on Connection Request. Port ") + link.Port + Spaces + link.Description
            + QStringLiteral(" reports ") + description);
        // The closed socket is not reopened here; superviseOutput finds it closed and listens
        // again if the link is active.
        m_sockets.at(index).close();
        setSendIdle(link, true);
        link.LinkState = OutputLinkState::Loaded;
    });
}

void OutputLinks::onSendComplete(int index)
{
    // The event comes once everything queued has been written, so one flag covers several sends.
    // Written means handed to the system, not read by the client. SendBusySince needs no change,
    // as it is stamped anew at the next send.
    m_links.at(index).SendIdle = true;
}
