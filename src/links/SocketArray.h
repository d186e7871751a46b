#pragma once

#include <vector>

#include <QObject>

#include "links/HubSocket.h"

// A fixed-size array of sockets addressed by index. Element 0 exists from the
// start; element i is created once by load(i) and keeps its index until the
// array goes. The array repeats every event of its elements, so an owner can
// connect once for all of them.
class SocketArray final : public QObject
{
    Q_OBJECT
public:
    SocketArray(int capacity, QObject *parent = nullptr);

    int capacity() const { return static_cast<int>(m_sockets.size()); }
    // Number of elements created so far.
    int count() const;
    bool exists(int i) const;

    // Creates element i if it does not exist yet; either way returns it.
    // Throws std::out_of_range outside 0 .. capacity() - 1.
    HubSocket &load(int i);
    // Element i; throws std::out_of_range when it has not been created.
    HubSocket &at(int i) const;

signals:
    void connected(int index);
    void closed(int index);
    void connectionRequest(int index, qintptr requestId);
    void dataArrival(int index, qint64 byteCount);
    void error(int index, int number, const QString &description);
    void sendComplete(int index);

private:
    void checkIndex(int i) const;

    std::vector<HubSocket *> m_sockets;
};
