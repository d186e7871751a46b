/*
 * Answers requests in two steps: handleRequest() reduces a request to its method name, path and a
 * measure of its body, and route() picks the reply from these alone, without a socket. Bodies come
 * from the functions given to the constructor, called anew for each request that reaches them.
 * Until start() succeeds the port stays 0, which is what isListening() tests.
 */
#include "status/StatusServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTcpSocket>

#include <exception>

namespace {

StatusServer::Reply plain(int status, const QByteArray &text)
{
    return { status, QByteArrayLiteral("text/plain; charset=utf-8"), text + '\n', {} };
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    // The keys read "Get" or "Head", so upper case gives the names route() compares. A value
    // without a key becomes UNKNOWN and ends as a 405.
    const char *key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
    return key ? QByteArray(key).toUpper() : QByteArrayLiteral("UNKNOWN");
}

}

StatusServer::StatusServer(Content content, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_content(std::move(content))
{
}

bool StatusServer::start(const QHostAddress &address, quint16 port, QString *failure)
{
    auto *server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        if (failure)
            *failure = server->errorString();
        delete server;
        return false;
    }
    bind(server);
    // Read back from the socket, since listening on port 0 lets the system pick a free port.
    m_port = server->serverPort();
    return true;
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

bool StatusServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    const QByteArray method = methodName(request.method());
    const QByteArray length = request.value(QByteArrayLiteral("content-length"));
    const QByteArray chunked = request.value(QByteArrayLiteral("transfer-encoding"));
    // Above zero means "has a body", not its exact size. "Content-Length: 5" gives 5 even if no
    // body byte was read, and a Transfer-Encoding header adds 1 because such a request need not
    // state a length. A missing or unreadable length converts to 0.
    const qint64 bodyBytes
        = qMax<qint64>(request.body().size(), length.trimmed().toLongLong()) + (chunked.isEmpty() ? 0 : 1);
    const Reply reply = route(method, request.url().path(), bodyBytes);

    QHttpServerResponder responder = makeResponder(request, socket);
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader(QByteArrayLiteral("Content-Type"), reply.contentType);
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
    responder.writeHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    responder.writeHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    if (!reply.contentSecurityPolicy.isEmpty())
        responder.writeHeader(QByteArrayLiteral("Content-Security-Policy"), reply.contentSecurityPolicy);
    if (reply.status == 405)
        responder.writeHeader(QByteArrayLiteral("Allow"), QByteArrayLiteral("GET, HEAD"));
    // Tells the client to give up the connection, where the rest of a refused body could be taken
    // for the next request.
    if (reply.status == 413)
        responder.writeHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
    // HEAD keeps the Content-Length of the full body but sends none of it.
    if (method == "HEAD")
        responder.writeBody(QByteArray());
    else
        responder.writeBody(reply.body);
    return true;
}

void StatusServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}
