/*
 * Turns a process code into its explanation by splitting it into two bit fields and looking each
 * one up. The codes of the second stage are multiples of 16, so adding one to a first-stage code
 * leaves the low four bits readable. For example, 4 + 96 = 100 gives back 100 & 15 = 4 and 100 &
 * 496 = 96.
 */
#include "rules/NoPairText.h"

namespace NoPairText {

QString noPair1Line(int code)
{
    // Code 10, which the rules give a packet of another source, has no line here, nor has 0.
    switch (code & 15) {
    case 1:
        return QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: T packet arrived.");
    case 2:
        return QStringLiteral(
            "NoPair1 Timer:          ANI Packet was forwarded: No T packet. C packet arrived with TServer Enabled");
    case 3:
        return QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: T packet arrived. C packet "
                              "arrived with TServer Enabled");
    case 4:
        return QStringLiteral(
            "NoPair1 Timer:          ANI Packet was forwarded: No R packet. C packet arrived with Paired Enabled");
    case 5:
        return QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: R packet arrived. C packet "
                              "arrived with Paired Enabled.");
    case 6:
        return QStringLiteral(
            "NoPair1 Timer:          ANI Packet was NOT forwarded: C packet arrived with Paired NOT Enabled");
    case 7:
        return QStringLiteral("NoPair1 Timer:          ANI Packet was forwarded: No T packet. R packet arrived with "
                              "TServer NOT Enabled");
    case 8:
        return QStringLiteral("NoPair1 Timer:          ANI Packet was NOT forwarded: T packet arrived. R packet "
                              "arrived with TServer NOT Enabled");
    case 9:
        return QStringLiteral(
            "NoPair1 Timer:          ANI Packet was NOT forwarded: R packet arrived with TServer Enabled");
    default:
        return {};
    }
}

QString noPair2Line(int code)
{
    // Outcomes without a line, such as 64 or 112 where both partners wait, fall to the default.
    switch (code & 496) {
    case 16:
        return QStringLiteral("NoPair2 Timer:          T packet arrived. No R or No C records were received.");
    case 32:
    case 192:
    case 208:
    case 240:
        return QStringLiteral("NoPair2 Timer:          R packet arrived. No C packet received.");
    case 48:
    case 80:
    case 96:
    case 144:
        return QStringLiteral("NoPair2 Timer:          C packet arrived. No R packet received.");
    default:
        return {};
    }
}

QString text(int code)
{
    const QString second = noPair2Line(code);
    // Without a second line no CR LF is added, so 17 gives two lines, 65 only the first and 298 an
    // empty text.
    if (second.isEmpty())
        return noPair1Line(code);
    return noPair1Line(code) + QStringLiteral("\r\n") + second;
}

}
