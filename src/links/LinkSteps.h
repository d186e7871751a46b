#pragma once

#include "base/GridColour.h"
#include "config/dblayer/Recordset.h"
#include "links/SocketArray.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <utility>

// What the server links and the hub outputs do alike, written once: the
// wiring of their sockets' events, the Active check after an update and the
// close that a busy link refuses.
namespace LinkSteps {

// The six events of every socket in the array, each to the links' handler of
// the same name, for as long as the links live.
template <typename Links> void connectSocketEvents(SocketArray &sockets, Links *links)
{
    QObject::connect(&sockets, &SocketArray::connected, links, [links](int i) { links->onConnected(i); });
    QObject::connect(&sockets, &SocketArray::closed, links, [links](int i) { links->onClosed(i); });
    QObject::connect(&sockets, &SocketArray::connectionRequest, links,
        [links](int i, qintptr requestId) { links->onConnectionRequest(i, requestId); });
    QObject::connect(&sockets, &SocketArray::dataArrival, links, [links](int i, qint64) { links->onDataArrival(i); });
    QObject::connect(&sockets, &SocketArray::error, links,
        [links](int i, int number, const QString &description) { links->onError(i, number, description); });
    QObject::connect(&sockets, &SocketArray::sendComplete, links, [links](int i) { links->onSendComplete(i); });
}

// After an update of the table, the Active column of row i (first letter,
// upper case) decides whether link i is served: an active link whose row says
// "N" is closed and made inactive; an inactive one whose row says "Y" becomes
// active; any other inactive one shows as disabled. An active link that stays
// shows "No Change" where noChange is set. The recordset ends after the rows.
//
// active(i) is the link's Active field; close(i) its busy close; log(line) and
// status(i, text, colour) its channel and status table.
template <typename Active, typename Close, typename Log, typename Status>
void checkActiveAfterUpdate(
    Recordset &rows, int count, bool noChange, Active &&active, Close &&close, Log &&log, Status &&status)
{
    if (count > 0)
        rows.moveFirst();
    const auto portAndDescription = [&rows] {
        return rows.value(QStringLiteral("Port")).toString() + QStringLiteral("   ")
            + rows.value(QStringLiteral("Description")).toString();
    };
    for (int i = 0; i < count; ++i) {
        const QVariant value = rows.value(QStringLiteral("Active"));
        const QString a = value.isNull() ? QString() : value.toString().left(1).toUpper();
        bool &isActive = active(i);
        if (isActive) {
            if (a != QLatin1String("N")) {
                if (noChange)
                    status(i, QStringLiteral("No Change"), ColourCode::Green);
            } else {
                close(i);
                log(QStringLiteral("System: UPDATE: Closing port ") + portAndDescription());
                isActive = false;
                status(i, QStringLiteral("[IN_Active] Port disabled"), ColourCode::Grey);
            }
        } else if (a != QLatin1String("Y")) {
            status(i, QStringLiteral("[IN_Active] Port disabled"), ColourCode::Grey);
        } else {
            log(QStringLiteral("System: UPDATE: Enabling port ") + portAndDescription());
            isActive = true;
            status(i, QStringLiteral("[Active] Port Enabled"), ColourCode::Green);
        }
        rows.moveNext();
    }
}

// The close of a link's socket unless a send is outstanding: a busy link
// keeps its socket and logs busyLine (false). Otherwise a socket still open
// is closed with closeLine logged and closed() run after; true.
template <typename Log, typename Closed>
bool closeUnlessBusy(
    bool sendIdle, HubSocket &socket, const QString &busyLine, const QString &closeLine, Log &&log, Closed &&closed)
{
    if (!sendIdle) {
        log(busyLine);
        return false;
    }
    if (socket.state() != SocketState::Closed) {
        log(closeLine);
        socket.close();
        closed();
    }
    return true;
}

}
