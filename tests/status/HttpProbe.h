#pragma once

// One HTTP/1.1 exchange with the hub's status endpoint over a raw loopback
// socket, so a test can send any method, header or body and see the reply's
// bytes as they are.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpSocket>
#include <QTest>

struct HttpReply
{
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray raw;
    bool complete = false;
    bool closed = false;
};

// One request sent as given, the first reply read; closed tells whether the
// hub ended the connection after it (looked for when waitForClose is set).
inline HttpReply httpRawExchange(quint16 port, const QByteArray &request, bool head = false, bool waitForClose = false)
{
    HttpReply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return reply;
    socket.write(request);
    const auto done = [&] {
        reply.raw += socket.readAll();
        const qsizetype end = reply.raw.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        if (reply.status == 0) {
            const QList<QByteArray> lines = reply.raw.left(end).split('\n');
            const QList<QByteArray> statusLine = lines.value(0).split(' ');
            reply.status = statusLine.value(1).toInt();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        const qsizetype length = head ? 0 : reply.headers.value("content-length").toLongLong();
        reply.body = reply.raw.mid(end + 4);
        return reply.body.size() >= length;
    };
    reply.complete = QTest::qWaitFor(done, 10000);
    // Whatever else arrives soon after would be bytes the reply must not have.
    QTest::qWait(head ? 50 : 0);
    if (waitForClose)
        reply.closed = QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 1000);
    reply.raw += socket.readAll();
    const qsizetype end = reply.raw.indexOf("\r\n\r\n");
    if (end >= 0)
        reply.body = reply.raw.mid(end + 4);
    return reply;
}

inline HttpReply httpExchange(quint16 port, const QByteArray &method, const QByteArray &path,
    const QByteArray &body = {}, const QByteArray &extraHeaders = {})
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.isEmpty())
        request += "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    return httpRawExchange(port, request, method == "HEAD");
}
