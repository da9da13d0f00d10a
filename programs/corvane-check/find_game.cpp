#include "programs/corvane-check/find_game.h"

#include <windows.h>

#include "check/installation.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check_program {

using check::FindCaseless;
using common::BesideThisProgram;
using common::FileExists;
using common::Narrow;
using common::Wide;

namespace {

const char kGameKey[] = "SOFTWARE\\WOW6432Node\\Bethesda Softworks\\Fallout4";
const char kGameValue[] = "Installed Path";
const char kWhere[] = "HKLM\\SOFTWARE\\WOW6432Node\\Bethesda Softworks\\Fallout4";

// The registry's Installed Path; "" when the key or the value is missing.
std::string InstalledPath() {
    wchar_t path[32768] = {};
    DWORD size = sizeof path;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, Wide(kGameKey).c_str(), Wide(kGameValue).c_str(), RRF_RT_REG_SZ, nullptr, path,
                     &size) != ERROR_SUCCESS) {
        return "";
    }
    return Narrow(path);
}

// A folder that holds Fallout4.exe as a file.
bool HoldsGame(const std::string& folder) {
    const std::string exe = FindCaseless(folder, "Fallout4.exe");
    return !exe.empty() && FileExists(exe);
}

// Without its trailing backslashes, as the installer may write it; a root
// such as "C:\\" keeps its own.
std::string WithoutTrailingBackslash(std::string folder) {
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

}  // namespace

FoundGame FindGame() {
    const std::string installed = WithoutTrailingBackslash(InstalledPath());
    std::string registry;  // what the registry gave, if it was no use
    if (!installed.empty() && HoldsGame(installed)) {
        return {installed, "registry",
                std::string("found in the registry (") + kGameValue + " under " + kWhere +
                    ", which the game's installer writes)"};
    }
    if (installed.empty()) {
        registry = std::string("the registry holds no ") + kGameValue + " under " + kWhere;
    } else {
        registry = std::string("the registry's ") + kGameValue + " names " + installed + ", which holds no Fallout4.exe";
    }
    const std::string own = WithoutTrailingBackslash(BesideThisProgram(""));
    if (HoldsGame(own)) return {own, "program-folder", "the folder this program is in (" + registry + ")"};
    return {"", "",
            "no game folder: " + registry + ", and the folder this program is in holds no Fallout4.exe. Give the "
            "game's folder, the one that holds Fallout4.exe: drop it on corvane-check.exe, or run corvane-check "
            "\"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Fallout 4\""};
}

}  // namespace corvane::check_program
