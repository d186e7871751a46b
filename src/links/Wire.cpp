/*
 * Builds protocol frames and keeps the three one-byte frames as function-local statics, each built
 * on first use and then shared by reference.
 */
#include "links/Wire.h"

namespace Wire {

QByteArray frame(QByteArrayView body)
{
    QByteArray bytes;
    // Two more than the body, for Stx and Etx.
    bytes.reserve(body.size() + 2);
    bytes.append(Stx);
    bytes.append(body);
    bytes.append(Etx);
    return bytes;
}

const QByteArray &ackFrame()
{
    static const QByteArray bytes = frame(QByteArrayView(&Ack, 1));
    return bytes;
}

const QByteArray &rejectFrame()
{
    static const QByteArray bytes = frame(QByteArrayView(&Reject, 1));
    return bytes;
}

const QByteArray &heartbeatFrame()
{
    static const QByteArray bytes = frame(QByteArrayView(&Heartbeat, 1));
    return bytes;
}

} // namespace Wire
