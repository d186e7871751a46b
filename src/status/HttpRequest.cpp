/*
 * Turns buffered bytes into a checked request head in two steps: headExtent() finds where the head
 * ends, then parse() splits those bytes into request line and fields. The remaining methods work
 * out their answers from the stored target and fields at each call. Names are compared byte for
 * byte against the lower-case names parse() stores, so callers must ask in lower case.
 */
#include "status/HttpRequest.h"

namespace {

// A token of RFC 9110: the characters of a method or a field name.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && !QByteArrayView("!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

// Visible characters and the blanks between them; no control character.
bool isFieldText(QByteArrayView text)
{
    for (const char c : text) {
        // Unsigned, so that bytes from 0x80 up pass instead of counting as negative and thus as
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<HttpRequest::Extent> HttpRequest::headExtent(QByteArrayView input)
{
    // Both patterns begin at the line feed ending the last line, so that line may end in CRLF or a
    // bare LF. For "GET / HTTP/1.1\r\n\r\n" the match is at 15: headBytes is 15, with a trailing
    // \r that parse() chops, and consumed is 18. A caller resuming a search must step back two
    // bytes, as the longest pattern has three.
    const qsizetype crlf = input.indexOf(QByteArrayView("\n\r\n"));
    const qsizetype lf = input.indexOf(QByteArrayView("\n\n"));
    if (crlf < 0 && lf < 0)
        return std::nullopt;
    // The earlier blank line wins, or the head would run on into a pipelined request behind it.
    if (lf < 0 || (crlf >= 0 && crlf < lf))
        return Extent { crlf, crlf + 3 };
    return Extent { lf, lf + 2 };
}

std::optional<HttpRequest> HttpRequest::parse(QByteArrayView head)
{
    QList<QByteArrayView> lines;
    // With <= even an empty head yields one empty line, which the request line check then refuses.
    for (qsizetype from = 0; from <= head.size();) {
        qsizetype end = head.indexOf('\n', from);
        if (end < 0)
            end = head.size();
        QByteArrayView line = head.sliced(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        from = end + 1;
    }

    HttpRequest request;
    const QByteArrayView requestLine = lines.value(0);
    const qsizetype first = requestLine.indexOf(' ');
    const qsizetype last = requestLine.lastIndexOf(' ');
    // Refuses a missing or leading space, and an empty target between two adjacent spaces.
    if (first <= 0 || last <= first + 1)
        return std::nullopt;
    const QByteArrayView method = requestLine.first(first);
    const QByteArrayView target = requestLine.sliced(first + 1, last - first - 1);
    const QByteArrayView version = requestLine.sliced(last + 1);
    // The size test must come before sliced(7), which needs at least seven bytes. "HTTP/1.1"
    // passes, "HTTP/1.10" does not.
    if (!isToken(method) || target.contains(' ') || !isFieldText(target) || version.size() != 8
        || !version.startsWith("HTTP/1.") || !isDigits(version.sliced(7)))
        return std::nullopt;
    request.method = method.toByteArray();
    request.target = target.toByteArray();
    request.minorVersion = version.at(7) - '0';

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        // A folded line or white space before the colon can make two readers see two requests.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)) || !isFieldText(line))
            return std::nullopt;
        request.fields.append(
            { line.first(colon).toByteArray().toLower(), line.sliced(colon + 1).trimmed().toByteArray() });
    }
    return request;
}

QByteArray HttpRequest::field(QByteArrayView name) const
{
    QByteArray value;
    for (const auto &[fieldName, fieldValue] : fields) {
        if (fieldName != name)
            continue;
        if (!value.isEmpty())
            value += ", ";
        value += fieldValue;
    }
    return value;
}

int HttpRequest::fieldCount(QByteArrayView name) const
{
    int n = 0;
    for (const auto &entry : fields)
        n += entry.first == name ? 1 : 0;
    return n;
}

QString HttpRequest::path() const
{
    if (!target.startsWith('/'))
        return {};
    qsizetype end = target.size();
    // Cut at whichever stop comes first, and before decoding, so an encoded question mark stays in
    // the path: "/a%3Fb?x=1" gives "/a?b".
    for (const char stop : { '?', '#' }) {
        const qsizetype at = target.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return QString::fromUtf8(QByteArray::fromPercentEncoding(target.first(end)));
}

qint64 HttpRequest::bodyBytes() const
{
    const bool chunked = fieldCount("transfer-encoding") > 0;
    qint64 length = 0;
    bool lengthGiven = false;
    for (const auto &[name, value] : fields) {
        if (name != "content-length")
            continue;
        // Eighteen digits always fit a qint64, so the conversion cannot overflow. Repeated equal
        // lengths are accepted; an empty value or a list such as "5, 5" gives -1.
        bool ok = isDigits(value) && value.size() <= 18;
        const qint64 n = ok ? value.toLongLong(&ok) : -1;
        // Two lengths that differ, or a length beside chunks, leave the body's end in doubt.
        if (!ok || (lengthGiven && n != length) || chunked)
            return -1;
        length = n;
        lengthGiven = true;
    }
    return chunked ? 1 : length;
}

bool HttpRequest::keepsAlive() const
{
    // HTTP/1.0 closes whatever its Connection field says; later minor versions stay open unless
    // one of the listed tokens is "close".
    if (minorVersion == 0)
        return false;
    for (const QByteArray &token : field("connection").split(','))
        if (token.trimmed().toLower() == "close")
            return false;
    return true;
}
