/*
 * Reduces the findings and the run's outcome to one verdict, its report line and an exit status.
 * StandingOfRun and DecideVerdict each go through the same findings: one words how far the run
 * stands for the game, the other what becomes of the game. Both only return their result; the Emit
 * functions write it to the report.
 */
#include "check/verdict.h"

#include <nlohmann/json.hpp>

#include "common/report.h"

namespace corvane::check {

using common::Emit;
using common::Format;
using common::Json;

namespace {

const Finding* FirstError(const std::vector<Finding>& findings) {
    for (const Finding& finding : findings) {
        if (finding.severity == Severity::kError) return &finding;
    }
    return nullptr;
}

// What is wrong, without the advice that follows it.
std::string Cause(const Finding& finding) { return finding.text.substr(0, finding.text.find(": ")); }

std::string InRuntime(const GameFacts& game) {
    std::string text = " in " + game.runtimeName;
    if (!game.runtimeGivenOver.empty()) text += " (as --runtime gives; Fallout4.exe is " + game.runtimeGivenOver + ")";
    return text;
}

std::string List(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
}

}  // namespace

// The first finding with a runAsIf decides, ahead of a runtime given by --runtime, so the text
// names one reason even when several apply.
RunStanding StandingOfRun(const std::vector<Finding>& findings, const GameFacts& game, bool runs) {
    RunStanding standing;
    for (const Finding& finding : findings) {
        if (finding.runAsIf.empty()) continue;
        standing.asTheGame = false;
        standing.text = runs ? "not what the game will do (" + finding.code + "): as it would run " + finding.runAsIf
                             : "left out (" + finding.code + "): there is no Corvane.dll that could run in its place";
        return standing;
    }
    if (!game.runtimeGivenOver.empty()) {
        standing.asTheGame = false;
        standing.text = "not what the game will do: as it would run in " + game.runtimeName +
                        ", which --runtime gives; Fallout4.exe is " + game.runtimeGivenOver;
        return standing;
    }
    standing.text = "as the game will run it";
    return standing;
}

Verdict DecideVerdict(const std::vector<Finding>& findings, const GameFacts& game, const RunOutcome& run) {
    Verdict verdict;
    const Finding* error = FirstError(findings);
    // One finding with a runAsIf clears this for good. A runtime given by --runtime does not,
    // though it clears asTheGame in StandingOfRun; InRuntime names it in the verdict's text
    // instead.
    bool runIsTheGames = run.ran;
    for (const Finding& finding : findings) runIsTheGames = runIsTheGames && finding.runAsIf.empty();
    // A run that is the game's is what the plugin does there, whatever the
    // findings expected.
    if (runIsTheGames && !run.failure.empty()) {
        // Tested before the sites: a run that wrote 2 sites and then crashed keeps changes false
        // and sites 0, and so exits with kChangesNothing.
        verdict.code = "plugin-failed";
        verdict.text = "Corvane will stop the game" + InRuntime(game) + ": in this check's run " + run.failure;
    } else if (runIsTheGames && run.sitesWritten > 0) {
        verdict.changes = true;
        verdict.sites = run.sitesWritten;
        verdict.text = Format("Corvane will patch %d site%s", run.sitesWritten, run.sitesWritten == 1 ? "" : "s");
        if (!game.switchesOn.empty()) verdict.text += " (" + List(game.switchesOn) + ")";
        verdict.text += InRuntime(game);
    } else if (error != nullptr) {
        verdict.code = error->code;
        verdict.text = "Corvane will change nothing: " + Cause(*error) + " (" + error->code + ")";
    } else {
        verdict.code = "nothing-written";
        verdict.text = "Corvane will change nothing" + InRuntime(game) + ": it wrote no site in this check's run";
    }
    return verdict;
}

void EmitVerdict(const Verdict& verdict) {
    Json json{{"changes", verdict.changes}, {"sites", verdict.sites}};
    if (!verdict.code.empty()) json["code"] = verdict.code;
    json["text"] = verdict.text;
    Emit("verdict", verdict.text, json);
}

void EmitRunStanding(const RunStanding& standing) {
    Emit("run", standing.text, Json{{"as-the-game", standing.asTheGame}, {"text", standing.text}});
}

int VerdictExitStatus(const Verdict& verdict) { return verdict.changes ? 0 : kChangesNothing; }

}  // namespace corvane::check
