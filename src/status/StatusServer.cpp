#include "status/StatusServer.h"

#include "base/Clock.h"
#include "status/HttpRequest.h"

#include <QTcpSocket>

#include <exception>
#include <memory>

namespace {

StatusServer::Reply plain(int status, const QByteArray &text)
{
    return { status, QByteArrayLiteral("text/plain; charset=utf-8"), text + '\n', {} };
}

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 404:
        return QByteArrayLiteral("Not Found");
    case 405:
        return QByteArrayLiteral("Method Not Allowed");
    case 413:
        return QByteArrayLiteral("Payload Too Large");
    case 421:
        return QByteArrayLiteral("Misdirected Request");
    case 500:
        return QByteArrayLiteral("Internal Server Error");
    case 503:
        return QByteArrayLiteral("Service Unavailable");
    default:
        return QByteArrayLiteral("Status");
    }
}

// The reply's bytes: status line, header fields and, except for HEAD, the body.
QByteArray replyBytes(const StatusServer::Reply &reply, bool head, bool close)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
    const auto field = [&bytes](const char *name, const QByteArray &value) {
        bytes += name;
        bytes += ": ";
        bytes += value;
        bytes += "\r\n";
    };
    field("Content-Type", reply.contentType);
    field("Content-Length", QByteArray::number(reply.body.size()));
    field("Cache-Control", QByteArrayLiteral("no-store"));
    field("X-Content-Type-Options", QByteArrayLiteral("nosniff"));
    if (!reply.contentSecurityPolicy.isEmpty())
        field("Content-Security-Policy", reply.contentSecurityPolicy);
    if (reply.status == 405)
        field("Allow", QByteArrayLiteral("GET, HEAD"));
    if (close)
        field("Connection", QByteArrayLiteral("close"));
    bytes += "\r\n";
    if (!head)
        bytes += reply.body;
    return bytes;
}

// An IPv4 address the client reached through an IPv6 socket, as IPv4.
QHostAddress plainAddress(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4) : address;
}

bool isDigits(const QByteArray &text)
{
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

StatusServer::StatusServer(Content content, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_content(std::move(content))
    , m_clock(clock)
{
    connect(&m_listener, &QTcpServer::newConnection, this, &StatusServer::acceptConnections);
    // Out of descriptors Qt stops accepting; the next check of the times starts it again.
    connect(&m_listener, &QTcpServer::acceptError, this, [this] { m_acceptPaused = true; });
    connect(&m_timer, &QTimer::timeout, this, &StatusServer::checkTimes);
}

StatusServer::~StatusServer()
{
    m_timer.stop();
    m_listener.close();
    const QList<HttpConnection *> connections = std::exchange(m_connections, {});
    qDeleteAll(connections);
}

bool StatusServer::start(const QHostAddress &address, quint16 port, QString *failure)
{
    if (!m_listener.listen(address, port)) {
        if (failure)
            *failure = m_listener.errorString();
        return false;
    }
    m_address = plainAddress(address);
    m_port = m_listener.serverPort();
    m_timer.start(1000);
    return true;
}

void StatusServer::acceptConnections()
{
    while (m_listener.hasPendingConnections()) {
        std::unique_ptr<QTcpSocket> socket(m_listener.nextPendingConnection());
        if (!socket)
            break;
        socket->setParent(nullptr);
        // One past the bound is closed at once, before it costs anything but its accept.
        if (m_connections.size() >= MaxConnections) {
            socket->abort();
            continue;
        }
        auto *connection = new HttpConnection(
            std::move(socket), m_clock,
            [this](const HttpRequest *request, const QTcpSocket &client) { return answer(request, client); }, this);
        m_connections.append(connection);
        connect(connection, &HttpConnection::finished, this, [this, connection] {
            m_connections.removeOne(connection);
            connection->deleteLater();
        });
    }
}

void StatusServer::checkTimes()
{
    if (m_acceptPaused) {
        m_acceptPaused = false;
        m_listener.resumeAccepting();
    }
    const QList<HttpConnection *> connections = m_connections;
    for (HttpConnection *connection : connections)
        connection->checkTime();
}

bool StatusServer::hostAllowed(const QByteArray &host, const QHostAddress &reached) const
{
    QByteArray name = host;
    QByteArray port;
    const bool bracketed = name.startsWith('[');
    if (bracketed) {
        const qsizetype close = name.indexOf(']');
        if (close < 0)
            return false;
        port = name.mid(close + 1);
        if (!port.isEmpty() && !port.startsWith(':'))
            return false;
        port = port.mid(1);
        name = name.mid(1, close - 1);
    } else if (const qsizetype colon = name.indexOf(':'); colon >= 0) {
        port = name.mid(colon + 1);
        name = name.left(colon);
    }
    if (!isDigits(port) || name.isEmpty())
        return false;
    if (!bracketed && name.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(name))
        || bracketed != (address.protocol() == QAbstractSocket::IPv6Protocol))
        return false;
    address = plainAddress(address);
    return address == QHostAddress(QHostAddress::LocalHost) || address == QHostAddress(QHostAddress::LocalHostIPv6)
        || address == m_address || address == plainAddress(reached);
}

StatusServer::Reply StatusServer::route(const QByteArray &method, const QString &path, qint64 bodyBytes) const
{
    // The order of the checks decides: a POST with a body to an unknown path gets 405, not 413 or
    // 404.
    if (method != "GET" && method != "HEAD")
        return plain(405, "method not allowed: GET and HEAD only");
    if (bodyBytes > 0)
        return plain(413, "request bodies are refused");
    const std::function<Reply()> *handler = path == QStringLiteral("/") ? &m_content.page
        : path == QStringLiteral("/metrics")                            ? &m_content.metrics
        : path == QStringLiteral("/healthz")                            ? &m_content.health
        : path == QStringLiteral("/readyz")                             ? &m_content.readiness
        : path == QStringLiteral("/status")                             ? &m_content.status
                                                                        : nullptr;
    // An empty function counts as an unknown path; calling it would throw and give a 500.
    if (!handler || !*handler)
        return plain(404, "not found");
    try {
        return (*handler)();
    } catch (const std::exception &failure) {
        return plain(500, QByteArray("the status could not be made: ") + failure.what());
    }
}

HttpConnection::Answer StatusServer::answer(const HttpRequest *request, const QTcpSocket &socket) const
{
    if (!request)
        return { replyBytes(plain(400, "bad request"), false, true), true };
    const qint64 bodyBytes = request->bodyBytes();
    const int hosts = request->fieldCount("host");
    Reply reply;
    if (bodyBytes < 0 || hosts > 1 || (hosts == 0 && request->minorVersion >= 1))
        reply = plain(400, "bad request");
    else if (hosts == 1 && !hostAllowed(request->field("host"), socket.localAddress()))
        reply = plain(421, "misdirected request: the Host field does not name this endpoint");
    else
        reply = route(request->method, request->path(), bodyBytes);
    // A body is never read, so nothing after it could be found as a request.
    const bool close = !request->keepsAlive() || bodyBytes != 0 || reply.status == 400 || reply.status == 413;
    return { replyBytes(reply, request->method == "HEAD", close), close };
}
