/*
 * Tells a wrong folder from a right one by what stands on disk around it, and answers with a full
 * line naming the folder to give, or with an empty string. The game's folder is known by the
 * Fallout4.exe in it, looked for in the path itself, then above it, then one level below. The
 * mod's folder is first compared with the game's own, then judged by the F4SE entry in it or by
 * its last names. An empty answer means only that no known mix-up was found.
 */
#include "check/given_folders.h"

#include <windows.h>

#include "check/installation.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::FileExists;
using common::FolderEntries;
using common::SameName;

namespace {

// Empty when the parent would be a bare drive: in C:\Games the last backslash is at 2, so the
// climb ends there.
std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos || slash < 3 ? "" : path.substr(0, slash);
}

// Without a backslash, npos + 1 wraps to 0 and the whole path is the name.
std::string Name(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

bool Named(const std::string& path, const char* name) { return SameName(Name(path), name); }

bool HoldsGame(const std::string& folder) {
    const std::string exe = FindCaseless(folder, "Fallout4.exe");
    return !exe.empty() && FileExists(exe);
}

std::string GiveInstead(const std::string& path, const std::string& what, const std::string& instead) {
    return path + " is " + what + ": give the game's folder, " + instead + ", the one that holds Fallout4.exe";
}

}  // namespace

std::string GameFolderProblem(const std::string& path) {
    if (FileExists(path)) {
        if (Named(path, "Fallout4.exe")) return GiveInstead(path, "the game's program", Parent(path));
        return "game folder " + path + " is a file, not a folder";
    }
    if (HoldsGame(path)) return "";
    // Data, or a folder in it such as Data\F4SE\Plugins.
    std::string above = Parent(path);
    // Three levels reach the game from its deepest usual folder: from Data\F4SE\Plugins, level 1
    // is F4SE's folder, 2 is Data and 3 is the game's.
    for (int level = 1; level <= 3 && !above.empty(); ++level, above = Parent(above)) {
        if (HoldsGame(above)) {
            return GiveInstead(path, level == 1 && Named(path, "Data") ? "the game's Data folder" : "a folder in the game",
                               above);
        }
    }
    // Steam's steamapps\common, say.
    for (const std::string& name : FolderEntries(path)) {
        if (HoldsGame(path + "\\" + name)) return GiveInstead(path, "the folder above the game's", path + "\\" + name);
    }
    // No game near the path is no finding here, so the caller can't take the empty string as proof
    // of one.
    return "";
}

std::string ModFolderProblem(const std::string& mod, const std::string& game) {
    const std::string data = FindCaseless(game, "Data");
    // The names are compared as text, so both paths must be full and spelt alike but for letter
    // case.
    const char* what = SameName(mod, game)                        ? "folder"
                       : !data.empty() && SameName(mod, data) ? "Data folder"
                                                                                     : nullptr;
    if (what != nullptr) {
        return "--mod " + mod + " is the game's own " + what +
               ": leave --mod out to check the game's Data, or give it the mod manager's folder for Corvane, the one "
               "that holds F4SE\\Plugins\\Corvane.dll";
    }
    // This goes before the tests by name, so a mod whose own folder is called F4SE or Plugins
    // passes if it holds an F4SE entry.
    if (!FindCaseless(mod, "F4SE").empty()) return "";
    // The mod's F4SE\Plugins, or its F4SE: the mod's own folder stands for Data.
    const std::string instead = Named(mod, "F4SE")                                          ? Parent(mod)
                                : Named(mod, "Plugins") && Named(Parent(mod), "F4SE") ? Parent(Parent(mod))
                                                                                          : "";
    // Also empty for D:\F4SE, whose parent is a bare drive.
    if (instead.empty()) return "";
    return "--mod " + mod + " is a folder inside the mod: give --mod the mod's own folder, " + instead +
           ", the one that holds F4SE\\Plugins\\Corvane.dll (it stands for the game's Data)";
}

}  // namespace corvane::check
