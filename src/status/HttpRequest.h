#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One HTTP/1.x request head as the status endpoint reads it: the request
// line and the header fields, without a body (the endpoint takes none).
struct HttpRequest
{
    QByteArray method;
    QByteArray target;
    int minorVersion = 1;
    // Field names in lower case, values without the white space around them.
    QList<std::pair<QByteArray, QByteArray>> fields;

    // Where the head in the input ends and what it takes, blank line included;
    // nothing while it is not complete.
    struct Extent
    {
        qsizetype headBytes = 0;
        qsizetype consumed = 0;
    };
    static std::optional<Extent> headExtent(QByteArrayView input);
    // The head without its blank line; nothing when it is not a request head.
    static std::optional<HttpRequest> parse(QByteArrayView head);

    // The values of every field of that name, joined by ", ".
    QByteArray field(QByteArrayView name) const;
    int fieldCount(QByteArrayView name) const;
    // The path of an origin-form target, percent-decoded; empty for any other form.
    QString path() const;
    // The body's length as Content-Length and Transfer-Encoding give it (a
    // chunked body counts as one byte at least); -1 when they contradict.
    qint64 bodyBytes() const;
    // Whether the client keeps the connection after the reply.
    bool keepsAlive() const;
};
