/*
 * Keeps event times in a ring of ten: position 9 wraps to 0, so an eleventh event overwrites the
 * first.
 */
#include "notify/ShellRateSlot.h"

void ShellRateSlot::record(qint64 now, qint64 window)
{
    Notified = true;
    EventTimes[static_cast<std::size_t>(NextPosition)] = now;
    NextPosition = NextPosition > Positions - 2 ? 0 : static_cast<qint16>(NextPosition + 1);
    RecentCount = 0;
    for (qint64 &time : EventTimes) {
        if (time == 0 || time < now - window)
            time = 0;
        else
            ++RecentCount;
    }
}
