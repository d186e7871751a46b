#pragma once

#include "sim/FrameReader.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

// One dispatch client: connects to an output port of the hub (and again after
// every loss, until stopped), answers each heartbeat with STX ACK ETX and
// reports every other frame as a packet.
class SimClient final : public QObject
{
    Q_OBJECT
public:
    static constexpr int RetryMs = 500;
    // An attempt that has no answer by then starts again (an address moving
    // between machines answers no one for a while).
    static constexpr int ConnectTimeoutMs = 1000;

    SimClient(int index, const QElapsedTimer &clock, QObject *parent = nullptr);

    void start(const QHostAddress &address, quint16 port);
    // Drops the connection and connects again after `pauseMs`.
    void dropConnection(int pauseMs);
    void stop();
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    int index() const { return m_index; }
    qint64 strayBytes() const { return m_reader.strayBytes(); }

signals:
    void packetArrived(int client, const QString &text, qint64 nowMs);
    void heartbeatAnswered(int client);
    void connectedChanged(int client, bool connected, qint64 nowMs);

private:
    void connectNow();
    void readFrames();
    void lost();
    void keepProbing();

    const int m_index;
    const QElapsedTimer &m_clock;
    QTcpSocket m_socket;
    FrameReader m_reader;
    QTimer m_retry;
    QTimer m_connectTimeout;
    QHostAddress m_address;
    quint16 m_port = 0;
    bool m_running = false;
    bool m_wasConnected = false;
};
