/*
 * Works out which folders make up the game's Data, which copy of a file wins among them, and which
 * copies lie out of place. One of the three Use functions must run first, as the other functions
 * read their answer from g_data. SeenCopies and PluginsLayers build their lists in order of
 * precedence, with the game's own Data last. CheckStrayCopies runs the same misplacement searches
 * over the game's Data and the mod folders. Problems go to the shared list of findings, not to the
 * caller.
 */
#include "check/data_folder.h"

#include <windows.h>

#include "check/findings.h"
#include "check/installation.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::FolderEntries;
using common::FolderExists;
using common::SameName;

namespace {

const char kGameData[] = "the game's Data\\F4SE\\Plugins";
const char kMergeNote[] = " (merged with the F4SE folder there, if there is one)";

// Three modes in one struct: mo2 set means the instance counts, a non-empty mod means one mod
// folder, and neither means the game's Data alone. The functions below test them in that order.
struct DataFolder {
    std::string game, mod;
    bool mo2 = false;
    Mo2Instance instance;
};
DataFolder g_data;

std::string Mo2Source(const std::string& source) {
    return source + " in Mod Organizer 2's profile " + g_data.instance.profile;
}

// The plugin's file found under one folder that stands for Data.
void AddCopy(std::vector<DataCopy>* copies, const std::string& path, const std::string& from, bool inGameData) {
    // An empty path means that the search found nothing, so callers can pass a FindCaseless result
    // on untested.
    if (!path.empty()) copies->push_back({path, from, inGameData});
}

// Expects the winner at index 0, so a list of none or one adds nothing. The game's own copy gets a
// code of its own because it comes back into use once the game runs without the mod manager; a
// losing mod copy does not.
void AddHiddenFindings(const std::vector<DataCopy>& copies) {
    for (std::size_t i = 1; i < copies.size(); ++i) {
        if (copies[i].inGameData) {
            AddFinding("mod-hides-data", Severity::kWarning,
                       copies[i].path + " is hidden by the mod's copy while the mod manager runs the game, and used "
                                        "when it does not: remove one of them");
        } else {
            AddFinding("mod-file-hidden", Severity::kWarning,
                       copies[i].path + " (" + copies[i].from + ") is not what the game sees: " + copies[0].path +
                           " (" + copies[0].from + ") wins over it; change that one, or remove one of them");
        }
    }
}

// path without its last levels parts.
std::string Parent(std::string path, int levels) {
    // "M\F4SE\Plugins\Corvane.dll" with 2 levels gives "M\F4SE", with 3 gives "M". A path without
    // a backslash, the empty one included, comes back unchanged.
    for (int i = 0; i < levels; ++i) path = path.substr(0, path.find_last_of('\\'));
    return path;
}

// "the game's Data\F4SE\Plugins", spelt as the folder under the game is.
std::string GameDataAsSpelt(const std::string& folder) {
    // The closing backslash keeps a sibling such as "C:\Game2" from passing as a folder under
    // "C:\Game". A folder outside the game, or an empty one, gets the fixed text.
    const std::string prefix = g_data.game + "\\";
    return folder.compare(0, prefix.size(), prefix) == 0 ? "the game's " + folder.substr(prefix.size()) : kGameData;
}

// A stray copy found; what must move, and into which folder.
void AddStray(const std::string& found, const std::string& data, const std::string& move, const std::string& into) {
    AddFinding("dll-misplaced", Severity::kWarning,
               found + " will not load: F4SE loads plugins only from " + data + "\\F4SE\\Plugins; move " + move +
                   " into " + into);
}

// An F4SE folder that holds Plugins\Corvane.dll one level too deep: in a
// folder of its own under root (an archive's own folder, say) other than
// the one named skip.
void CheckWrappers(const std::string& root, const char* skip, const std::string& data) {
    for (const std::string& name : FolderEntries(root)) {
        // For the game's folder skip is Data: without it, a Corvane.dll in its right place,
        // Data\F4SE\Plugins, would be reported as a stray.
        if (SameName(name, skip) || !FolderExists(root + "\\" + name)) continue;
        const std::string found = FindCaseless(root + "\\" + name, "F4SE\\Plugins\\Corvane.dll");
        // For Data\Pack\F4SE\Plugins\Corvane.dll the advice names Data\Pack\F4SE, so that the
        // whole tree moves and the settings file beside the DLL goes with it.
        if (!found.empty()) AddStray(found, data, "the folder " + Parent(found, 2), data + kMergeNote);
    }
}

// Corvane.dll in or under data, a folder that stands for Data: loose beside
// F4SE's folder, in F4SE itself, or one level too deep.
void CheckUnder(const std::string& data) {
    for (const char* loose : {"Corvane.dll", "F4SE\\Corvane.dll"}) {
        const std::string found = FindCaseless(data, loose);
        if (!found.empty()) AddStray(found, data, "it and Corvane.ini", data + "\\F4SE\\Plugins");
    }
    // A folder of its own inside Plugins: F4SE looks no deeper.
    const std::string plugins = FindCaseless(data, "F4SE\\Plugins");
    // Without a Plugins folder the loop gets an empty list; otherwise names would be joined to an
    // empty path and looked up outside data.
    for (const std::string& name : plugins.empty() ? std::vector<std::string>() : FolderEntries(plugins)) {
        if (SameName(name, "F4SE") || !FolderExists(plugins + "\\" + name)) continue;
        const std::string found = FindCaseless(plugins + "\\" + name, "Corvane.dll");
        if (!found.empty()) AddStray(found, data, "it and Corvane.ini", data + "\\F4SE\\Plugins");
    }
    const std::string settings = FindCaseless(data, "F4SE\\Corvane.ini");
    if (!settings.empty()) {
        AddFinding("settings-misplaced", Severity::kWarning,
                   settings + " is not read: Corvane reads its settings only from " + data +
                       "\\F4SE\\Plugins\\Corvane.ini; move it there");
    }
    CheckWrappers(data, "F4SE", data);
    // The loop above passes over F4SE and looks one level deep, so an F4SE\Plugins tree unpacked
    // inside Plugins needs this search of its own.
    const std::string nested = FindCaseless(data, "F4SE\\Plugins\\F4SE\\Plugins\\Corvane.dll");
    if (!nested.empty()) AddStray(nested, data, "it and Corvane.ini", data + "\\F4SE\\Plugins");
}

}  // namespace

