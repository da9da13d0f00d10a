// One run as both programs make it, from a run's parsed options: the check
// of a player's game folder, then the stand-in game's run of the plugin, in
// a worker under a supervisor, and the report of what the plugin did.
#pragma once

#include <string>

#include "check/game_doors.h"
#include "stand_in/run_order.h"

namespace corvane::engine {

// What one run asks for, whichever program parsed it.
struct Options {
    check::GameDoors doors;     // no game folder: the stand-in game alone
    bool runtimeGiven = false;  // --runtime, which wins over the game's own
    stand_in::RunOrder run;
};

// The exit status of a run that failed, after its one line on standard error.
int Fail(const std::string& message);

// The whole run that options ask for, in the supervisor or in the worker;
// gives the exit status. options must outlive the run.
int RunPlugin(Options* options);

}  // namespace corvane::engine
