// What Corvane will do in a player's game as it stands, said once, at the
// top of the report: decided here, and only here, from the findings and
// from what the plugin did in the stand-in's run.
#pragma once

#include <string>
#include <vector>

#include "check/findings.h"

namespace corvane::check {

// Exit status of a run that went through but after which Corvane will
// change nothing in that game.
constexpr int kChangesNothing = 3;

// What the check knows of the game apart from its findings.
struct GameFacts {
    std::string runtimeName;               // "1.10.26", the runtime of the checks and the run
    std::string runtimeGivenOver;          // the game's own version when --runtime gave another, else ""
    std::vector<std::string> switchesOn;   // as the settings reader reads them, in reading order
};

// Whether the stand-in's run shows what the game will do, and the first
// line of the run's part of the report, which says so.
struct RunStanding {
    bool asTheGame = true;
    std::string text;
};

// From the findings: the run is the game's unless a finding says how it
// differs (F4SE will not load the plugin, another DLL runs in its place,
// the runtime is a guess). runs: whether there is a DLL to run at all.
RunStanding StandingOfRun(const std::vector<Finding>& findings, const GameFacts& game, bool runs);

// What the run gave, as the verdict needs it.
struct RunOutcome {
    bool ran = false;
    int sitesWritten = 0;
    std::string failure;  // the report's error line when the plugin crashed, hung or ended the process
};

struct Verdict {
    bool changes = false;
    int sites = 0;       // sites that the game will get written; 0 when nothing changes
    std::string code;    // the finding that decides it; "" when Corvane changes something
    std::string text;    // "Corvane will patch 3 sites (iConditionA, iConditionB) in 1.10.26"
};

// A run that is the game's decides by what it did: the sites it wrote, or
// its crash; when it wrote none, or is not the game's, the first error
// finding decides. A finding that keeps the run from being the game's is an
// error.
Verdict DecideVerdict(const std::vector<Finding>& findings, const GameFacts& game, const RunOutcome& run);

// The verdict line ("verdict" object in JSON), and the run's first line.
void EmitVerdict(const Verdict& verdict);
void EmitRunStanding(const RunStanding& standing);

// Exit status that follows the verdict: 0 when Corvane changes something,
// else kChangesNothing.
int VerdictExitStatus(const Verdict& verdict);

}  // namespace corvane::check
