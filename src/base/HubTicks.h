#pragma once

#include "base/TickSteps.h"

// The slots of the hub's timers that subsystems fill where they are built.
// The system tick runs each step in its own guard; a failing log or rules
// step ends its tick.
struct HubTicks
{
    TickSteps system{SystemStep::Count, true};
    TickSteps log{LogStep::Count, false};
    TickSteps rules{1, false};
};
