// Feeds the server framing arbitrary arrivals and checks what it promises:
// the waiting frame's shape, well-formed actions, and the same outcome as a
// plain re-reading of the whole buffer for every frame.
//
// Input: segments, each a control byte and its data. A control byte below 0x80
// takes (c & 0x3f) following bytes; from 0x80 up, a fill byte and a trim byte t
// follow and the segment is the fill repeated ((c & 0x3f) + 1) * 1024 - t
// times, so frames at, under and over the bound are reached. Bit 0x40 runs the
// segment on into the next one: one arrival may hold a long frame whole.

#include "links/ServerFraming.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace ServerFraming;
using Wire::Etx;
using Wire::Stx;

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// The framing read straight from its rules, cutting the buffer frame by frame.
void plainFrame(QByteArray &pending, bool &discarding, const QByteArray &arrival, QList<Action> &actions)
{
    QByteArray buffer;
    if (discarding) {
        const qsizetype start = arrival.indexOf(Stx);
        if (start < 0)
            return;
        discarding = false;
        buffer = arrival.mid(start);
    } else {
        buffer = pending + arrival;
    }
    pending.clear();
    while (!buffer.isEmpty()) {
        if (buffer.at(0) != Stx)
            return;
        if (buffer.size() == 3 && buffer.at(2) == Etx) {
            if (buffer.at(1) == 'H')
                actions.append({ Step::SendAck, {} }), actions.append({ Step::Heard, {} });
            else
                actions.append({ Step::SendReject, {} });
            actions.append({ Step::HeartbeatRxd, {} });
            return;
        }
        const qsizetype end = buffer.indexOf(Etx, 1);
        if (end < 0) {
            if (buffer.size() > MaxPending) {
                actions.append({ Step::Overflow, {} });
                discarding = true;
            } else {
                pending = buffer;
            }
            return;
        }
        // The bound holds for a whole frame too: one over it is dropped with
        // what follows it up to the next STX.
        if (end > MaxPending) {
            actions.append({ Step::Overflow, {} });
            const qsizetype next = buffer.indexOf(Stx, end + 1);
            if (next < 0)
                return;
            buffer.remove(0, next);
            continue;
        }
        actions.append({ Step::Log, shown(buffer, 0) });
        const QByteArray record = buffer.mid(1, end - 1);
        if (record != "H" && record != "h")
            actions.append({ Step::Record, record });
        actions.append({ Step::Heard, {} });
        actions.append({ Step::SendAck, {} });
        buffer.remove(0, end + 1);
    }
}

void checkPending(const QByteArray &pending, bool discarding)
{
    if (discarding)
        require(pending.isEmpty());
    if (pending.isEmpty())
        return;
    require(pending.at(0) == Stx);
    require(!pending.contains(Etx));
    require(pending.size() <= MaxPending);
}

void checkActions(const QList<Action> &actions)
{
    for (qsizetype k = 0; k < actions.size(); ++k) {
        const Action &a = actions.at(k);
        switch (a.step) {
        case Step::Log:
            require(a.text.size() <= MaxShown + 3 && a.text.startsWith(Stx));
            break;
        case Step::Record:
            require(k > 0 && actions.at(k - 1).step == Step::Log);
            require(!a.text.contains(Etx) && a.text.size() < MaxPending);
            break;
        case Step::SendReject:
            require(k + 1 < actions.size() && actions.at(k + 1).step == Step::HeartbeatRxd);
            break;
        default:
            require(a.text.isEmpty());
            break;
        }
    }
}

QByteArray nextArrival(const std::uint8_t *data, std::size_t size, std::size_t &at)
{
    QByteArray arrival;
    bool runsOn = true;
    while (runsOn && at < size) {
        const std::uint8_t control = data[at++];
        runsOn = control & 0x40;
        if (control & 0x80) {
            if (size - at < 2) {
                at = size;
                break;
            }
            const qsizetype count = ((control & 0x3f) + 1) * 1024 - data[at + 1];
            arrival.append(count, static_cast<char>(data[at]));
            at += 2;
        } else {
            const std::size_t wanted = control & 0x3f;
            const std::size_t length = wanted < size - at ? wanted : size - at;
            arrival.append(reinterpret_cast<const char *>(data + at), static_cast<qsizetype>(length));
            at += length;
        }
    }
    return arrival;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray pending;
    bool discarding = false;
    QByteArray plainPending;
    bool plainDiscarding = false;
    std::size_t at = 0;
    while (at < size) {
        const QByteArray arrival = nextArrival(data, size, at);
        QList<Action> actions;
        frame(pending, discarding, arrival, actions);
        QList<Action> plainActions;
        plainFrame(plainPending, plainDiscarding, arrival, plainActions);

        checkPending(pending, discarding);
        checkActions(actions);
        require(actions == plainActions);
        require(pending == plainPending && discarding == plainDiscarding);
    }
    return 0;
}
