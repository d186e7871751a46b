#include "sim/SimClient.h"

#include "links/Wire.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

SimClient::SimClient(int index, const QElapsedTimer &clock, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_clock(clock)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SimClient::connectNow);
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this, [this] {
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            return;
        m_socket.abort();
        lost();
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_connectTimeout.stop();
        m_wasConnected = true;
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        keepProbing();
        emit connectedChanged(m_index, true, m_clock.elapsed());
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &SimClient::readFrames);
    connect(&m_socket, &QTcpSocket::disconnected, this, &SimClient::lost);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] {
        // A refused or reset connection: try again shortly.
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            lost();
    });
}

void SimClient::start(const QHostAddress &address, quint16 port)
{
    m_address = address;
    m_port = port;
    m_running = true;
    connectNow();
}

void SimClient::connectNow()
{
    if (!m_running || m_socket.state() == QAbstractSocket::ConnectedState)
        return;
    // An attempt that is still under way after the pause starts again from scratch.
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        m_socket.abort();
        m_retry.stop();
    }
    m_reader.clear();
    m_socket.connectToHost(m_address, m_port);
    m_connectTimeout.start(ConnectTimeoutMs);
}

// A hub on a machine that lost the address (stopped, stalled) sends nothing;
// a probe each second of silence reaches whichever machine holds the address
// now, and the new one answers with a reset, so the client reconnects within
// a few seconds, as a dispatch client must.
void SimClient::keepProbing()
{
    const int fd = int(m_socket.socketDescriptor());
    const int on = 1;
    const int idle = 1;
    const int interval = 1;
    const int count = 2;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

void SimClient::lost()
{
    // One loss can arrive here more than once, through the error, the disconnect or a direct call;
    // the flag makes it one signal.
    if (m_wasConnected) {
        m_wasConnected = false;
        emit connectedChanged(m_index, false, m_clock.elapsed());
    }
    if (m_running && !m_retry.isActive())
        m_retry.start(RetryMs);
}

void SimClient::readFrames()
{
    const qint64 now = m_clock.elapsed();
    for (const QByteArray &frame : m_reader.feed(m_socket.readAll())) {
        if (Wire::bodyIs(frame, Wire::Heartbeat)) {
            m_socket.write(Wire::ackFrame());
            emit heartbeatAnswered(m_index);
            continue;
        }
        emit packetArrived(m_index, QString::fromLatin1(frame), now);
    }
}

void SimClient::dropConnection(int pauseMs)
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    m_retry.stop();
    const bool running = m_running;
    // While this is false, lost() reports the loss without starting the RetryMs timer, so the
    // pause below is the one that counts.
    m_running = false;
    m_socket.abort();
    lost();
    m_running = running;
    if (m_running)
        m_retry.start(pauseMs);
}

void SimClient::stop()
{
    m_running = false;
    m_retry.stop();
    m_connectTimeout.stop();
    m_socket.abort();
    lost();
}
