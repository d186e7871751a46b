#pragma once

#include "sim/FrameReader.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

// One upstream server: listens on its port, takes the hub's connection (a new
// one replaces the old), writes framed records and heartbeats, and matches the
// hub's STX ACK ETX (or reject) replies to what it wrote, in order.
class SimServer final : public QObject
{
    Q_OBJECT
public:
    // What a reply answers: a copy of a record, or a heartbeat (record -1).
    struct Tag
    {
        int record = -1;
        int copy = -1;
    };

    SimServer(int index, const QElapsedTimer &clock, int heartbeatSeconds, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    bool isConnected() const;
    // Where the live connection comes from (which hub); null without one.
    QHostAddress peerAddress() const { return m_socket ? m_socket->peerAddress() : QHostAddress(); }
    // Writes one record frame; false when no hub is connected.
    bool send(const QByteArray &record, Tag tag);
    void dropConnection();
    void stop();

    int index() const { return m_index; }
    qint64 heartbeatsSent() const { return m_heartbeatsSent; }
    qint64 heartbeatsAcked() const { return m_heartbeatsAcked; }
    qint64 connections() const { return m_connections; }
    qint64 otherReplies() const { return m_otherReplies; }
    // Reject frames that answered a record or a heartbeat of this server.
    qint64 rejects() const { return m_rejects; }
    qint64 heartbeatsRejected() const { return m_heartbeatsRejected; }

signals:
    void acknowledged(SimServer::Tag tag, qint64 nowMs, double roundTripMs);
    void rejected(SimServer::Tag tag, qint64 nowMs);
    void connectedChanged(bool connected);

private:
    struct Waiting
    {
        Tag tag;
        qint64 sentNs;
    };
    void takeConnection();
    void readReplies();
    void connectionLost();
    void sendHeartbeat();
    void write(const QByteArray &body, Tag tag);

    const int m_index;
    const QElapsedTimer &m_clock;
    QTcpServer m_listener;
    QPointer<QTcpSocket> m_socket;
    FrameReader m_reader;
    std::deque<Waiting> m_waiting;
    QTimer m_heartbeat;
    qint64 m_heartbeatsSent = 0;
    qint64 m_heartbeatsAcked = 0;
    qint64 m_connections = 0;
    qint64 m_otherReplies = 0;
    qint64 m_rejects = 0;
    qint64 m_heartbeatsRejected = 0;
};
