#pragma once

#include "base/LoopTurn.h"

// What the hub gathers during a loop turn (log file lines, the headless echo,
// the screen lists, the grids' rebuilds) done now, as the loop's turn end
// does it: for a test that reads them right after an action.
inline void flushTurn()
{
    LoopTurn::finish();
}
