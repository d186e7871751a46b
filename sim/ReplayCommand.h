#pragma once

#include "sim/ReplayOptions.h"

// Runs --make-workdir or --replay to its end, printing as the simulator
// prints; returns the exit status. Needs the application object.
namespace ReplayCommand {

int run(const ReplayOptions &options);

}
