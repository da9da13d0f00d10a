#include "check/game_folder.h"

#include <windows.h>

#include <cstdio>

#include "check/case_twins.h"
#include "check/data_folder.h"
#include "check/findings.h"
#include "check/given_folders.h"
#include "check/installation.h"
#include "check/mo2.h"
#include "check/plugin_choice.h"
#include "check/profile.h"
#include "check/seen_copy.h"
#include "check/settings_check.h"
#include "check/vortex.h"
#include "common/files.h"
#include "common/report.h"
#include "common/runtime_name.h"
#include "common/wide.h"
#include "stand_in/plugin_calls.h"

namespace corvane::check {

using common::BesideThisProgram;
using common::Emit;
using common::FileExists;
using common::FolderExists;
using common::FolderUnlisted;
using common::Format;
using common::GivenFolderPath;
using common::ReadBounded;
using common::RuntimeName;
using common::SameName;
using common::Wide;
using stand_in::kLowestAcceptedRuntime;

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
    std::string settingsFrom;
    std::string settingsFolder;
    std::string pluginsFolder;  // the folder of the Corvane.dll that the game loads, "" when none
    std::string dllFrom;
    std::string vortex, vortexEvidence;  // --mod in Vortex's staging folder, and how it was known
    bool settingsPathTooLong = false;
    std::string unseenInstance;  // the folder of an instance that holds --mod, found by its overwrite alone
    std::vector<std::string> switchesOn;
};
GameFolder g_game;

std::string RuntimeFrom(const GameChoice& choice) {
    const bool read = g_game.exeVersion.read;
    if (choice.runtimeGiven && read) return "--runtime, which wins over Fallout4.exe's " + VersionText(g_game.exeVersion);
    if (choice.runtimeGiven) return "--runtime, as Fallout4.exe could not be read";
    if (read && g_game.exeVersion.fromProduct) return "Fallout4.exe's product version, as its file version is 0.0.0.0";
    return read ? "Fallout4.exe" : "default, as Fallout4.exe could not be read";
}

// Steam's and GOG's editions are told apart by their own files beside
// Fallout4.exe: GOG's goggame-*.info, Steam's steam_api64.dll.
std::string RepairAdvice() {
    for (const std::string& file : FileNames(g_game.game)) {
        const std::string name = Lowercase(file);
        if (name.rfind("goggame-", 0) == 0 && name.size() > 13 && name.compare(name.size() - 5, 5, ".info") == 0) {
            return "let GOG Galaxy verify the game's files (Manage installation, Verify / Repair)";
        }
    }
    if (!FindCaseless(g_game.game, "steam_api64.dll").empty()) return "let Steam verify the game's files";
    return "reinstall the game, or let the store it came from verify its files";
}

