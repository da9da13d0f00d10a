#include "check/game_folder.h"

#include <windows.h>

#include <cstdio>

#include "check/findings.h"
#include "check/installation.h"
#include "check/plugin_choice.h"
#include "check/profile.h"
#include "check/settings_check.h"
#include "common/files.h"
#include "common/report.h"
#include "stand_in/plugin_calls.h"

namespace host {

namespace {

const char kPluginsFolder[] = "Data\\F4SE\\Plugins";
// Spelt as the plugin spells its settings path: where two folders differ
// only in letter case (on Linux), Wine takes the one spelt exactly so.
const char kSettingsFolder[] = "Data\\F4se\\Plugins";
constexpr std::uint32_t kPatchedRuntimes[] = {0x01090040, 0x010A0140, 0x010A01A0};

struct GameFolder {
    std::string game, mod;   // full paths
    std::string exe;         // Fallout4.exe as found, "" when missing
    FileVersion exeVersion;
    std::string runtimeFrom;
    std::string settings;    // the file the plugin will read, "" when none
    std::string settingsFolder;
    std::string dllFrom;
    bool settingsPathTooLong = false;
    std::vector<std::string> switchesOn;
};
GameFolder g_game;

std::string RuntimeFrom(const Options& options) {
    const bool read = g_game.exeVersion.read;
    if (options.runtimeGiven && read) return "--runtime, which wins over Fallout4.exe's " + VersionText(g_game.exeVersion);
    if (options.runtimeGiven) return "--runtime, as Fallout4.exe could not be read";
    if (read && g_game.exeVersion.fromProduct) return "Fallout4.exe's product version, as its file version is 0.0.0.0";
    return read ? "Fallout4.exe" : "default, as Fallout4.exe could not be read";
}

void CheckExe(std::uint32_t runtime) {
    const std::string guessed = "in " + RuntimeName(runtime) + ", which this check takes for a game it cannot read";
    if (g_game.exe.empty()) {
        AddFinding("game-exe-missing", Severity::kError,
                   g_game.game + " holds no Fallout4.exe: give --game the game's own folder, the one that holds "
                                 "Fallout4.exe",
                   guessed);
    } else if (!g_game.exeVersion.read) {
        AddFinding("game-exe-no-version", Severity::kError,
                   "Fallout4.exe has no readable version, so neither F4SE nor this check can tell the game's "
                   "version: let Steam verify the game's files",
                   guessed);
    }
}

void CheckRuntime(std::uint32_t runtime) {
    const std::string name = RuntimeName(runtime);
    bool patched = false;
    for (const std::uint32_t known : kPatchedRuntimes) patched = patched || known == runtime;
    if (runtime < kLowestAcceptedRuntime) {
        AddFinding("runtime-too-old", Severity::kError,
                   name + " is older than 1.9.4: Corvane shows \"UNSUPPORTED GAME VERSION.\" and refuses to load; "
                          "update the game to 1.9.4, 1.10.20 or 1.10.26");
    } else if (!patched) {
        AddFinding("no-patch-set", Severity::kError,
                   name + " has no patch set: Corvane will load and change nothing (it patches 1.9.4, 1.10.20 and "
                          "1.10.26)");
    }
}

// f4se_A_B_C.dll, the script extender's DLL for one runtime (not its
// f4se_steam_loader.dll).
bool IsRuntimeDll(const std::string& file) {
    unsigned a = 0, b = 0, c = 0;
    int end = 0;
    return std::sscanf(file.c_str(), "%*1[fF]4%*1[sS]%*1[eE]_%u_%u_%u%n", &a, &b, &c, &end) == 3 &&
           lstrcmpiA(file.c_str() + end, ".dll") == 0;
}

// With Proton, Steam starts Fallout4Launcher.exe: players put F4SE's loader
// in its place. Bethesda's launcher never names F4SE; the loader names the
// script extender's DLLs that it loads.
bool LauncherIsTheLoader() {
    const std::string launcher = FindCaseless(g_game.game, "Fallout4Launcher.exe");
    if (launcher.empty()) return false;
    const std::string bytes = Lowercase(ReadFile(launcher));
    return bytes.find("f4se_") != std::string::npos || bytes.find(std::string("f\0004\000s\000e\000_\000", 10)) != std::string::npos;
}

// The script extender's loader and its DLL for this runtime, such as
// f4se_1_10_26.dll, beside Fallout4.exe.
void CheckScriptExtender(std::uint32_t runtime) {
    const std::string version = Format("%u_%u_%u", runtime >> 24, (runtime >> 16) & 0xFF, (runtime >> 4) & 0xFFF);
    const std::string wanted = "f4se_" + version + ".dll";
    const std::string name = RuntimeName(runtime);
    if (!FindCaseless(g_game.game, wanted).empty()) {
        if (FindCaseless(g_game.game, "f4se_loader.exe").empty() && !LauncherIsTheLoader()) {
            AddFinding("f4se-loader-missing", Severity::kWarning,
                       "f4se_loader.exe is not beside Fallout4.exe: the game loads F4SE, and with it Corvane, only "
                       "when started through it (with Proton, a copy put in place of Fallout4Launcher.exe does too)");
        }
        return;
    }
    std::string others;
    for (const std::string& file : FileNames(g_game.game)) {
        if (IsRuntimeDll(file)) others += (others.empty() ? "" : ", ") + file;
    }
    if (!others.empty()) {
        AddFinding("f4se-other-runtime", Severity::kError,
                   "F4SE here is for another game version (" + others + "), not for " + name + ", which needs " +
                       wanted + ": install the F4SE build made for " + name,
                   "once F4SE for " + name + " loads it");
    } else {
        AddFinding("f4se-missing", Severity::kError,
                   "F4SE for " + name + " is not installed: f4se_loader.exe and " + wanted +
                       " belong beside Fallout4.exe; install F4SE for " + name + " and start the game through it",
                   "once F4SE for " + name + " loads it");
    }
}

// Corvane.dll where F4SE never looks for plugins.
void CheckStrayCopies() {
    for (const char* stray : {"Corvane.dll", "Data\\Corvane.dll", "Data\\F4SE\\Corvane.dll",
                              "Data\\F4SE\\Plugins\\F4SE\\Plugins\\Corvane.dll"}) {
        const std::string found = FindCaseless(g_game.game, stray);
        if (found.empty()) continue;
        AddFinding("dll-misplaced", Severity::kWarning,
                   found + " will not load: F4SE loads plugins only from Data\\F4SE\\Plugins; move it there");
    }
    if (g_game.mod.empty()) return;
    for (const char* stray : {"Corvane.dll", "F4SE\\Corvane.dll", "Data\\F4SE\\Plugins\\Corvane.dll",
                              "F4SE\\Plugins\\F4SE\\Plugins\\Corvane.dll"}) {
        const std::string found = FindCaseless(g_game.mod, stray);
        if (found.empty()) continue;
        AddFinding("dll-misplaced", Severity::kWarning,
                   found + " will not load: the mod's folder stands for Data, so the plugin belongs in its "
                           "F4SE\\Plugins folder");
    }
}

// The plugin and its settings file where the game will see them: the mod's
// F4SE\Plugins over the game's Data\F4SE\Plugins, as a mod manager's
// virtual Data folder shows them.
std::string FindPluginFile(const std::string& name, const std::string& gameFolder, bool* fromMod) {
    *fromMod = false;
    if (!g_game.mod.empty()) {
        const std::string inMod = FindCaseless(g_game.mod, "F4SE\\Plugins\\" + name);
        if (!inMod.empty()) {
            *fromMod = true;
            const std::string inData = FindCaseless(g_game.game, gameFolder + "\\" + name);
            if (!inData.empty()) {
                AddFinding("mod-hides-data", Severity::kWarning,
                           inData + " is hidden by the mod's copy while the mod manager runs the game, and used "
                                    "when it does not: remove one of them");
            }
            return inMod;
        }
    }
    return FindCaseless(g_game.game, gameFolder + "\\" + name);
}

void FindPlugin(Options* options) {
    bool fromMod = false;
    const std::string dll = FindPluginFile("Corvane.dll", kPluginsFolder, &fromMod);
    (void)fromMod;
    const std::string fallback = options->dll.empty() ? "default" : "--dll";
    if (dll.size() >= MAX_PATH) {
        g_game.dllFrom = fallback + ", as this check cannot load a DLL by a path of 260 characters or more";
        AddFinding("game-path-too-long", Severity::kWarning,
                   Format("the path of %s is %zu characters long: F4SE may fail to load it from there as this check "
                          "does; move the game to a folder with a shorter path",
                          dll.c_str(), dll.size()));
        return;
    }
    std::vector<std::string> folders;
    if (!g_game.mod.empty()) folders.push_back(FindCaseless(g_game.mod, "F4SE\\Plugins"));
    folders.push_back(FindCaseless(g_game.game, kPluginsFolder));
    const std::string corvane = ChooseCorvane(folders, dll);
    if (!corvane.empty()) {
        const bool inMod = !g_game.mod.empty() && corvane.compare(0, g_game.mod.size() + 1, g_game.mod + "\\") == 0;
        g_game.dllFrom = inMod ? "the mod's F4SE\\Plugins" : "the game's Data\\F4SE\\Plugins";
        if (!options->dll.empty()) g_game.dllFrom += ", over --dll";
        options->dll = corvane;
        return;
    }
    if (!dll.empty()) {
        g_game.dllFrom = fallback + ", as F4SE will find no Corvane to load";
        return;
    }
    g_game.dllFrom = fallback + ", as F4SE will find no Corvane.dll to load";
    if (!g_game.mod.empty()) {
        AddFinding("dll-missing", Severity::kError,
                   "neither the mod's F4SE\\Plugins nor the game's Data\\F4SE\\Plugins holds Corvane.dll: give "
                   "--mod the mod's own folder, the one that holds F4SE\\Plugins\\Corvane.dll",
                   "once the mod's F4SE\\Plugins holds Corvane.dll");
    } else {
        AddFinding("dll-missing", Severity::kError,
                   "Data\\F4SE\\Plugins holds no Corvane.dll, so F4SE will not load Corvane: install it there. If a "
                   "mod manager such as Mod Organizer 2 installed it, its virtual Data folder cannot be seen from "
                   "outside the game: run again with --mod and the mod's folder",
                   "once Corvane.dll is in Data\\F4SE\\Plugins");
    }
}

void FindSettings(Options* options) {
    bool fromMod = false;
    g_game.settings = FindPluginFile("Corvane.ini", kSettingsFolder, &fromMod);
    // The plugin reads its relative path; a mod's file stands in for it as
    // the mod manager's virtual folder would show it.
    if (fromMod) options->settingsFile = g_game.settings;
    g_game.settingsFolder = g_game.mod.empty() ? g_game.game + "\\" + kPluginsFolder : g_game.mod + "\\F4SE\\Plugins";
}

// The plugin opens its settings file by a path relative to the game's
// folder; Windows' settings reader opens none whose full path is of
// MAX_PATH (260) characters or more, and every switch then reads as 0.
bool SettingsPathTooLong() {
    const std::string path = g_game.game + "\\" + kSettingsFolder + "\\Corvane.ini";
    if (path.size() < MAX_PATH) return false;
    AddFinding("game-path-too-long", Severity::kError,
               Format("the plugin's settings file %s has a path of %zu characters; Windows' settings reader opens no "
                      "path of 260 characters or more, so every switch reads as 0 and Corvane will change nothing: "
                      "move the game to a folder with a shorter path",
                      path.c_str(), path.size()));
    return true;
}

// The full path of a folder given on the command line, without a trailing
// backslash (a root such as "C:\\" keeps its own).
std::string FolderPath(const std::string& given) {
    std::string path = FullPath(GivenFolder(given));
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

// The game's own folder or its Data given as --mod: the game's files would
// be taken for a mod's, hiding and misplacing themselves.
std::string ModProblem() {
    const std::string data = FindCaseless(g_game.game, "Data");
    const char* what = lstrcmpiA(g_game.mod.c_str(), g_game.game.c_str()) == 0 ? "folder"
                       : !data.empty() && lstrcmpiA(g_game.mod.c_str(), data.c_str()) == 0 ? "Data folder"
                                                                                             : nullptr;
    if (what == nullptr) return "";
    return "--mod " + g_game.mod + " is the game's own " + what +
           ": leave --mod out to check the game's Data, or give it the mod manager's folder for Corvane, the one "
           "that holds F4SE\\Plugins\\Corvane.dll";
}

}  // namespace

bool InspectGame(Options* options, std::string* error) {
    g_game.game = options->game = FolderPath(options->game);
    if (!options->mod.empty()) {
        g_game.mod = options->mod = FolderPath(options->mod);
        *error = ModProblem();
        if (!error->empty()) return false;
    }
    g_game.exe = FindCaseless(g_game.game, "Fallout4.exe");
    if (FolderExists(g_game.exe)) g_game.exe.clear();  // a folder of that name is no game
    if (!g_game.exe.empty()) g_game.exeVersion = ReadFileVersion(g_game.exe);
    g_game.runtimeFrom = RuntimeFrom(*options);
    if (!options->runtimeGiven && g_game.exeVersion.read) options->runtime = RuntimeOf(g_game.exeVersion);

    CheckExe(options->runtime);
    CheckRuntime(options->runtime);
    CheckScriptExtender(options->runtime);
    FindPlugin(options);
    CheckStrayCopies();
    FindSettings(options);
    g_game.settingsPathTooLong = SettingsPathTooLong();
    if (options->dll.empty()) options->dll = BesideThisProgram("Corvane.dll");
    if (!FileExists(options->dll)) options->dll.clear();
    return true;
}

void CheckGameSettings() {
    if (!g_game.settingsPathTooLong) g_game.switchesOn = CheckSettings(g_game.settings, g_game.settingsFolder);
}

GameFacts FactsOfGame(const Options& options) {
    GameFacts facts;
    facts.runtimeName = RuntimeName(options.runtime);
    const std::uint32_t own = RuntimeOf(g_game.exeVersion);
    if (options.runtimeGiven && g_game.exeVersion.read && own != options.runtime) facts.runtimeGivenOver = RuntimeName(own);
    facts.switchesOn = g_game.switchesOn;
    return facts;
}

void ReportGame(const Options& options) {
    Emit("game", g_game.game);
    if (!g_game.mod.empty()) Emit("mod", g_game.mod);
    Emit("game-version", g_game.exeVersion.read ? VersionText(g_game.exeVersion)
                         : g_game.exe.empty()   ? "none (no Fallout4.exe)"
                                                : "none (Fallout4.exe has no readable version)");
    Emit("runtime-from", g_game.runtimeFrom);
    Emit("settings", g_game.settings.empty() ? g_game.settingsFolder + "\\Corvane.ini (missing)" : g_game.settings);
    Emit("dll-from", g_game.dllFrom);
    const FileVersion dllVersion = options.dll.empty() ? FileVersion() : ReadFileVersion(options.dll);
    Emit("dll-version", dllVersion.read ? VersionText(dllVersion) : "none readable");
    EmitFindings();
}

}  // namespace host
