/*
 * Pairs each notification number except None with the texts a new configuration file gets for it.
 * The enum and DefaultRows are kept in step by hand: an enumerator added without a row makes
 * defaultRowOf() answer null for it. Everything is constexpr, so a look-up can run at compile
 * time, and the row pointers handed out stay valid for the whole run.
 */
#pragma once

#include <array>
#include <cstddef>

// The rule notifications, by number, and the Notifications row each has in a
// new configuration file (zenthub --init-config).
namespace NotificationNumber {

// Notifications rows are looked up by these values, so a renumbered enumerator would pick up the
// texts of another row. 3 and 6 have no enumerator.
enum Number : int {
    None = 0, // no notification; it has no row
    NoTPacket = 1,
    NoRPacketOfPairedCall = 2,
    NoCPacket = 4,
    NoRPacket = 5,
    NoRPacketWithoutTServer = 7,
    NoCPacketWithoutTServer = 8,
    NoCOrRPacket = 9,
    MultipleSites = 10,
};

struct DefaultRow
{
    Number number;
    const char *name; // the enumerator, as the hub names it
    const char *message; // NotifyMessage
    const char *description;
    const char *shellText;
};

// The array takes its type and length from the entries, so each one has to spell out DefaultRow.
inline constexpr std::array DefaultRows {
    DefaultRow { NoTPacket, "NoTPacket", "No T packet received",
        "A C or R packet with TServer enabled arrived, but the T packet of its job did not arrive within NoPair2.",
        "No T packet" },
    DefaultRow { NoRPacketOfPairedCall, "NoRPacketOfPairedCall", "No R packet received for a paired call",
        "A C packet of a paired call with TServer enabled arrived with its T packet, but the R packet did not arrive.",
        "No R packet" },
    DefaultRow { NoCPacket, "NoCPacket", "No C packet received",
        "A T packet, or the R packet of a paired call, arrived with its partner, but the C packet of the job did not "
        "arrive.",
        "No C packet" },
    DefaultRow { NoRPacket, "NoRPacket", "No R packet received",
        "A T packet with TServer enabled arrived with its C packet, but the R packet of the job did not arrive.",
        "No R packet" },
    DefaultRow { NoRPacketWithoutTServer, "NoRPacketWithoutTServer",
        "No R packet received for a paired call without T server",
        "A C packet of a paired call with TServer not enabled arrived, but its R packet did not arrive within NoPair2.",
        "No R packet" },
    DefaultRow { NoCPacketWithoutTServer, "NoCPacketWithoutTServer",
        "No C packet received for a paired call without T server",
        "An R packet of a paired call with TServer not enabled arrived, but its C packet did not arrive within "
        "NoPair2.",
        "No C packet" },
    DefaultRow { NoCOrRPacket, "NoCOrRPacket", "No C or R packet received",
        "A T packet with TServer enabled arrived, but neither the C nor the R packet of its job arrived within "
        "NoPair2.",
        "No C or R packet" },
    DefaultRow { MultipleSites, "MultipleSites", "Notifications from multiple sites",
        "Notifications have come from two or more ZENT server links; more than one site may be in trouble.",
        "Multiple sites" },
};

// The default row of a number; none for a number the hub never raises.
constexpr const DefaultRow *defaultRowOf(int number)
{
    // By reference, since the address of a copy would be dead on return. The rows need no order: 5
    // stops at the fourth row, while 0 and 3 run through to null.
    for (const DefaultRow &row : DefaultRows)
        if (row.number == number)
            return &row;
    return nullptr;
}

}
