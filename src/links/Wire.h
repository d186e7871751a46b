#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

// The bytes of the link protocol, the same on the server links and on the
// output ports: a frame is STX, its body, ETX; the acknowledgement, the
// reject frame and the heartbeat are frames of one byte. Every byte of the
// protocol is named here once; ServerFraming cuts a server's stream by them.
namespace Wire {

constexpr char Stx = '\x02';
constexpr char Etx = '\x03';
// The bodies of the one-byte frames.
constexpr char Ack = '\x06';
constexpr char Reject = '\x0F';
constexpr char Heartbeat = 'H';
// Among other frames a heartbeat is also taken in lower case; a frame that
// is the whole arrival must be upper case.
constexpr char HeartbeatLower = 'h';

// STX body ETX.
QByteArray frame(QByteArrayView body);

// The one-byte frames, made once.
const QByteArray &ackFrame();
const QByteArray &rejectFrame();
const QByteArray &heartbeatFrame();

// A frame's body that is the one byte `body`.
constexpr bool bodyIs(QByteArrayView frameBody, char body)
{
    return frameBody.size() == 1 && frameBody.front() == body;
}

// A record frame's body that is a heartbeat, in either case.
constexpr bool isHeartbeat(QByteArrayView body)
{
    return bodyIs(body, Heartbeat) || bodyIs(body, HeartbeatLower);
}

constexpr bool isHeartbeat(QStringView body)
{
    return body.size() == 1 && (body.front() == QLatin1Char(Heartbeat) || body.front() == QLatin1Char(HeartbeatLower));
}

// What a dispatch client sent, as text: a frame's start, and exactly the
// acknowledgement frame.
constexpr bool startsFrame(QStringView text)
{
    return !text.isEmpty() && text.front() == QLatin1Char(Stx);
}

constexpr bool isAckFrame(QStringView text)
{
    return text.size() == 3 && startsFrame(text) && text.at(1) == QLatin1Char(Ack) && text.at(2) == QLatin1Char(Etx);
}

} // namespace Wire
