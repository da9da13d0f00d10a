// One run as both programs make it, from a run's parsed options: the check
// of a player's game folder, then the stand-in game's run of the plugin, in
// a worker under a supervisor, and the report of what the plugin did.
#pragma once

#include <string>

#include "common/options.h"

namespace corvane::engine {

// The exit status of a run that failed, after its one line on standard error.
int Fail(const std::string& message);

// The whole run that options ask for, in the supervisor or in the worker;
// gives the exit status. options must outlive the run.
int RunPlugin(common::Options* options);

}  // namespace corvane::engine
