/*
 * Looks for signs that a mod folder belongs to Vortex, and compares the plugin files staged there
 * with the copies under the game's Data. VortexEvidence tries one sign after another and returns
 * the first that holds as text for the player; CheckVortexDeployment hands what it finds to
 * AddFinding. Both treat an empty result of FindCaseless as not found. Both also rest on the list
 * parsed from the deployment file, which is read anew for each question, so nothing is kept
 * between calls.
 */
#include "check/vortex.h"

#include <windows.h>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "check/findings.h"
#include "check/installation.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::FolderEntries;
using common::FolderExists;
using common::ReadBounded;
using common::SameName;
using common::WidePath;

namespace {

const char kMarker[] = "__vortex_staging_folder";
const char kDeployment[] = "vortex.deployment.json";
const char* const kPluginFiles[] = {"Corvane.dll", "Corvane.ini"};

// Both expect a path without a trailing backslash: "C:\Mods\Foo" splits into "C:\Mods" and "Foo",
// but "C:\Mods\Foo\" would give an empty Name. A path with no backslash at all comes back whole
// from either.
std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }
std::string Name(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

std::string DataOf(const std::string& game) {
    // The plain spelling stands in when no such folder is found, so callers still have a path to
    // look in or to show.
    const std::string data = FindCaseless(game, "Data");
    return data.empty() ? game + "\\Data" : data;
}

// One file under two names: a hard link (or a symbolic link followed).
bool SameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION infoA{}, infoB{};
    const auto read = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
        // Access 0 is enough to ask for a file's identity without reading it. A folder does not
        // open with these flags, so it never counts as the same file.
        HANDLE file = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool got = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, info);
        CloseHandle(file);
        return got;
    };
    // A file index is unique only within its volume, so the serial number has to match as well. If
    // either file cannot be opened, the answer is false.
    return read(a, &infoA) && read(b, &infoB) && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

// What vortex.deployment.json in Data lists as deployed: each file's
// relPath and the mod it came from, its source; none without the file.
std::vector<std::pair<std::string, std::string>> DeployedFiles(const std::string& game) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::string path = FindCaseless(DataOf(game), kDeployment);
    std::string text;
    // ReadBounded returns the reason for a failure, so text here means that the list was not read.
    if (path.empty() || !ReadBounded(path, &text).empty()) return files;
    // With exceptions turned off, malformed text gives a discarded value, which is no object, so a
    // broken list counts as an empty one.
    const nlohmann::json deployment = nlohmann::json::parse(text, nullptr, false);
    if (!deployment.is_object() || !deployment.contains("files") || !deployment["files"].is_array()) return files;
    for (const nlohmann::json& file : deployment["files"]) {
        // A const json must hold the key that operator[] asks for, hence contains before each
        // access. A malformed entry is skipped and the rest still count.
        if (!file.is_object() || !file.contains("source") || !file["source"].is_string() || !file.contains("relPath") ||
            !file["relPath"].is_string()) {
            continue;
        }
        std::string relative = file["relPath"].get<std::string>();
        // With backslashes, "F4SE/Plugins/Corvane.dll" matches the relative paths that the checks
        // ask for.
        for (char& c : relative) c = c == '/' ? '\\' : c;
        files.emplace_back(relative, file["source"].get<std::string>());
    }
    return files;
}

bool DeploymentNames(const std::string& game, const std::string& modName) {
    for (const auto& [relative, source] : DeployedFiles(game)) {
        if (SameName(source, modName)) return true;
    }
    return false;
}

// The mod that Vortex deployed relative from, when its list says; another
// mod's copy lost the conflict.
std::string DeployedSource(const std::string& game, const std::string& relative) {
    for (const auto& [path, source] : DeployedFiles(game)) {
        if (SameName(path, relative)) return source;
    }
    // Empty means that the list does not say; CheckVortexDeployment then compares the files
    // anyway.
    return "";
}

// The staging mods to compare: mod itself, or each mod in the staging
// folder given.
std::vector<std::string> StagingMods(const std::string& mod) {
    if (FindCaseless(mod, kMarker).empty()) return {mod};
    std::vector<std::string> mods;
    for (const std::string& name : FolderEntries(mod)) {
        // Plain files in the staging folder, such as the marker itself, are no mods.
        if (FolderExists(mod + "\\" + name)) mods.push_back(mod + "\\" + name);
    }
    return mods;
}

}  // namespace

std::string VortexEvidence(const std::string& mod, const std::string& game) {
    // The marker tests come first because they need only the mod's own path; the later ones depend
    // on what the game folder holds.
    if (!FindCaseless(mod, kMarker).empty()) return "its " + std::string(kMarker) + " file";
    if (!FindCaseless(Parent(mod), kMarker).empty()) return Parent(mod) + "\\" + kMarker;
    if (DeploymentNames(game, Name(mod))) return DataOf(game) + "\\" + kDeployment;
    for (const char* name : kPluginFiles) {
        const std::string staged = FindCaseless(mod, "F4SE\\Plugins\\" + std::string(name));
        const std::string deployed = FindCaseless(game, "Data\\F4SE\\Plugins\\" + std::string(name));
        if (!staged.empty() && !deployed.empty() && SameFile(staged, deployed)) {
            return deployed + ", a link to the mod's own file";
        }
    }
    return "";
}

void CheckVortexDeployment(const std::string& mod, const std::string& game) {
    for (const std::string& staging : StagingMods(mod)) {
        for (const char* name : kPluginFiles) {
            const std::string staged = FindCaseless(staging, "F4SE\\Plugins\\" + std::string(name));
            if (staged.empty() || FolderExists(staged)) continue;
            const std::string source = DeployedSource(game, "F4SE\\Plugins\\" + std::string(name));
            // When the list names another mod as the source, this mod's copy is expected to
            // differ, so it is no finding.
            if (!source.empty() && !SameName(source, Name(staging))) continue;
            const std::string deployed = FindCaseless(game, "Data\\F4SE\\Plugins\\" + std::string(name));
            std::string stagedBytes, deployedBytes;
            // The identity test settles links without reading them; the byte comparison is for
            // deployment by copying. A file that cannot be read on either side is reported as
            // differing.
            if (!deployed.empty() && (SameFile(staged, deployed) ||
                                      (ReadBounded(staged, &stagedBytes).empty() &&
                                       ReadBounded(deployed, &deployedBytes).empty() && stagedBytes == deployedBytes))) {
                continue;
            }
            const std::string state = deployed.empty() ? "is not deployed: the game's Data\\F4SE\\Plugins holds no " +
                                                             std::string(name)
                                                       : "differs from the deployed " + deployed;
            AddFinding("vortex-not-deployed", Severity::kWarning,
                       staged + " in Vortex's staging folder " + state + ", and the game reads only what Vortex "
                       "deployed into Data: deploy your mods in Vortex (Deploy Mods), then check again");
        }
    }
}

}  // namespace corvane::check
