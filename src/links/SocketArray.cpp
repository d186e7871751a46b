/*
 * Holds a fixed row of slots, each empty until load creates its socket and wires its signals to
 * the array's own. On an empty slot load creates, while at throws.
 */
#include "links/SocketArray.h"

#include <stdexcept>

SocketArray::SocketArray(int capacity, QObject *parent)
    : QObject(parent)
    , m_sockets(static_cast<std::size_t>(capacity), nullptr)
{
    // Throws when the capacity is 0, so an array needs at least one slot.
    load(0);
}

int SocketArray::count() const
{
    int loaded = 0;
    for (const HubSocket *socket : m_sockets) {
        if (socket)
            ++loaded;
    }
    return loaded;
}

bool SocketArray::exists(int i) const
{
    return i >= 0 && i < capacity() && m_sockets[static_cast<std::size_t>(i)];
}

HubSocket &SocketArray::load(int i)
{
    checkIndex(i);
    // A reference to the pointer, so that the assignment below fills the slot itself.
    HubSocket *&slot = m_sockets[static_cast<std::size_t>(i)];
    if (!slot) {
        slot = new HubSocket(i, this);
        // Wired only on creation; a repeated load would otherwise make each event arrive twice.
        connect(slot, &HubSocket::connected, this, &SocketArray::connected);
        connect(slot, &HubSocket::closed, this, &SocketArray::closed);
        connect(slot, &HubSocket::connectionRequest, this, &SocketArray::connectionRequest);
        connect(slot, &HubSocket::dataArrival, this, &SocketArray::dataArrival);
        connect(slot, &HubSocket::error, this, &SocketArray::error);
        connect(slot, &HubSocket::sendComplete, this, &SocketArray::sendComplete);
    }
    return *slot;
}

HubSocket &SocketArray::at(int i) const
{
    checkIndex(i);
    HubSocket *socket = m_sockets[static_cast<std::size_t>(i)];
    if (!socket)
        throw std::out_of_range("socket element not loaded");
    return *socket;
}

void SocketArray::checkIndex(int i) const
{
    if (i < 0 || i >= capacity())
        throw std::out_of_range("socket index out of range");
}