// Each of the three Use functions replaces the whole state, so a later call also drops what
// EnableMo2Mod changed.
void UseGameData(const std::string& game) { g_data = {game, "", false, {}}; }
void UseModFolder(const std::string& game, const std::string& mod) { g_data = {game, mod, false, {}}; }
void UseMo2(const std::string& game, const Mo2Instance& instance) { g_data = {game, "", true, instance}; }
bool UsesMo2() { return g_data.mo2; }
void EnableMo2Mod(const std::string& name) {
    // Changes the copy held in g_data, not the player's profile. PluginsLayers and
    // CheckStrayCopies read this flag, so the call has to come before theirs. Mods already enabled
    // stay so, and an unknown name changes nothing.
    for (Mo2Mod& mod : g_data.instance.list) mod.enabled = mod.enabled || mod.name == name;
}
const Mo2Instance& Mo2() { return g_data.instance; }

// Keeps the order in which Mo2Copies lists the enabled copies and puts the game's own last. Each
// call adds the findings on hidden copies again, so call it once for each file name.
std::vector<DataCopy> SeenCopies(const std::string& name, const std::string& gameSpelling) {
    std::vector<DataCopy> copies;
    if (g_data.mo2) {
        for (const Mo2Copy& copy : Mo2Copies(g_data.instance, "F4SE\\Plugins\\" + name)) {
            if (copy.enabled) AddCopy(&copies, copy.path, Mo2Source(copy.source), false);
        }
    } else if (!g_data.mod.empty()) {
        AddCopy(&copies, FindCaseless(g_data.mod, "F4SE\\Plugins\\" + name), "the mod's F4SE\\Plugins", false);
    }
    // Named as the reader opens it: Data\f4se\Plugins where it is spelt so.
    const std::string inGame = FindCaseless(g_data.game, gameSpelling + "\\" + name);
    // Without a copy in the game both arguments come from an empty path, which Parent and
    // GameDataAsSpelt accept and AddCopy then drops.
    AddCopy(&copies, inGame, GameDataAsSpelt(Parent(inGame, 1)), true);
    AddHiddenFindings(copies);
    return copies;
}

