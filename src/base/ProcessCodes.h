/*
 * Packs what two stages found out about a packet into one integer and holds the texts that explain
 * each half. The low half stays below 16 and the high half is a multiple of 16, so a stored sum
 * can be taken apart again without loss. DefaultRows describes the halves and not their sums, and
 * defaultRowOf() looks up one value as it stands. A reader of a combined code therefore has to
 * split it first and look up both parts.
 */
#pragma once

#include <array>
#include <cstddef>

// A packet's ProcessCode is the sum of its NoPair1 outcome and its NoPair2
// outcome. The outcomes by name, and the ProcessCodes row each has in a new
// configuration file (zenthub --init-config).
namespace ProcessCode {

// CWithT together with CPairedWithTNoR gives 3 + 96 = 99; 99 % 16 gives back 3, and 99 - 3 gives
// 96. A new NoPair1 outcome has 11 to 15 left to it; a higher value would spill into the other
// half. The next free NoPair2 outcome is 336.
enum Code : int {
    // The NoPair1 outcomes: the low four bits.
    NoPair1NotRun = 0,
    TNotForwarded = 1,
    CForwardedWithoutT = 2,
    CWithT = 3,
    CPairedForwarded = 4,
    CPairedWithR = 5,
    CNotPaired = 6,
    RForwardedWithoutT = 7,
    RWithT = 8,
    RNotForwarded = 9,
    OtherSource = 10,
    // The NoPair2 outcomes: multiples of 16.
    TNoCNoR = 16,
    TWithRNoC = 32,
    TWithCNoR = 48,
    TWithCAndR = 64,
    CNoT = 80,
    CPairedWithTNoR = 96,
    CPairedWithTAndR = 112,
    CNotPairedWithT = 128,
    CPairedWithoutTServerNoR = 144,
    CPairedWithoutTServerWithR = 160,
    CNotPairedWithoutTServer = 176,
    RNoT = 192,
    RPairedWithTNoC = 208,
    RPairedWithTAndC = 224,
    RPairedWithoutTServerNoC = 240,
    RPairedWithoutTServerWithC = 256,
    RNotPairedWithoutTServer = 272,
    OtherSourceAlone = 288,
    // These last two stand apart from the other T values (16 to 64) and R values (192 to 272), so
    // a range test on the code does not tell which kind of packet it belongs to.
    TWithoutTServer = 304,
    RNotPairedWithT = 320,
};

struct DefaultRow
{
    // Typed as the enum, so a bare number in a row does not compile.
    Code code;
    const char *name; // the enumerator, as the hub names it
    const char *description;
};

// The notification numbers in these texts are plain words with no tie to NotificationNumber: if
// one is renumbered there, the texts here must follow. Notifications 1 and 4 each appear in two
// rows, because packets of two kinds can miss the same partner. A new enumerator needs its own row
// here, as nothing checks that the two lists agree.
inline constexpr std::array DefaultRows {
    // The NoPair1 outcomes: the low four bits.
    DefaultRow { NoPair1NotRun, "NoPair1NotRun",
        "The NoPair1 stage had not run: the packet was removed with its job before its NoPair1 time ran out." },
    DefaultRow { TNotForwarded, "TNotForwarded", "T packet: not forwarded (T packets are never forwarded)." },
    DefaultRow {
        CForwardedWithoutT, "CForwardedWithoutT", "C packet with TServer enabled and no T packet: forwarded." },
    DefaultRow { CWithT, "CWithT", "C packet with TServer enabled and its T packet arrived: not forwarded." },
    DefaultRow { CPairedForwarded, "CPairedForwarded",
        "C packet of a paired call and no R packet arrived: forwarded to the hub outputs." },
    DefaultRow { CPairedWithR, "CPairedWithR", "C packet of a paired call and its R packet arrived: not forwarded." },
    DefaultRow { CNotPaired, "CNotPaired", "C packet of a call that is not paired: not forwarded." },
    DefaultRow {
        RForwardedWithoutT, "RForwardedWithoutT", "R packet with TServer not enabled and no T packet: forwarded." },
    DefaultRow { RWithT, "RWithT", "R packet with TServer not enabled and its T packet arrived: not forwarded." },
    DefaultRow { RNotForwarded, "RNotForwarded", "R packet: not forwarded." },
    DefaultRow { OtherSource, "OtherSource",
        "Packet of an unknown source: not forwarded; stored and removed at its NoPair1 time." },
    // The NoPair2 outcomes: multiples of 16.
    DefaultRow {
        TNoCNoR, "TNoCNoR", "T packet with TServer enabled: neither C nor R packet arrived (notification 9)." },
    DefaultRow {
        TWithRNoC, "TWithRNoC", "T packet with TServer enabled: R packet arrived, no C packet (notification 4)." },
    DefaultRow {
        TWithCNoR, "TWithCNoR", "T packet with TServer enabled: C packet arrived, no R packet (notification 5)." },
    DefaultRow { TWithCAndR, "TWithCAndR", "T packet with TServer enabled: C and R packets arrived." },
    DefaultRow { CNoT, "CNoT", "C packet with TServer enabled: no T packet arrived (notification 1)." },
    DefaultRow { CPairedWithTNoR, "CPairedWithTNoR",
        "C packet of a paired call with TServer enabled: T packet arrived, no R packet (notification 2)." },
    DefaultRow { CPairedWithTAndR, "CPairedWithTAndR",
        "C packet of a paired call with TServer enabled: T and R packets arrived." },
    DefaultRow { CNotPairedWithT, "CNotPairedWithT",
        "C packet of a call that is not paired, TServer enabled: T packet arrived." },
    DefaultRow { CPairedWithoutTServerNoR, "CPairedWithoutTServerNoR",
        "C packet of a paired call with TServer not enabled: no R packet arrived (notification 7)." },
    DefaultRow { CPairedWithoutTServerWithR, "CPairedWithoutTServerWithR",
        "C packet of a paired call with TServer not enabled: R packet arrived." },
    DefaultRow { CNotPairedWithoutTServer, "CNotPairedWithoutTServer",
        "C packet of a call that is not paired, TServer not enabled." },
    DefaultRow { RNoT, "RNoT", "R packet with TServer enabled: no T packet arrived (notification 1)." },
    DefaultRow { RPairedWithTNoC, "RPairedWithTNoC",
        "R packet of a paired call with TServer enabled: T packet arrived, no C packet (notification 4)." },
    DefaultRow { RPairedWithTAndC, "RPairedWithTAndC",
        "R packet of a paired call with TServer enabled: T and C packets arrived." },
    DefaultRow { RPairedWithoutTServerNoC, "RPairedWithoutTServerNoC",
        "R packet of a paired call with TServer not enabled: no C packet arrived (notification 8)." },
    DefaultRow { RPairedWithoutTServerWithC, "RPairedWithoutTServerWithC",
        "R packet of a paired call with TServer not enabled: C packet arrived." },
    DefaultRow { RNotPairedWithoutTServer, "RNotPairedWithoutTServer",
        "R packet of a call that is not paired, TServer not enabled." },
    DefaultRow { OtherSourceAlone, "OtherSourceAlone", "Packet of an unknown source: stored and removed on its own." },
    DefaultRow { TWithoutTServer, "TWithoutTServer", "T packet with TServer not enabled: partners not examined." },
    DefaultRow { RNotPairedWithT, "RNotPairedWithT",
        "R packet of a call that is not paired, TServer enabled: T packet arrived." },
};

// The default row of a code; none for a sum or a code no stage gives.
constexpr const DefaultRow *defaultRowOf(int code)
{
    // Compares whole values and splits nothing: 99 (3 + 96) finds no row, although 3 and 96 each
    // have one. Where one half is 0 the sum equals the other half, so 80 gives the CNoT row, and 0
    // itself gives NoPair1NotRun.
    for (const DefaultRow &row : DefaultRows)
        if (row.code == code)
            return &row;
    // Null is an ordinary answer for a combined code, so the caller has to test for it before
    // reading the row.
    return nullptr;
}

}
