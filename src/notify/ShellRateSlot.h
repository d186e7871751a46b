#pragma once

#include <QtGlobal>

#include <array>

// One rate gate: the times of the last ten events recorded in it, as whole
// seconds since the epoch (0 = empty).
struct ShellRateSlot
{
    static constexpr int Positions = 10;

    std::array<qint64, Positions> EventTimes{};
    qint16 NextPosition = 0;
    int RecentCount = 0;
    bool Notified = false;
    qint16 ErrorNumber = 0;

    // Records an event at now and counts the events within the window
    // (a time exactly window seconds old still counts); older times are emptied.
    void record(qint64 now, qint64 window);
    // The gate passes when more than threshold events fell within the window.
    bool passes(int threshold) const { return RecentCount > threshold; }
};
