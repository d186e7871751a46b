#pragma once

#include "status/HttpConnection.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <optional>

class Clock;
struct HttpRequest;
class QTcpSocket;

// The hub's read-only HTTP endpoint: GET and HEAD of /, /metrics, /healthz,
// /readyz and /status; any other method is 405, any other path 404, and a
// request that carries a body is refused (413). What each path serves comes
// from the content handed in; nothing here knows the hub. It runs on the
// hub's thread with the hub's descriptors, so it takes few connections and
// holds each only as long as its bounds allow (HttpConnection).
class StatusServer final : public QObject
{
    Q_OBJECT

public:
    static constexpr int MaxConnections = 32;

    struct Reply
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
        QByteArray contentSecurityPolicy;
    };
    struct Content
    {
        std::function<Reply()> page;
        std::function<Reply()> metrics;
        std::function<Reply()> health;
        std::function<Reply()> readiness;
        std::function<Reply()> status;
    };

    StatusServer(Content content, const Clock &clock, QObject *parent = nullptr);
    ~StatusServer() override;

    // StatusPort's text as a port, 0 (the endpoint off) to 65535; nothing when it is not one.
    static std::optional<quint16> portOf(const QString &text)
    {
        bool ok = false;
        const uint port = text.trimmed().toUInt(&ok);
        if (!ok || port > 65535)
            return std::nullopt;
        return quint16(port);
    }

    // Listens on address:port; false, with the reason, when it cannot.
    bool start(const QHostAddress &address, quint16 port, QString *failure);
    quint16 port() const { return m_port; }
    bool isListening() const { return m_port != 0; }
    int connectionCount() const { return int(m_connections.size()); }

    // Which reply a request for method and path gets (bodyBytes: what it carries).
    Reply route(const QByteArray &method, const QString &path, qint64 bodyBytes) const;
    // Whether a Host field names this endpoint: its listen address, the address
    // the client reached, or the loopback names, with any port or none. A web
    // page whose name was made to point here names its own host instead.
    bool hostAllowed(const QByteArray &host, const QHostAddress &reached) const;

    // Ends the connections that took too long; the endpoint's timer calls it
    // every second, a test after moving the clock.
    void checkTimes();

private:
    void acceptConnections();
    HttpConnection::Answer answer(const HttpRequest *request, const QTcpSocket &socket) const;

    Content m_content;
    const Clock &m_clock;
    QTcpServer m_listener;
    QHostAddress m_address;
    quint16 m_port = 0;
    QList<HttpConnection *> m_connections;
    QTimer m_timer;
    bool m_acceptPaused = false;
};
