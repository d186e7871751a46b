#pragma once

#include <QtGlobal>

// Text colours of the grids as core state, in the platform's colour form: red
// in the low byte, green in the second, blue in the third. Models give them
// under Qt::ForegroundRole as an unsigned number; the window turns that into
// its own colour.
namespace GridColour {

constexpr unsigned Black = 0x000000;
constexpr unsigned Blue = 0xFF0000;    // a grid on a read-only recordset
constexpr unsigned DarkRed = 0x0000C0; // a grid in edit mode: red 192, green 0, blue 0
constexpr unsigned Green = 0x008000;
constexpr unsigned Red = 0x0000FF;
constexpr unsigned Grey = 0xC0C0C0;

constexpr unsigned red(unsigned colour) { return colour & 0xFF; }
constexpr unsigned green(unsigned colour) { return (colour >> 8) & 0xFF; }
constexpr unsigned blue(unsigned colour) { return (colour >> 16) & 0xFF; }

}

// The colour code of a link status: what the status means, shown as the text
// colour of its row. Any other number shows black.
enum class ColourCode : qint16 {
    Green = 1, // the link works
    Red = 2, // a failure
    Grey = 3, // the link is not active
};

namespace GridColour {

constexpr unsigned ofStatusCode(ColourCode code)
{
    switch (code) {
    case ColourCode::Green:
        return Green;
    case ColourCode::Red:
        return Red;
    case ColourCode::Grey:
        return Grey;
    }
    return Black;
}

}