// The Microsoft Store (Game Pass) edition, which F4SE does not support, is
// known by the package files in its folder.
bool CheckStoreEdition() {
    for (const char* name : {"appxmanifest.xml", "MicrosoftGame.config"}) {
        const std::string found = FindCaseless(g_game.game, name);
        if (found.empty()) continue;
        AddFinding("game-store-unsupported", Severity::kError,
                   "this is the Microsoft Store (Game Pass) edition of Fallout 4 (it holds " + found +
                       "), which F4SE does not support: F4SE, and Corvane with it, runs in the Steam and GOG editions",
                   "if F4SE could load it in this edition");
        return true;
    }
    return false;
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
                   "version: " + RepairAdvice(),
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
// in its place (a copy of f4se_loader.exe under the launcher's name). The
// loader names the script extender's DLLs that it loads (f4se_1_10_26.dll,
// f4se_steam_loader.dll); Bethesda's own launcher never does.
bool LauncherIsTheLoader() {
    const std::string launcher = FindCaseless(g_game.game, "Fallout4Launcher.exe");
    std::string bytes;
    if (launcher.empty() || !ReadBounded(launcher, &bytes).empty()) return false;
    bytes = Lowercase(bytes);
    return bytes.find("f4se_") != std::string::npos || bytes.find(std::string("f\0004\000s\000e\000_\000", 10)) != std::string::npos;
}

// The script extender's loader and its DLL for this runtime, such as
// f4se_1_10_26.dll, beside Fallout4.exe.
void CheckScriptExtender(std::uint32_t runtime) {
    if (CheckStoreEdition()) return;
    const std::string version = Format("%u_%u_%u", runtime >> 24, (runtime >> 16) & 0xFF, (runtime >> 4) & 0xFFF);
    const std::string wanted = "f4se_" + version + ".dll";
    const std::string name = RuntimeName(runtime);
    if (!FindCaseless(g_game.game, wanted).empty()) {
        const std::string loader = FindCaseless(g_game.game, "f4se_loader.exe");
        if ((loader.empty() || FolderExists(loader)) && !LauncherIsTheLoader()) {
            AddFinding("f4se-loader-missing", Severity::kError,
                       "F4SE's f4se_loader.exe is not beside Fallout4.exe, and no Fallout4Launcher.exe there is the "
                       "loader: the game starts without F4SE, which never loads Corvane; put f4se_loader.exe from "
                       "the F4SE archive for " + name + " beside Fallout4.exe and start the game through it (with "
                       "Steam's Proton, copy it over Fallout4Launcher.exe, which Steam starts)",
                       "once the game is started through f4se_loader.exe");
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

// The plugin's file where the game will see it: the mod's F4SE\Plugins over
// the game's Data\F4SE\Plugins, as a mod manager's virtual Data folder shows
// them; "" when the game sees none.
DataCopy FindPluginFile(const std::string& name, const std::string& gameFolder) {
    const std::vector<DataCopy> copies = SeenCopies(name, gameFolder);
    return copies.empty() ? DataCopy{} : copies.front();
}

// No Corvane.dll that the game sees, though a disabled mod holds one: the
// rest of the check and the run show the game as it would be once the
// player enabled that mod.
bool CheckDisabledPlugin(GameChoice* choice) {
    const std::vector<Mo2Copy> disabled = DisabledCopies("Corvane.dll");
    if (disabled.empty()) return false;
    const Mo2Copy& copy = disabled.front();
    AddFinding("mod-disabled", Severity::kError,
               "the mod " + copy.mod + ", which holds " + copy.path + ", is disabled in profile " + Mo2().profile +
                   ", so F4SE will not load Corvane: tick it in Mod Organizer 2's list of mods",
               "once the mod " + copy.mod + " is enabled");
    EnableMo2Mod(copy.mod);
    choice->dll = copy.path;
    g_game.pluginsFolder = copy.path.substr(0, copy.path.find_last_of('\\'));
    g_game.dllFrom = copy.source + " in Mod Organizer 2's profile " + Mo2().profile +
                     ", which is disabled: as it would run once enabled";
    return true;
}

// A Corvane.dll of another program that wins in Mod Organizer 2's Data:
// it belongs to the mod (or overwrite) that holds it, so Corvane's own
// goes elsewhere, not in its place.
std::string ForeignMo2Advice() {
    std::vector<Mo2Copy> seen;
    for (const Mo2Copy& copy : Mo2Copies(Mo2(), "F4SE\\Plugins\\Corvane.dll")) {
        if (copy.enabled) seen.push_back(copy);
    }
    if (seen.empty()) return "";
    const std::string holder = seen[0].mod.empty() ? "overwrite" : "mod " + seen[0].mod;
    std::string advice = "remove it from " + holder + ", whose file it is";
    if (seen.size() > 1 && !seen[1].mod.empty() && !seen[0].mod.empty()) {
        advice += ", or let mod " + seen[1].mod + ", whose Corvane.dll it hides, win: move mod " + seen[1].mod +
                  " below mod " + seen[0].mod + " in Mod Organizer 2's left pane (the lower there, the higher the "
                  "priority)";
    } else if (seen.size() == 1) {
        advice += ", and install Corvane as a mod of its own";
    }
    return advice;
}

void FindPlugin(GameChoice* choice) {
    const DataCopy found = FindPluginFile("Corvane.dll", kPluginsFolder);
    const std::string& dll = found.path;
    const std::string fallback = choice->dll.empty() ? "default" : "--dll";
    std::vector<std::string> folders;
    for (const DataLayer& layer : PluginsLayers(kPluginsFolder)) folders.push_back(layer.folder);
    const std::string corvane = ChooseCorvane(folders, dll, UsesMo2() && !found.inGameData ? ForeignMo2Advice() : "");
    if (!corvane.empty()) {
        const std::string folder = corvane.substr(0, corvane.find_last_of('\\'));
        for (const DataLayer& layer : PluginsLayers(kPluginsFolder)) {
            if (SameName(layer.folder, folder)) g_game.dllFrom = layer.from;
        }
        g_game.pluginsFolder = folder;
        if (!choice->dll.empty()) g_game.dllFrom += ", over --dll";
        choice->dll = corvane;
        return;
    }
    if (!dll.empty()) {
        g_game.dllFrom = fallback + ", as F4SE will find no Corvane to load";
        return;
    }
    if (CheckDisabledPlugin(choice)) return;
    g_game.dllFrom = fallback + ", as F4SE will find no Corvane.dll to load";
    // A folder that F4SE, run as this account, cannot list either.
    for (const DataLayer& layer : PluginsLayers(kPluginsFolder)) {
        const std::string why = FolderUnlisted(layer.folder);
        if (why.empty()) continue;
        AddFinding("dll-unreadable", Severity::kError,
                   "the folder " + layer.folder + " " + why + ", so neither F4SE nor this check can see the plugins "
                   "in it: give your account permission to read that folder (its Properties, Security)",
                   "once " + layer.folder + " can be read");
        return;
    }
    if (UsesMo2()) {
        AddFinding("dll-missing", Severity::kError,
                   "neither overwrite nor an enabled mod of profile " + Mo2().profile + " in " + Mo2().folder +
                       ", nor the game's Data\\F4SE\\Plugins, holds F4SE\\Plugins\\Corvane.dll: install Corvane as a "
                       "mod of this instance and enable it",
                   "once an enabled mod holds Corvane.dll");
    } else if (!g_game.mod.empty()) {
        AddFinding("dll-missing", Severity::kError,
                   "neither the mod's F4SE\\Plugins nor the game's Data\\F4SE\\Plugins holds Corvane.dll: give "
                   "--mod the mod's own folder, the one that holds F4SE\\Plugins\\Corvane.dll",
                   "once the mod's F4SE\\Plugins holds Corvane.dll");
    } else if (!g_game.vortex.empty()) {
        AddFinding("dll-missing", Severity::kError,
                   "Data\\F4SE\\Plugins holds no Corvane.dll, so F4SE will not load Corvane: Vortex has not "
                   "deployed it there; deploy your mods in Vortex (Deploy Mods)",
                   "once Vortex has deployed Corvane.dll into Data\\F4SE\\Plugins");
    } else if (const std::string data = FindCaseless(g_game.game, "Data"); !data.empty() && FileExists(data)) {
        AddFinding("dll-missing", Severity::kError,
                   data + " is a file, not a folder, so the game has no Data folder and F4SE loads no plugin: move "
                          "that file away and install Corvane into a folder Data in its place (Data\\F4SE\\Plugins)",
                   "once Corvane.dll is in Data\\F4SE\\Plugins");
    } else {
        AddFinding("dll-missing", Severity::kError,
                   "Data\\F4SE\\Plugins holds no Corvane.dll, so F4SE will not load Corvane: install it there. If a "
                   "mod manager such as Mod Organizer 2 installed it, its virtual Data folder cannot be seen from "
                   "outside the game: run again with --mo2 and the instance's folder, or --mod and the mod's folder",
                   "once Corvane.dll is in Data\\F4SE\\Plugins");
    }
}

void FindSettings(GameChoice* choice) {
    const DataCopy found = FindPluginFile("Corvane.ini", kSettingsFolder);
    g_game.settings = found.path;
    g_game.settingsFrom = found.path.empty() ? "none" : found.from;
    // The plugin reads its relative path; a mod's file stands in for it as
    // the mod manager's virtual folder would show it.
    if (!found.path.empty() && !found.inGameData) choice->settingsFile = ReadableSettingsPath(g_game.settings);
    // Where it belongs when missing: beside the DLL that the game loads.
    g_game.settingsFolder = !g_game.pluginsFolder.empty() ? g_game.pluginsFolder
                            : g_game.mod.empty()          ? g_game.game + "\\" + kPluginsFolder
                                                          : g_game.mod + "\\F4SE\\Plugins";
}

// The plugin opens its settings file by a path relative to the game's
// folder; Windows' settings reader opens none whose full path is of
// MAX_PATH (260) characters or more, and every switch then reads as 0.
bool SettingsPathTooLong() {
    const std::string path = g_game.game + "\\" + kSettingsFolder + "\\Corvane.ini";
    // Windows counts UTF-16 units, not the UTF-8 bytes of a Cyrillic name.
    const std::size_t length = Wide(path).size();
    if (length < MAX_PATH) return false;
    AddFinding("game-path-too-long", Severity::kError,
               Format("the plugin's settings file %s has a path of %zu characters; Windows' settings reader opens no "
                      "path of 260 characters or more, so every switch reads as 0 and Corvane will change nothing: "
                      "move the game to a folder with a shorter path",
                      path.c_str(), length));
    return true;
}

// Mod Organizer 2 starts the game that its instance names: the profile's
// mods reach no other. A game path that does not exist here (an instance
// copied from another machine) says nothing.
bool RunsAnotherGame(const Mo2Instance& instance) {
    if (instance.gamePath.empty() || !FolderExists(instance.gamePath) || SamePlace(instance.gamePath, g_game.game)) {
        return false;
    }
    AddFinding("mo2-other-game", Severity::kWarning,
               "Mod Organizer 2's instance " + instance.folder + " runs the game in " + instance.gamePath + ", not " +
                   g_game.game + ": its mods reach only that game, so this check reads this game's own Data; give "
                   "--game " + instance.gamePath + " to check the game that Mod Organizer 2 starts");
    return true;
}

// --mod in a Mod Organizer 2 instance that no ModOrganizer.ini found here
// places: its overwrite and its profile's list of mods, which decide what
// the game sees of Corvane's files, are not known. An error, not a guess:
// overwrite's Corvane.ini (where Mod Organizer 2 keeps a file edited from
// within it) or a higher mod may turn every switch off, so "will patch"
// from the mod alone could be false.
void CheckUnseenInstance() {
    if (g_game.unseenInstance.empty()) return;
    AddFinding("mo2-profile-unseen", Severity::kError,
               "--mod " + g_game.mod + " is a mod of a Mod Organizer 2 instance whose profile this check cannot "
                   "see: no ModOrganizer.ini that it found places the mods folder in " + g_game.unseenInstance +
                   ", and that instance's overwrite and profile may change Corvane's files; run again with --mo2 "
                   "and the instance's folder, the one that holds ModOrganizer.ini (for a global instance, "
                   "%LOCALAPPDATA%\\ModOrganizer\\Fallout 4)",
               "with the mod alone over the game's Data, without the profile's overwrite and other mods");
}

// The folders that stand for the game's Data: a Mod Organizer 2 instance's
// (--mo2, or the one whose mods folder holds --mod), a mod's, or none.
bool ChooseDataFolder(const GameDoors& doors, std::string* error) {
    std::string instance = doors.mo2.empty() ? "" : GivenFolderPath(doors.mo2);
    const std::string modsInstance = g_game.mod.empty() ? "" : InstanceOfMod(g_game.mod);
    if (!modsInstance.empty() && !instance.empty() && !SamePlace(modsInstance, instance)) {
        *error = "--mod " + g_game.mod + " is a mod of the instance " + modsInstance + ", not of --mo2 " + instance;
        return false;
    }
    if (!g_game.mod.empty() && modsInstance.empty() && !instance.empty()) {
        *error = "--mod " + g_game.mod + " is not in the mods folder of --mo2 " + instance +
                 ": give one of them, --mo2 for the instance or --mod for a mod manager's folder of its own";
        return false;
    }
    if (instance.empty()) instance = modsInstance;
    if (instance.empty() && !doors.profile.empty()) {
        *error = "--profile " + doors.profile + " needs --mo2, or --mod in a Mod Organizer 2 instance's mods folder";
        return false;
    }
    // Vortex deploys its staging folder into Data: the game reads Data.
    g_game.vortexEvidence = instance.empty() && !g_game.mod.empty() ? VortexEvidence(g_game.mod, g_game.game) : "";
    if (!g_game.vortexEvidence.empty()) {
        g_game.vortex = g_game.mod;
        g_game.mod.clear();
    }
    if (instance.empty()) {
        g_game.mod.empty() ? UseGameData(g_game.game) : UseModFolder(g_game.game, g_game.mod);
        if (!g_game.mod.empty()) g_game.unseenInstance = UnseenInstanceOfMod(g_game.mod);
        return true;
    }
    Mo2Instance loaded;
    if (!LoadMo2Instance(instance, doors.profile, &loaded, error)) return false;
    if (RunsAnotherGame(loaded)) {
        UseGameData(g_game.game);
        g_game.mod.clear();
    } else {
        UseMo2(g_game.game, loaded);
    }
    return true;
}

}  // namespace

bool InspectGame(GameDoors* doors, GameChoice* choice, std::string* error) {
    g_game.game = doors->game = GivenFolderPath(doors->game);
    *error = GameFolderProblem(g_game.game);
    if (!error->empty()) return false;
    if (!doors->mod.empty()) {
        g_game.mod = doors->mod = GivenFolderPath(doors->mod);
        *error = ModFolderProblem(g_game.mod, g_game.game);
        if (!error->empty()) return false;
    }
    if (!ChooseDataFolder(*doors, error)) return false;
    g_game.exe = FindCaseless(g_game.game, "Fallout4.exe");
    if (FolderExists(g_game.exe)) g_game.exe.clear();  // a folder of that name is no game
    if (!g_game.exe.empty()) g_game.exeVersion = ReadFileVersion(g_game.exe);
    g_game.runtimeFrom = RuntimeFrom(*choice);
    if (!choice->runtimeGiven && g_game.exeVersion.read) choice->runtime = RuntimeOf(g_game.exeVersion);

    CheckExe(choice->runtime);
    CheckRuntime(choice->runtime);
    CheckScriptExtender(choice->runtime);
    CheckUnseenInstance();
    if (!g_game.vortex.empty()) CheckVortexDeployment(g_game.vortex, g_game.game);
    FindPlugin(choice);
    CheckStrayCopies(!g_game.pluginsFolder.empty());
    FindSettings(choice);
    g_game.settingsPathTooLong = SettingsPathTooLong();
    if (choice->dll.empty()) choice->dll = BesideThisProgram("Corvane.dll");
    if (!FileExists(choice->dll)) choice->dll.clear();
    return true;
}

void CheckGameSettings() {
    if (g_game.settingsPathTooLong) return;
    // Twins of Data\F4SE\Plugins matter where the game's own Data gives both files.
    const bool gameDataOnly = !UsesMo2() && g_game.mod.empty();
    if (gameDataOnly && CheckCaseTwins(g_game.game, &g_game.settingsFolder)) return;
    g_game.switchesOn = CheckSettings(g_game.settings, g_game.settingsFolder);
}

GameFacts FactsOfGame(const GameChoice& choice) {
    GameFacts facts;
    facts.runtimeName = RuntimeName(choice.runtime);
    const std::uint32_t own = RuntimeOf(g_game.exeVersion);
    if (choice.runtimeGiven && g_game.exeVersion.read && own != choice.runtime) facts.runtimeGivenOver = RuntimeName(own);
    facts.switchesOn = g_game.switchesOn;
    return facts;
}

void ReportGame(const GameChoice& choice) {
    Emit("game", g_game.game);
    if (!g_game.mod.empty()) Emit("mod", g_game.mod);
    if (!g_game.vortex.empty()) {
        Emit("mod", g_game.vortex + ", in Vortex's staging folder (known by " + g_game.vortexEvidence +
                        "): the game reads what Vortex deployed into Data, which is what counts here");
    }
    if (UsesMo2()) {
        Emit("mo2", Mo2().folder);
        Emit("profile", Mo2().profile + " (" + Mo2().profileFrom + ")");
    }
    Emit("game-version", g_game.exeVersion.read ? VersionText(g_game.exeVersion)
                         : g_game.exe.empty()   ? "none (no Fallout4.exe)"
                                                : "none (Fallout4.exe has no readable version)");
    Emit("runtime-from", g_game.runtimeFrom);
    Emit("settings", g_game.settings.empty() ? g_game.settingsFolder + "\\Corvane.ini (missing)" : g_game.settings);
    Emit("settings-from", g_game.settingsFrom);
    Emit("dll-from", g_game.dllFrom);
    const FileVersion dllVersion = choice.dll.empty() ? FileVersion() : ReadFileVersion(choice.dll);
    Emit("dll-version", dllVersion.read ? VersionText(dllVersion) : "none readable");
    EmitFindings();
}

}  // namespace corvane::check
