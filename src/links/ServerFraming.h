#pragma once

#include "links/Wire.h"

#include <QByteArray>
#include <QList>

// Cutting what a ZENT server sends into frames. A pure function over the
// link's pending bytes and one arrival, so the rules of the protocol can be
// checked by table and fuzzed; the caller carries out the actions in order.
//
// A frame that has not seen its ETX waits for the next arrival and is logged,
// acknowledged and handed on once, when the ETX comes. The three-character rule
// (heartbeat or reject) applies to a complete frame only. A frame over
// MaxPending bytes before its ETX is dropped, however the arrivals cut it:
// what follows is discarded up to the next STX.
namespace ServerFraming {

constexpr qsizetype MaxPending = 64 * 1024;
// The arrival shown in the log line is cut here, so n frames of one arrival
// cost n short lines rather than text that grows with n squared.
constexpr qsizetype MaxShown = 1024;

enum class Step : quint8 {
    Log, // "System: Data from" with text: the remaining buffer as shown
    Record, // hand text on to the rules
    Heard, // LastHeard = now
    SendAck, // the acknowledgement frame
    SendReject, // the reject frame
    HeartbeatRxd, // status "Heartbeat Rxd"
    Overflow, // error event 106: the waiting frame was dropped
};

struct Action
{
    Step step;
    QByteArray text; // Log and Record only
    bool operator==(const Action &other) const = default;
};

// Consumes one arrival. Between arrivals `pending` (the link's RxBuffer) is
// empty or one frame that starts with STX, holds no ETX and is at most
// MaxPending bytes long; `discarding` is set after an overflow until the next
// STX. Appends the actions to `actions`, which it does not clear.
void frame(QByteArray &pending, bool &discarding, const QByteArray &arrival, QList<Action> &actions);

// The text of the log line after "System: Data from {Description} --> ".
QByteArray shown(const QByteArray &buffer, qsizetype from);

} // namespace ServerFraming
