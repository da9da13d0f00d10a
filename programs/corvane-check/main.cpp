// corvane-check: the game check for players. It finds the game, checks its
// folder, runs the game's own Corvane.dll in the stand-in game with a
// documents folder of the run's own, reads the game's Corvane.log, and lays
// the report out for a player, the verdict first. Started from Explorer it
// saves the report and waits before its window closes.
#include <fcntl.h>
#include <io.h>

#include <string>
#include <nlohmann/json.hpp>

#include "check/player_log.h"
#include "common/files.h"
#include "common/report.h"
#include "engine/run.h"
#include "programs/corvane-check/command_line.h"
#include "programs/corvane-check/console.h"
#include "programs/corvane-check/find_game.h"
#include "programs/corvane-check/player_report.h"
#include "stand_in/workspace.h"

namespace corvane::check_program {

using check::PlayerLogFolder;
using check::ReportPlayerLog;
using common::Emit;
using common::GivenFolderPath;
using common::Json;
using common::KeepReport;
using common::StartReport;
using engine::Fail;
using engine::Options;
using engine::RunPlugin;
using programs::Parsed;
using stand_in::RemoveLeftWorkspaces;
namespace {

CheckOptions g_options;

// The game folder given, or found; false, after the line that says how to
// give one, when there is none.
bool TakeGame(Options* options, bool report) {
    std::string& game = options->doors.game;
    if (!game.empty()) {
        // As the check names it: no stray quote or backslash at the end.
        const std::string folder = GivenFolderPath(game);
        if (report) {
            Emit("game-from", folder + ", given on the command line", Json{{"folder", folder}, {"source", "argument"}});
        }
        return true;
    }
    const FoundGame found = FindGame();
    if (found.folder.empty()) {
        Fail(found.text);
        return false;
    }
    game = found.folder;
    if (report) {
        Emit("game-from", found.folder + ", " + found.text,
             Json{{"folder", found.folder}, {"source", found.source}});
    }
    return true;
}

// The check in the first process; the worker only runs the plugin.
int Check(bool ownConsole) {
    std::string text;
    switch (ParseCheckOptions(&g_options, &text)) {
        case Parsed::kHelp: Show(text); return 0;
        case Parsed::kRefused: return Fail(text);
        case Parsed::kRun: break;
    }
    Options& options = g_options.engine;
    options.run.documentsOfTheRun = true;  // the player's own Corvane.log stays as it is
    options.run.dismissBox = true;         // the finding says what the box would say
    const bool json = options.run.json;
    const bool worker = !options.run.worker.empty();
    if (!worker) {
        StartReport(stdout, json);
        KeepReport();
    }
    if (!TakeGame(&options, !worker)) return 2;
    if (worker) return RunPlugin(&options);

    RemoveLeftWorkspaces();
    ReportPlayerLog();
    const int status = RunPlugin(&options);
    if (status == 2) return status;  // its line is on standard error, and there is no report
    Show(PlayerReport(json, g_options.details));
    if (ownConsole) {
        const std::string saved = SaveReport(PlayerReport(json, true));
        Show(saved.empty() ? "\nThe report could not be saved in " + PlayerLogFolder() + "\n"
                           : "\nThis report, with the details, is saved as " + saved +
                                 ": post that file when you ask for help.\n");
    }
    return status;
}

int Run() {
    // Plain line feeds, so that the report reads the same through Wine on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // Asked before the worker shares the console.
    const bool ownConsole = ConsoleIsOwn();
    const int status = Check(ownConsole);
    if (ownConsole && g_options.engine.run.worker.empty()) WaitForEnter();
    return status;
}

}  // namespace
}  // namespace corvane::check_program

int main() { return corvane::check_program::Run(); }
