// The dry run in a player's own game folder (--game), with a mod manager's
// mod folder (--mod) in place of what the game's Data holds: which runtime,
// settings file and DLL the run takes from there, and the findings about
// what stands in Corvane's way.
#pragma once

#include <string>

#include "check/game_doors.h"
#include "check/verdict.h"

namespace corvane::check {

// Looks at the game folder through the doors given, which it turns into
// full paths, and sets the runtime (unless --runtime gave one), the DLL and
// the settings file that the run uses; collects the findings, all but the
// settings file's. The DLL is left empty when there is none to run. False,
// with one line, when the folders given cannot be checked.
bool InspectGame(GameDoors* doors, GameChoice* choice, std::string* error);
// The settings file's findings: once, before the run, as they take time
// with a large file.
void CheckGameSettings();
// What the verdict needs to know of the game besides the findings.
GameFacts FactsOfGame(const GameChoice& choice);
// The report's lines about the game folder, then the findings.
void ReportGame(const GameChoice& choice);

}  // namespace corvane::check
