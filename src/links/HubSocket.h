#pragma once

#include "base/LinkStates.h"

#include <initializer_list>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>

class SocketListener;

// One event-driven TCP socket of the hub, element `index` of a socket array.
// It is either closed, listening (through a SocketListener) or carrying one
// connection (a QTcpSocket made for that connection and dropped at close).
//
// Every event is delivered on the event loop, never inside the call that caused
// it, and carries the element's index. DataArrival comes straight from the read
// notification, in the loop turn that read the bytes; the other events are
// queued. Events still queued when the socket is closed or opened anew are
// dropped, so a handler never sees an event of an earlier connection. A
// handler may close its socket or open it anew, but not delete it.
//
// Operations that cannot be carried out throw SocketError at once: a port out
// of range, an address that is not an IP address, an operation in the wrong
// state, a listen or write that the system refuses. An asynchronous failure
// (refused connection, unknown host, reset) is the error() event instead.
//
// Text crosses the socket one byte per character: a received byte becomes the
// Latin-1 character of that value, a sent character its Latin-1 byte (a
// character above U+00FF is sent as '?').
class HubSocket final : public QObject
{
    Q_OBJECT
public:
    using SocketState = LinkStates::SocketState;

    explicit HubSocket(int index, QObject *parent = nullptr);
    ~HubSocket() override;

    int index() const { return m_index; }
    SocketState state() const { return m_state; }
    int stateNumber() const { return static_cast<int>(m_state); }

    // Where connectToHost() goes: a host name or an IP address, and a port.
    QString remoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString &host) { m_remoteHost = host; }
    int remotePort() const { return m_remotePort; }
    void setRemotePort(int port);

    // While listening or connected, the port in use (the one the system chose
    // when 0 was asked); otherwise the port set for the next bind or connect.
    // 0 means any port.
    int localPort() const;
    void setLocalPort(int port);

    // The host's own IPv4 address: the first one of an interface that is up and
    // not the loopback, else 127.0.0.1.
    QString localIP() const;
    QString protocol() const { return QStringLiteral("TCP"); }

    // Starts connecting to remoteHost:remotePort from localPort (0: any).
    // Allowed when closed or after an error; the state passes ResolvingHost
    // (a host name) or Connecting on its way to Connected, and the outcome is
    // the connected() or the error() event.
    void connectToHost();
    void connectToHost(const QString &host, int port);
    // Small writes go out at once (TCP_NODELAY) on the connections from now on:
    // a reply held back for the peer's delayed ACK waits up to 40 ms.
    void setNoDelay(bool on) { m_noDelay = on; }
    // Whether the connection has it.
    bool sendsWithoutDelay() const;

    // Fixes the port and address that listen() uses; an empty address is every
    // address of the host. The state becomes Open.
    void bind(int port, const QString &localIp);
    // Waits for connections (state Listening). Each one is reported by
    // connectionRequest() and stays pending until accept() or until the
    // listening ends.
    void listen();
    // This socket takes over pending request `requestId` and becomes Connected;
    // it stops listening, so later clients are refused. Allowed while
    // listening, and also after close() within the same event, so a handler
    // may close the listener and then accept the request it was given.
    // remoteHost() and remotePort() then name the client.
    void accept(qintptr requestId);

    // Queues the bytes for sending; sendComplete() follows once everything
    // queued so far has been written. Allowed only when Connected. A packet
    // is converted once and the same bytes go to every port.
    void sendBytes(const QByteArray &bytes);
    // The same, for callers that branch on the outcome: a refused send (not
    // Connected, the write not taken) comes back as its text instead of a throw.
    [[nodiscard]] std::optional<QString> trySendBytes(const QByteArray &bytes);
    // The text's Latin-1 bytes, sent as above.
    void send(const QString &text) { sendBytes(text.toLatin1()); }
    // Bytes queued and not yet handed to the system.
    qint64 bytesToWrite() const;
    // Everything received so far, which the socket then forgets.
    QString receive();
    // The same as bytes, without the conversion to text.
    QByteArray receiveBytes();
    qint64 bytesReceived() const { return m_received.size(); }

    // Ends the connection or the listening: state Closed, what was received and
    // not read is dropped, and no closed() event follows.
    void close();

signals:
    void connected(int index);
    // The peer closed the connection; the state is Closing until close().
    void closed(int index);
    void connectionRequest(int index, qintptr requestId);
    void dataArrival(int index, qint64 byteCount);
    // number: the QAbstractSocket::SocketError code; description: the
    // system's own text for it.
    void error(int index, int number, const QString &description);
    void sendComplete(int index);

private:
    void startSession();
    void openConnection(QTcpSocket *socket);
    void dropConnection();
    void stopListening();
    void releaseRequests();
    void requireState(std::initializer_list<SocketState> allowed, const char *operation) const;
    QString stateRefusal(const char *operation) const;

    void onStateChanged(QAbstractSocket::SocketState state);
    void onConnected();
    void onReadyRead();
    // Reads what the connection holds into m_received; true when it held something.
    bool takeAvailable();
    // DataArrival for what has been received, again for what came in while
    // the handler ran, until nothing new came or the session ended.
    void deliverArrivals();
    void onBytesWritten();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError code);
    void onRequestArrived(qintptr descriptor);
    void onListenerError(QAbstractSocket::SocketError code);

    void fail(int number, const QString &description);
    // Delivers on the event loop, unless the socket has been closed or opened
    // anew in the meantime.
    template <typename Deliver> void post(Deliver deliver);

    const int m_index;
    SocketState m_state = SocketState::Closed;
    QString m_remoteHost;
    int m_remotePort = 0;
    int m_localPort = 0;
    bool m_noDelay = false;
    QString m_bindAddress;

    QTcpSocket *m_socket = nullptr;
    SocketListener *m_listener = nullptr;
    QList<qintptr> m_requests;        // pending on the current listening
    QList<qintptr> m_releasedRequests; // closed on the next turn of the event loop
    bool m_releasePosted = false;

    QByteArray m_received;
    bool m_delivering = false;
    bool m_arrivedWhileDelivering = false;
    bool m_sendCompletePosted = false;
    quint64 m_session = 0;
};
