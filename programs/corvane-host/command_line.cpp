// The host's options, declared once each with their help and their value
// check; CLI11 parses them and writes the usage.
#include "programs/corvane-host/command_line.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <regex>
#include <set>

#include "check/dll_file.h"
#include "common/files.h"
#include "common/report.h"
#include "programs/common/cli_parse.h"
#include "programs/common/command_line_parts.h"
#include "stand_in/game_image.h"

namespace corvane::host_program {

using check::LoadProblem;
using common::BesideThisProgram;
using common::FileExists;
using engine::Options;
using programs::FileProblem;
using programs::FolderProblem;
using programs::Formatter;
using programs::Parse;
using programs::Parsed;
using programs::Refuse;
using stand_in::ProtectionByName;
using stand_in::ProtectionNames;

namespace {

// "0x" and one to eight hex digits.
bool ParseHex(const std::string& text, std::uint32_t* value) {
    // Eight digits at most keep the value within 32 bits, so the cast below drops nothing:
    // 0xFFFFFFFF is the largest. The x is lower case only, and a bare 0x is refused.
    static const std::regex hex("0x[0-9A-Fa-f]{1,8}");
    // On a mismatch *value keeps what it held, so ParseNumber and ParseRuntime can try their other
    // form next.
    if (!std::regex_match(text, hex)) return false;
    *value = static_cast<std::uint32_t>(std::stoull(text, nullptr, 16));
    return true;
}

// A hex number as above, or up to ten decimal digits within 32 bits.
bool ParseNumber(const std::string& text, std::uint32_t* value) {
    // Ten digits are few enough that stoull cannot throw for range, but too many for 32 bits:
    // 4294967295 passes, and 4294967296, also ten digits, is refused by the comparison.
    static const std::regex decimal("[0-9]{1,10}");
    // The prefix decides the base: 0x10 gives 16 and 10 gives ten. Leading zeros stay decimal, so
    // 010 is ten as well.
    if (ParseHex(text, value)) return true;
    if (!std::regex_match(text, decimal) || std::stoull(text) > 0xFFFFFFFFull) return false;
    *value = static_cast<std::uint32_t>(std::stoull(text));
    return true;
}

// "a.b.c", each part within its field of F4SE's number, or a hex number.
bool ParseRuntime(const std::string& text, std::uint32_t* runtime) {
    static const std::regex version("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,4})");
    std::smatch part;
    if (ParseHex(text, runtime)) return true;
    if (!std::regex_match(text, part, version)) return false;
    const unsigned long major = std::stoul(part[1]), minor = std::stoul(part[2]), patch = std::stoul(part[3]);
    // The digit counts alone let 999 through, so each part is held to its width: 8 bits for major
    // and minor, 12 for patch. Without this, a minor of 256 would spill into major. The low four
    // bits stay zero: 1.10.26 becomes 0x01000000 | 0x000A0000 | 0x1A0, which is 0x010A01A0.
    if (major > 0xFF || minor > 0xFF || patch > 0xFFF) return false;
    *runtime = static_cast<std::uint32_t>((major << 24) | (minor << 16) | (patch << 4));
    return true;
}

// The whole step must match: ini: needs at least one character after it, and wait: one to six
// digits, so 999999 is the longest wait.
bool IsStep(const std::string& step) {
    static const std::regex steps("query|load|init|probe|unload|kill|noini|ini:.+|wait:[0-9]{1,6}");
    return std::regex_match(step, steps);
}

// Nothing is parsed yet: the lambdas run inside Parse, write through the options pointer, and
// return an empty string to accept a value or else the line that refuses it. CLI11 fills the
// options bound to a field; for those without one, such as --runtime and --fail-protect, the
// lambda is the only writer.
void Declare(CLI::App& app, Options* options) {
    app.formatter(std::make_shared<Formatter>());
    // Captured by copy below, since the check runs after Declare has returned and this string is
    // gone.
    const std::string runtimeWanted = ": neither a game version (1.10.26) nor a hex number (0x010A01A0)";
    app.add_option("--runtime", "game version a.b.c (1.9.4, 1.10.20, 1.10.26, 1.10.163, ...)\n"
                                "or F4SE's number, 0x and 1 to 8 hex digits (0x010A01A0);\n"
                                "default 1.10.26")
        ->option_text("V")
        ->each(Refuse([options, runtimeWanted](const std::string& value) {
            // A version equal to the default can be given too, so the value alone would not tell
            // that --runtime was used.
            options->runtimeGiven = true;
            return ParseRuntime(value, &options->run.runtime) ? "" : "--runtime " + value + runtimeWanted;
        }));
    // Kept for --editor-value, which excludes it: both write run.editor.
    CLI::Option* editor = app.add_flag_callback("--editor", [options] { options->run.editor = 1; },
                                                "run as if inside the game's editor");
    app.add_flag("--init", options->run.init,
                 "call Init instead of the query and the load (not with --steps);\n"
                 "Init takes no runtime and no editor flag, so --runtime and\n"
                 "--editor do not apply");
    // Kept so that --set can exclude it. CLI11 makes an exclusion hold both ways, so one
    // declaration is enough.
    CLI::Option* ini = app.add_option("--ini", options->run.ini, "settings file to use (it must exist and be readable)")
        ->option_text("FILE")
        ->each(Refuse([](const std::string& path) { return FileProblem("settings file", path); }));
    // The plugin would read only a key's first line: each key once (keys ignore case).
    auto keys = std::make_shared<std::set<std::string>>();
    // allow_extra_args(false) gives each --set one value, so a word after it is not swallowed as
    // another line. The shared pointer keeps the key set alive after Declare returns, and copies
    // of the lambda see the same keys.
    app.add_option("--set", options->run.sets,
                   "write a settings file with this line (repeatable, each key\nonce; keys ignore case); not with --ini")
        ->option_text("KEY=VALUE")
        ->allow_extra_args(false)
        ->excludes(ini)
        ->each(Refuse([keys](const std::string& line) {
            // The value may be empty or hold further = signs: A=b=c has the key A. A line break is
            // refused, because one argument must stay one line of the settings file.
            static const std::regex keyValue("([A-Za-z0-9_]+)=[^\r\n]*");
            std::smatch part;
            if (!std::regex_match(line, part, keyValue)) return "--set " + line + ": expected KEY=VALUE";
            std::string key = part[1];
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Speed=1 and then speed=2 both fold to speed, so the second insert fails; the message
            // names the key as it was typed.
            if (!keys->insert(key).second) return "--set " + line + ": key " + part[1].str() + " given more than once";
            return std::string();
        }));
    app.add_option("--dll", options->run.dll, "the plugin (it must exist);\ndefault Corvane.dll beside this program")
        ->option_text("PATH")
        ->each(Refuse([](const std::string& path) {
            // LoadProblem is asked only about a path that FileProblem accepted, so a missing file
            // gets the file's message, not one about loading.
            const std::string problem = FileProblem("DLL", path);
            const std::string loadProblem = problem.empty() ? LoadProblem(path) : "";
            return loadProblem.empty() ? problem : "DLL " + path + " " + loadProblem;
        }));
    app.add_flag("--json", options->run.json, "the report as one JSON object");
    app.add_flag("--trace", options->run.trace,
                 "also report every setting read, protection change and log stream call");
    app.add_flag("--dismiss-box", options->run.dismissBox, "dismiss the plugin's message box and report its text");
    CLI::Option* time = app.add_flag("--time", options->run.time,
                                     "time LoadLibrary, the query and the load, with no hooks in\n"
                                     "between, so no sites written and no patch count; not with\n"
                                     "--init, --steps, --trace or the test options");
    CLI::Option* game =
        app.add_option("--game", options->doors.game,
                       "a player's game folder, the one with Fallout4.exe: the run\n"
                       "takes its version, its Data\\F4SE\\Plugins\\Corvane.dll and\n"
                       "Corvane.ini, and findings come first; not with --ini,\n"
                       "--set, --steps or --time")
            ->option_text("DIR")
            // A file, such as Fallout4.exe, gets the check's own line that says which folder to give.
            ->each(Refuse([](const std::string& path) {
                return FileExists(path) ? "" : FolderProblem("game folder", path);
            }));
    app.add_option("--mod", options->doors.mod,
                   "with --game: a mod manager's folder for Corvane, whose\n"
                   "F4SE\\Plugins\\Corvane.dll and Corvane.ini take the place\n"
                   "of those under Data; in Vortex's staging folder, Data\n"
                   "counts, as Vortex deploys it there")
        ->option_text("DIR")
        ->needs(game)
        ->each(Refuse([](const std::string& path) { return FolderProblem("mod folder", path); }));
    app.add_option("--mo2", options->doors.mo2,
                   "with --game: a Mod Organizer 2 instance's folder, the one\n"
                   "with ModOrganizer.ini (a global instance's is\n"
                   "%LOCALAPPDATA%\\ModOrganizer\\Fallout 4): its profile's\n"
                   "enabled mods and its overwrite folder stand in for Data,\n"
                   "by priority")
        ->option_text("DIR")
        ->needs(game)
        ->each(Refuse([](const std::string& path) { return FolderProblem("Mod Organizer 2 folder", path); }));
    // CLI11 demands all the options named by needs at once, so naming --mo2 and --mod here would
    // require both; --game is what the two have in common.
    app.add_option("--profile", options->doors.profile,
                   "with --mo2, or --mod in an instance's mods folder: the\n"
                   "profile; default the one that ModOrganizer.ini selected")
        ->option_text("NAME")
        ->needs(game);
    app.add_option("--time-limit", options->run.timeLimit,
                   "stop the plugin when one of its calls has not returned\n"
                   "SECONDS after it began (a message box waiting for OK\n"
                   "counts); default 30")
        ->option_text("SECONDS")
        ->each(Refuse([](const std::string& value) {
            // Digits and a point only: no sign, no exponent, and .5 must be written 0.5. The
            // comparison then refuses 0 and 0.000, which match the pattern; the largest limit is
            // 9999.999.
            static const std::regex seconds("[0-9]{1,4}(\\.[0-9]{1,3})?");
            return std::regex_match(value, seconds) && std::stod(value) > 0
                       ? ""
                       : "--time-limit " + value + ": expected a number of seconds such as 30 or 0.5";
        }));
    // The supervisor starts this program again with the same arguments and
    // this one, which names the state that the two share; not in the usage.
    app.add_option("--worker", options->run.worker)->group("");

    const std::string test = "Test options (the tests use these)";
    // The delimiter splits the list before the check runs: query,wait:500,load arrives as three
    // steps, each checked alone. A comma therefore cannot be part of a step, a file name after
    // ini: included.
    app.add_option("--steps", options->run.steps,
                   "calls in order, comma-separated: query, load, init,\nprobe, unload, kill, ini:FILE, noini,\n"
                   "wait:MS (the host's own time between calls)")
        ->option_text("LIST")
        ->group(test)
        ->delimiter(',')
        ->allow_extra_args(false)
        ->each(Refuse([](const std::string& step) {
            return IsStep(step) ? "" : "--steps: unknown step '" + step + "'";
        }));
    app.add_option("--documents", options->run.documents, "the documents folder that the plugin is given")
        ->option_text("DIR")
        ->group(test);
    app.add_option("--documents-fail", "the documents folder lookup fails with RESULT and\nlast error LASTERROR")
        ->option_text("RESULT:LASTERROR")
        ->group(test)
        ->each(Refuse([options](const std::string& value) {
            // Neither half may hold a colon, so there is exactly one. 0x80070005:5 gives the last
            // error 5 and the result 0x80070005, which the cast to long, 32 bits on Windows, makes
            // negative.
            static const std::regex pair("([^:]+):([^:]+)");
            std::smatch part;
            std::uint32_t result = 0;
            if (!std::regex_match(value, part, pair) || !ParseNumber(part[1], &result) ||
                !ParseNumber(part[2], &options->run.documentsLastError)) {
                return "--documents-fail " + value + ": expected RESULT:LASTERROR";
            }
            // A flag of its own, because 0 is an accepted RESULT and could not mark the option as
            // given. ParseOptions reads it too.
            options->run.documentsFail = true;
            options->run.documentsResult = static_cast<long>(result);
            return std::string();
        }));
    // CLI11 refuses a repeated option that takes one value unless its policy says otherwise;
    // take_all keeps each offset.
    app.add_option("--fail-protect", "the protection change at this offset fails (repeatable)")
        ->option_text("OFFSET")
        ->group(test)
        ->allow_extra_args(false)
        ->take_all()
        ->each(Refuse([options](const std::string& value) {
            std::uint32_t offset = 0;
            if (!ParseHex(value, &offset)) return "--fail-protect " + value + ": expected a hex offset such as 0xB94ADB";
            options->run.failProtect.push_back(offset);
            return std::string();
        }));
    app.add_option("--editor-value", "the editor flag in the interface record, a number;\nnot with --editor")
        ->option_text("N")
        ->group(test)
        ->excludes(editor)
        ->each(Refuse([options](const std::string& value) {
            if (ParseNumber(value, &options->run.editor)) return std::string();
            return "--editor-value " + value + ": expected a number";
        }));
    app.add_option("--service-result", "what the host service returns, a number; default 0x2A")
        ->option_text("N")
        ->group(test)
        ->each(Refuse([options](const std::string& value) {
            if (ParseNumber(value, &options->run.serviceResult)) return std::string();
            return "--service-result " + value + ": expected a number";
        }));
    // The names come from the table that ProtectionByName searches, so the usage, the refusal and
    // the check agree.
    app.add_option("--code-protection")
        ->description("the game code's protection before the plugin runs:\n" + ProtectionNames() +
                      ";\ndefault execute-read")
        ->option_text("NAME")
        ->group(test)
        ->each(Refuse([options](const std::string& value) {
            if (ProtectionByName(value, &options->run.codeProtection)) return std::string();
            return "--code-protection " + value + ": expected one of " + ProtectionNames();
        }));
    // --init and --steps choose the calls, which --time makes itself with no
    // hooks: nothing that needs them.
    app.get_option("--init")->excludes("--steps");
    // CLI11 looks an excluded name up among the options declared so far and throws when it is
    // missing, so these come after the last add_option. An option renamed above must be renamed
    // here too.
    for (const char* name : {"--init", "--steps", "--trace", "--documents", "--documents-fail", "--fail-protect"}) {
        time->excludes(name);
    }
    for (const char* other : {"--ini", "--set", "--steps", "--time"}) game->excludes(app.get_option(other));
}

}  // namespace

// For kHelp text holds the usage, for kRefused the line to print. The checks write into options
// while parsing runs, so after a refusal it may be partly filled; only kRun means it is complete.
Parsed ParseOptions(Options* options, std::string* text) {
    CLI::App app("Plays the script extender and the game for an F4SE plugin, and reports what the plugin did.",
                 "corvane-host");
    app.footer("The report's note lines name what of the settings file the plugin does not read.\n"
               "Exit status: 0 after a report, 2 with one line on standard error for a bad argument or a failure,\n"
               "3 with --game after a report when Corvane will change nothing in that game,\n"
               "4 after a report that ends with an error line: the plugin crashed, hung past --time-limit, or\n"
               "ended the process.");
    Declare(app, options);
    const Parsed parsed = Parse(app, text);
    // Help and refusals leave before the default DLL is looked for, so the usage shows even with
    // no Corvane.dll beside the program.
    if (parsed != Parsed::kRun) return parsed;
    // A check of a player's game leaves the player's own Corvane.log as it
    // is, unless a test names the documents folder.
    options->run.documentsOfTheRun =
        !options->doors.game.empty() && options->run.documents.empty() && !options->run.documentsFail;
    // A game folder's own Corvane.dll comes before the default.
    if (options->run.dll.empty() && options->doors.game.empty()) {
        // The check on --dll runs only for a value that was given, so the default's file is
        // checked here.
        options->run.dll = BesideThisProgram("Corvane.dll");
        *text = FileProblem("DLL", options->run.dll);
        if (!text->empty()) return Parsed::kRefused;
    }
    return Parsed::kRun;
}

}  // namespace corvane::host_program
