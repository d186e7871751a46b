#pragma once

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

// The colour of a status colour code: 1 green, 2 red, 3 grey, any other black.
constexpr unsigned ofStatusCode(int code)
{
    switch (code) {
    case 1:
        return Green;
    case 2:
        return Red;
    case 3:
        return Grey;
    default:
        return Black;
    }
}

}
