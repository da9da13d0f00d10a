// corvane-check's options, declared once each with their help and their
// value check; CLI11 parses them and writes the usage.
#include "programs/corvane-check/command_line.h"

#include <memory>

#include "common/files.h"
#include "programs/common/cli_parse.h"
#include "programs/common/command_line_parts.h"

namespace corvane::check_program {

using common::FileExists;
using programs::FolderProblem;
using programs::Formatter;
using programs::Parse;
using programs::Parsed;
using programs::Refuse;

Parsed ParseCheckOptions(CheckOptions* options, std::string* text) {
    CLI::App app("Checks whether Corvane will work in your Fallout 4, and if not, why not and what to do.\n"
                 "It changes nothing in the game's folder and never writes the game's own Corvane.log.",
                 "corvane-check");
    app.formatter(std::make_shared<Formatter>());
    app.footer("With no GAME_FOLDER it takes the one that the game's installer wrote into the registry,\n"
               "else the folder this program is in, if that holds Fallout4.exe.\n"
               "Exit status: 0 when Corvane will work, 3 when it will change nothing in that game,\n"
               "4 when the plugin crashed, hung or ended the check, 2 for a wrong argument or no game found.");
    app.set_version_flag("--version", "corvane-check " CORVANE_VERSION, "show this program's version");
    app.add_option("game", options->engine.doors.game,
                   "the game's folder, the one that holds Fallout4.exe\n"
                   "(you can also drop that folder on corvane-check.exe)")
        ->option_text("GAME_FOLDER");
    app.add_option("--mod", options->engine.doors.mod,
                   "a mod manager's folder for Corvane, the one that holds\n"
                   "F4SE\\Plugins\\Corvane.dll: it takes the place of what the\n"
                   "game's Data holds (not Vortex's: the game reads what\n"
                   "Vortex deployed into Data, and so does the check)")
        ->option_text("DIR")
        ->each(Refuse([](const std::string& path) { return FolderProblem("mod folder", path); }));
    app.add_option("--mo2", options->engine.doors.mo2,
                   "Mod Organizer 2's instance folder, the one with\n"
                   "ModOrganizer.ini (a global instance's is\n"
                   "%LOCALAPPDATA%\\ModOrganizer\\Fallout 4): its profile's\n"
                   "enabled mods and its overwrite folder stand in for the\n"
                   "game's Data, by priority")
        ->option_text("DIR")
        ->each(Refuse([](const std::string& path) { return FolderProblem("Mod Organizer 2 folder", path); }));
    app.add_option("--profile", options->engine.doors.profile,
                   "with --mo2, or --mod in an instance's mods folder: the\n"
                   "profile; default the one that Mod Organizer 2 selected")
        ->option_text("NAME");
    app.add_flag("--json", options->engine.run.json, "the report as one JSON object, for scripts");
    app.add_flag("--details", options->details,
                 "show the technical part (sites, bytes, protection) too;\n"
                 "the saved report always holds it");
    // The supervisor starts this program again with the same arguments and
    // this one, which names the state that the two share; not in the usage.
    app.add_option("--worker", options->engine.run.worker)->group("");
    const Parsed parsed = Parse(app, text);
    // Checked once the options are: an unknown option comes first. A file,
    // such as Fallout4.exe dropped here, gets the check's own line that
    // says which folder to give.
    if (parsed != Parsed::kRun || options->engine.doors.game.empty() || FileExists(options->engine.doors.game)) return parsed;
    *text = FolderProblem("game folder", options->engine.doors.game);
    return text->empty() ? Parsed::kRun : Parsed::kRefused;
}

}  // namespace corvane::check_program
