#include "links/ServerFraming.h"

#include <algorithm>
#include <utility>

namespace ServerFraming {

using Wire::Etx;
using Wire::Stx;

QByteArray shown(const QByteArray &buffer, qsizetype from)
{
    const qsizetype remaining = buffer.size() - from;
    if (remaining <= MaxShown)
        return buffer.mid(from);
    QByteArray cut;
    cut.reserve(MaxShown + 3);
    cut.append(buffer.constData() + from, MaxShown);
    cut.append("...", 3);
    return cut;
}

void frame(QByteArray &pending, bool &discarding, const QByteArray &arrival, QList<Action> &actions)
{
    QByteArray buffer;
    // Bytes before this position are known to hold no ETX: only a waiting
    // frame's new bytes are searched, so a frame dribbled in byte by byte
    // costs its length, not its length squared.
    qsizetype searchFrom = 1;
    if (discarding) {
        const qsizetype start = arrival.indexOf(Stx);
        if (start < 0)
            return;
        discarding = false;
        buffer = arrival.mid(start);
    } else if (pending.isEmpty()) {
        buffer = arrival;
    } else {
        searchFrom = pending.size();
        buffer = std::exchange(pending, QByteArray());
        buffer.append(arrival);
    }
    pending.clear();

    qsizetype at = 0;
    const qsizetype size = buffer.size();
    while (at < size) {
        // Text that does not start with STX drops the rest of the arrival.
        if (buffer.at(at) != Stx)
            return;
        const qsizetype remaining = size - at;
        if (remaining == 3 && buffer.at(at + 2) == Etx) {
            if (buffer.at(at + 1) == Wire::Heartbeat) {
                actions.append({ Step::SendAck, {} });
                actions.append({ Step::Heard, {} });
            } else {
                actions.append({ Step::SendReject, {} });
            }
            actions.append({ Step::HeartbeatRxd, {} });
            return;
        }
        const qsizetype end = buffer.indexOf(Etx, std::max(at + 1, searchFrom));
        if (end < 0) {
            if (remaining > MaxPending) {
                actions.append({ Step::Overflow, {} });
                discarding = true;
            } else {
                pending = at == 0 ? std::move(buffer) : buffer.mid(at);
            }
            return;
        }
        // The bound is on the frame, whether it came in one arrival or several.
        if (end - at > MaxPending) {
            actions.append({ Step::Overflow, {} });
            at = buffer.indexOf(Stx, end + 1);
            if (at < 0)
                return;
            continue;
        }
        actions.append({ Step::Log, shown(buffer, at) });
        const qsizetype length = end - at - 1;
        const bool heartbeat = Wire::isHeartbeat(QByteArrayView(buffer).sliced(at + 1, length));
        if (!heartbeat)
            actions.append({ Step::Record, buffer.mid(at + 1, length) });
        actions.append({ Step::Heard, {} });
        actions.append({ Step::SendAck, {} });
        at = end + 1;
    }
}

} // namespace ServerFraming
