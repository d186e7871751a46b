#pragma once

#include "base/NotificationNumbers.h"
#include "base/ProcessCodes.h"

#include <array>
#include <optional>

// The NoPair2 outcome table: the code a packet's NoPair2 stage adds to its
// ProcessCode, and the rule notification it raises, by the packet's Source,
// its TEnable and Paired flags and which partners of its job still wait.
//
// The first row whose conditions all hold applies; the rows of one source
// exclude each other. A stage examines a row's conditions in the order of the
// columns and stops at the first that fails, so the Paired flag and the second
// partner are looked at only where a row names them.
namespace NoPair2 {

enum class Is : char { Any, Yes, No };

struct Outcome
{
    char source; // 'T', 'C', 'R', or 0 for any other source
    Is tEnable; // TEnable is "Y"
    Is firstPartner; // a C packet of the job waits (T), a T packet (C and R)
    Is paired; // Paired is "Y"
    Is secondPartner; // an R packet waits (T and C), a C packet (R)
    ProcessCode::Code code; // added to ProcessCode
    NotificationNumber::Number notification; // the rule notification raised, or None
    bool notifyFirst; // the notification is raised before the code is added
};

// The partner each source looks for first and second.
constexpr char firstPartnerOf(char source)
{
    return source == 'T' ? 'C' : 'T';
}
constexpr char secondPartnerOf(char source)
{
    return source == 'R' ? 'C' : 'R';
}

constexpr Is Any = Is::Any;
constexpr Is Yes = Is::Yes;
constexpr Is No = Is::No;
namespace Code = ProcessCode;
namespace Notify = NotificationNumber;

// clang-format off
constexpr std::array<Outcome, 19> Outcomes {{
    // source tEnable first paired second code notification first
    { 'T', Yes, No,  Any, No,  Code::TNoCNoR,                    Notify::NoCOrRPacket,            false },
    { 'T', Yes, No,  Any, Yes, Code::TWithRNoC,                  Notify::NoCPacket,               false },
    { 'T', Yes, Yes, Any, No,  Code::TWithCNoR,                  Notify::NoRPacket,               false },
    { 'T', Yes, Yes, Any, Yes, Code::TWithCAndR,                 Notify::None,                    false },
    { 'T', No,  Any, Any, Any, Code::TWithoutTServer,            Notify::None,                    false },
    { 'C', Yes, No,  Any, Any, Code::CNoT,                       Notify::NoTPacket,               true },
    { 'C', Yes, Yes, Yes, No,  Code::CPairedWithTNoR,            Notify::NoRPacketOfPairedCall,   false },
    { 'C', Yes, Yes, Yes, Yes, Code::CPairedWithTAndR,           Notify::None,                    false },
    { 'C', Yes, Yes, No,  Any, Code::CNotPairedWithT,            Notify::None,                    false },
    { 'C', No,  Any, Yes, No,  Code::CPairedWithoutTServerNoR,   Notify::NoRPacketWithoutTServer, false },
    { 'C', No,  Any, Yes, Yes, Code::CPairedWithoutTServerWithR, Notify::None,                    false },
    { 'C', No,  Any, No,  Any, Code::CNotPairedWithoutTServer,   Notify::None,                    false },
    { 'R', Yes, No,  Any, Any, Code::RNoT,                       Notify::NoTPacket,               false },
    { 'R', Yes, Yes, Yes, No,  Code::RPairedWithTNoC,            Notify::NoCPacket,               false },
    { 'R', Yes, Yes, Yes, Yes, Code::RPairedWithTAndC,           Notify::None,                    false },
    { 'R', Yes, Yes, No,  Any, Code::RNotPairedWithT,            Notify::None,                    false },
    { 'R', No,  Any, Yes, No,  Code::RPairedWithoutTServerNoC,   Notify::NoCPacketWithoutTServer, false },
    { 'R', No,  Any, Yes, Yes, Code::RPairedWithoutTServerWithC, Notify::None,                    false },
    { 'R', No,  Any, No,  Any, Code::RNotPairedWithoutTServer,   Notify::None,                    false },
}};
// clang-format on

constexpr bool holds(Is condition, bool value)
{
    return condition == Any || (condition == Yes) == value;
}

// The row that applies to a packet of source 'T', 'C' or 'R'; waits(letter)
// tells whether a partner of that source waits, and is asked at most once a
// partner, only where a row still in question names it.
template <typename Waits> constexpr const Outcome *outcomeOf(char source, bool tEnable, bool paired, Waits &&waits)
{
    std::optional<bool> first;
    std::optional<bool> second;
    const auto partnerHolds = [&waits](Is condition, std::optional<bool> &known, char letter) {
        if (condition == Any)
            return true;
        if (!known)
            known = waits(letter);
        return holds(condition, *known);
    };
    for (const Outcome &row : Outcomes) {
        if (row.source == source && holds(row.tEnable, tEnable)
            && partnerHolds(row.firstPartner, first, firstPartnerOf(source)) && holds(row.paired, paired)
            && partnerHolds(row.secondPartner, second, secondPartnerOf(source)))
            return &row;
    }
    return nullptr;
}

// Every packet of source T, C or R finds its row.
constexpr bool coversEveryPacket()
{
    for (const char source : { 'T', 'C', 'R' })
        for (int facts = 0; facts < 16; ++facts) {
            const bool tEnable = facts & 1;
            const bool paired = facts & 2;
            const auto waits
                = [&](char letter) { return letter == firstPartnerOf(source) ? (facts & 4) != 0 : (facts & 8) != 0; };
            if (!outcomeOf(source, tEnable, paired, waits))
                return false;
        }
    return true;
}
static_assert(coversEveryPacket());

}
