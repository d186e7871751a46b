#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;

// The hub's read-only HTTP endpoint: GET and HEAD of /, /metrics, /healthz,
// /readyz and /status; any other method is 405, any other path 404, and a
// request that carries a body is refused (413). What each path serves comes
// from the content handed in; nothing here knows the hub.
class StatusServer final : public QAbstractHttpServer
{
    Q_OBJECT

public:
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

    explicit StatusServer(Content content, QObject *parent = nullptr);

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

    // Which reply a request for method and path gets (bodyBytes: what it carries).
    Reply route(const QByteArray &method, const QString &path, qint64 bodyBytes) const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Content m_content;
    quint16 m_port = 0;
};
