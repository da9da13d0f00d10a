// The dry run in a player's own game folder (--game), with a mod manager's
// mod folder (--mod) in place of what the game's Data holds: which runtime,
// settings file and DLL the run takes from there, and the findings about
// what stands in Corvane's way.
#pragma once

#include <string>

#include "common/options.h"

namespace host {

// Exit status of a run that went through but after which Corvane will
// change nothing in that game.
constexpr int kChangesNothing = 3;

// Looks at options->game (and options->mod) and sets the runtime (unless
// --runtime gave one), the DLL and the settings file that the run uses;
// collects the findings. False, with one line, when there is no DLL to run.
bool InspectGame(Options* options, std::string* error);
// The report's lines about the game folder, then the findings.
void ReportGame(const Options& options);
// 0, or kChangesNothing when a finding is an error or nothing was patched.
int GameExitStatus(int patchCount);

}  // namespace host
