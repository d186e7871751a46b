#pragma once

#include <QHostAddress>
#include <QtGlobal>

// Ports a test gives the hub or a peer to listen on later. They are picked
// below the range the system takes the local ports of outgoing connections
// from, so no test's connection can take one between the pick and the listen;
// each was free on the address when picked.
namespace FreePorts {

// The first of count ports in a row that are free; 0 when none were found.
quint16 freePorts(int count = 1, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

inline quint16 freePort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
{
    return freePorts(1, address);
}

} // namespace FreePorts
