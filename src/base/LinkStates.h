#pragma once

#include <QObject>
#include <QtGlobal>

// The state numbers of the links and their sockets. The numbers are those the
// tables have always held and the status endpoint shows, so each name keeps
// its value.
namespace LinkStates {
Q_NAMESPACE

// What a socket reports.
enum class SocketState : qint16 {
    Closed = 0,
    Open = 1,
    Listening = 2,
    ConnectionPending = 3,
    ResolvingHost = 4,
    HostResolved = 5,
    Connecting = 6,
    Connected = 7,
    Closing = 8,
    Error = 9,
};
Q_ENUM_NS(SocketState)

// The supervision state of a server link. A link never reset holds 0.
enum class ServerLinkState : qint16 {
    Prepared = 1, // configuration not loaded; supervision leaves it alone
    Loaded = 2, // (re)connection expected; also after a socket error
    Connected = 3, // under heartbeat supervision
    InTransition = 4, // resolving or connecting
    UpdateRequested = 5, // forceUpdate
    Closed = 6, // restart pending
};
Q_ENUM_NS(ServerLinkState)

// The state of an output port. A port never reset holds 0.
enum class OutputLinkState : qint16 {
    Prepared = 1, // configuration not loaded; supervision leaves it alone
    Loaded = 2, // loaded, closed by the hub or after an error: reopened by the next pass
    Connected = 3, // a client is connected
    RemoteClosed = 4, // the client closed; the port listens again
    Listening = 5, // no client
    UpdateRequested = 6, // requestUpdateOutputClients
};
Q_ENUM_NS(OutputLinkState)

} // namespace LinkStates

using LinkStates::OutputLinkState;
using LinkStates::ServerLinkState;
using LinkStates::SocketState;
