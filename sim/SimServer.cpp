/*
 * Plays one upstream server on a TCP port, holding at most one live socket at a time. Each frame
 * written, record or heartbeat, queues an entry with its tag and send time, and each ACK or reject
 * read back takes the oldest entry, so the pairing rests on order alone. The owner hears of record
 * replies through signals, while heartbeat replies only change counters. Losing or replacing the
 * connection empties the queue and the frame reader, so a new link starts with nothing owed.
 */
#include "sim/SimServer.h"

#include "links/Wire.h"

// The clock is kept by reference, so it must outlive this object.
SimServer::SimServer(int index, const QElapsedTimer &clock, int heartbeatSeconds, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_clock(clock)
{
    m_heartbeat.setInterval(heartbeatSeconds * 1000);
    connect(&m_heartbeat, &QTimer::timeout, this, &SimServer::sendHeartbeat);
    connect(&m_listener, &QTcpServer::newConnection, this, &SimServer::takeConnection);
}

bool SimServer::listen(const QHostAddress &address, quint16 port, QString *error)
{
    if (m_listener.listen(address, port))
        return true;
    *error = QStringLiteral("server %1 cannot listen on %2:%3: %4")
                 .arg(m_index + 1)
                 .arg(address.toString())
                 .arg(port)
                 .arg(m_listener.errorString());
    return false;
}

bool SimServer::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void SimServer::takeConnection()
{
    while (QTcpSocket *incoming = m_listener.nextPendingConnection()) {
        // The hub reconnects after it gave up on a link; the newest connection is the live one.
        if (m_socket) {
            // m_socket is cleared before abort(), which emits disconnected at once: the handler
            // below then sees a different socket and does not run connectionLost() a second time.
            QTcpSocket *old = m_socket;
            m_socket = nullptr;
            connectionLost();
            old->abort();
            old->deleteLater();
        }
        m_socket = incoming;
        incoming->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        ++m_connections;
        connect(incoming, &QTcpSocket::readyRead, this, &SimServer::readReplies);
        connect(incoming, &QTcpSocket::disconnected, this, [this, incoming] {
            if (m_socket == incoming) {
                connectionLost();
                m_socket = nullptr;
                incoming->deleteLater();
            }
        });
        m_heartbeat.start();
        emit connectedChanged(true);
    }
}

void SimServer::connectionLost()
{
    // Frames still waiting for a reply stay unacknowledged: the hub may or may not have them.
    m_waiting.clear();
    m_reader.clear();
    m_heartbeat.stop();
    emit connectedChanged(false);
}

void SimServer::readReplies()
{
    if (!m_socket)
        return;
    // One time serves the whole batch, so replies read together share the same arrival time.
    const qint64 nowNs = m_clock.nsecsElapsed();
    for (const QByteArray &reply : m_reader.feed(m_socket->readAll())) {
        const bool ack = Wire::bodyIs(reply, Wire::Ack);
        const bool reject = Wire::bodyIs(reply, Wire::Reject);
        // With nothing waiting, even a well-formed ACK is counted here, because there is no entry
        // it could answer.
        if ((!ack && !reject) || m_waiting.empty()) {
            ++m_otherReplies;
            continue;
        }
        const Waiting waiting = m_waiting.front();
        m_waiting.pop_front();
        // Counted before the heartbeat test, so m_rejects covers both kinds, while
        // m_heartbeatsRejected holds the heartbeat part.
        m_rejects += reject ? 1 : 0;
        if (waiting.tag.record < 0) {
            if (ack)
                ++m_heartbeatsAcked;
            else
                ++m_heartbeatsRejected;
            continue;
        }
        if (ack)
            emit acknowledged(waiting.tag, nowNs / 1000000, double(nowNs - waiting.sentNs) / 1e6);
        else
            emit rejected(waiting.tag, nowNs / 1000000);
    }
}

void SimServer::write(const QByteArray &body, Tag tag)
{
    // Every frame must pass through here: one written without an entry would shift all later
    // replies to the wrong tag.
    m_waiting.push_back({tag, m_clock.nsecsElapsed()});
    m_socket->write(Wire::frame(body));
}

bool SimServer::send(const QByteArray &record, Tag tag)
{
    if (!isConnected())
        return false;
    write(record, tag);
    // A record is a sign of life too; the next heartbeat is due a full period later.
    m_heartbeat.start();
    return true;
}

void SimServer::sendHeartbeat()
{
    if (!isConnected())
        return;
    ++m_heartbeatsSent;
    write(QByteArray(1, Wire::Heartbeat), Tag{});
}

void SimServer::dropConnection()
{
    // The cleanup is left to the disconnected handler; the listener stays open, so the hub can
    // connect again.
    if (m_socket)
        m_socket->disconnectFromHost();
}

void SimServer::stop()
{
    m_heartbeat.stop();
    m_listener.close();
    if (m_socket)
        m_socket->abort();
}