std::vector<DataLayer> PluginsLayers(const std::string& gameSpelling) {
    std::vector<DataLayer> layers;
    // Layers rank in the order of these calls: overwrite, then the enabled mods as the instance
    // lists them, then the game's folder. A folder that does not exist is left out, so an empty
    // result means that there is no Plugins folder at all.
    const auto add = [&](const std::string& root, const std::string& relative, const std::string& from) {
        const std::string folder = FindCaseless(root, relative);
        if (!folder.empty() && FolderExists(folder)) layers.push_back({folder, from});
    };
    if (g_data.mo2) {
        add(g_data.instance.overwrite, "F4SE\\Plugins", Mo2Source("overwrite"));
        for (const Mo2Mod& mod : g_data.instance.list) {
            if (mod.enabled && mod.holdsF4se) {
                add(Mo2ModFolder(g_data.instance, mod.name), "F4SE\\Plugins", Mo2Source("mod " + mod.name));
            }
        }
    } else if (!g_data.mod.empty()) {
        add(g_data.mod, "F4SE\\Plugins", "the mod's F4SE\\Plugins");
    }
    const std::string inGame = FindCaseless(g_data.game, gameSpelling);
    if (!inGame.empty() && FolderExists(inGame)) layers.push_back({inGame, GameDataAsSpelt(inGame)});
    return layers;
}

std::vector<Mo2Copy> DisabledCopies(const std::string& name) {
    std::vector<Mo2Copy> disabled;
    if (!g_data.mo2) return disabled;
    for (const Mo2Copy& copy : Mo2Copies(g_data.instance, "F4SE\\Plugins\\" + name)) {
        if (!copy.enabled) disabled.push_back(copy);
    }
    return disabled;
}

// Three levels up from MOD\F4SE\Plugins\Corvane.ini is MOD; a file in overwrite gives the
// overwrite folder in the same way.
std::string ModFolderOf(const DataCopy& copy) { return copy.inGameData ? "" : Parent(copy.path, 3); }

void CheckStrayCopies(bool pluginSeen) {
    const std::string found = FindCaseless(g_data.game, "Data");
    // Without a Data folder the advice still needs a target to name, so the usual spelling stands
    // in. CheckUnder is then skipped for it, as there is nothing to search.
    const std::string data = found.empty() ? g_data.game + "\\Data" : found;
    // What lies in the game's own folder belongs in Data.
    const std::string loose = FindCaseless(g_data.game, "Corvane.dll");
    if (!loose.empty()) AddStray(loose, data, "it and Corvane.ini", data + "\\F4SE\\Plugins");
    const std::string unpacked = FindCaseless(g_data.game, "F4SE\\Plugins\\Corvane.dll");
    if (!unpacked.empty()) AddStray(unpacked, data, "the folder " + Parent(unpacked, 2), data + kMergeNote);
    CheckWrappers(g_data.game, "Data", data);
    if (!found.empty()) CheckUnder(data);
    if (!g_data.mod.empty()) CheckUnder(g_data.mod);
    if (!g_data.mo2) return;
    for (const Mo2Mod& mod : g_data.instance.list) {
        if (mod.enabled && (mod.holdsF4se || !pluginSeen)) CheckUnder(Mo2ModFolder(g_data.instance, mod.name));
    }
}

}  // namespace corvane::check
