#include "sim/SimClient.h"

#include "links/Wire.h"

SimClient::SimClient(int index, const QElapsedTimer &clock, QObject *parent)
    : QObject(parent)
    , m_index(index)
    , m_clock(clock)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SimClient::connectNow);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_wasConnected = true;
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
}

void SimClient::lost()
{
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
    m_socket.abort();
    lost();
}
