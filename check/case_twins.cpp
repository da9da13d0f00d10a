/*
 * Follows a backslash path part by part without regard to letter case and reports when several
 * folders come into question for the plugins path. CaseVariants widens the set of matching folders
 * one level at a time. CheckCaseTwins uses it to gather full matches and dead ends, then compares
 * where FindCaseless leads for F4SE's spelling and for the plugin's. It adds at most one finding,
 * and its result tells CheckGameSettings whether the usual settings check still has to run.
 */
#include "check/case_twins.h"

#include <windows.h>

#include <cstring>

#include "check/findings.h"
#include "check/installation.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::FileExists;
using common::FolderEntries;
using common::FolderExists;
using common::SameName;

namespace {

// The two paths differ in the case of one letter, and the comparison of plugins with settings
// below rests on that: spelt alike, both lookups would give the same folder.
const char kPluginsFolder[] = "Data\\F4SE\\Plugins";
const char kSettingsFolder[] = "Data\\F4se\\Plugins";

std::string List(const std::vector<std::string>& folders) {
    std::string list;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Gives "A", "A and B" or "A, B and C". The first item is tested before the last, so a
        // list of one gets no " and ".
        list += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + folders[i];
    }
    return list;
}

}  // namespace

std::vector<std::string> CaseVariants(const std::string& folder, const std::string& relative) {
    std::vector<std::string> found = {folder};
    for (std::size_t start = 0; start <= relative.size();) {
        // For "Data\F4SE" the parts are 0 to 4 and 5 to 9; start then becomes 10, past the size of
        // 9, and the loop ends.
        std::size_t end = relative.find('\\', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        std::vector<std::string> next;
        // Each spelling found so far is extended by each matching subfolder. A part without a
        // match leaves the set empty, and it stays empty for the remaining parts.
        for (const std::string& parent : found) {
            for (const std::string& name : FolderEntries(parent)) {
                const std::string path = parent + "\\" + name;
                if (SameName(name, part) && FolderExists(path)) next.push_back(path);
            }
        }
        found = next;
        start = end + 1;
    }
    return found;
}

bool CheckCaseTwins(const std::string& game, std::string* settingsFolder) {
    // Each folder on the way that leads nowhere counts too: Wine does not
    // try the next spelling when the first one lacks the rest of the path.
    std::vector<std::string> twins;
    for (const char* level : {"Data", "Data\\F4SE", kPluginsFolder}) {
        // Cut by length, so each level must be a prefix of kPluginsFolder. For "Data" the rest is
        // "\F4SE\Plugins", and substr(1) below drops its leading backslash; for the whole path it
        // is empty.
        const std::string rest = std::string(kPluginsFolder).substr(std::strlen(level));
        for (const std::string& folder : CaseVariants(game, level)) {
            if (rest.empty() || CaseVariants(folder, rest.substr(1)).empty()) twins.push_back(folder);
        }
    }
    if (twins.size() < 2) return false;
    // As Wine opens them: the same folder, or each its own.
    const std::string plugins = FindCaseless(game, kPluginsFolder);
    const std::string settings = FindCaseless(game, kSettingsFolder);
    const std::string twinsText = List(twins) + " are folders whose names differ only in letter case, which a Linux "
                                                "folder can hold side by side";
    const std::string advice = "move everything into one of them, " + plugins + ", and delete the others";
    if (settings == plugins) {
        AddFinding("case-twins", Severity::kWarning,
                   twinsText + ", and F4SE and Corvane both use " + plugins + ": F4SE loads nothing from the others; " +
                       advice);
        return false;
    }
    // The caller's folder stays as it was when the settings path leads nowhere, so it can still
    // name a place for the missing file.
    if (!settings.empty()) *settingsFolder = settings;
    const std::string opened = settings.empty() ? "no folder" : settings + "\\Corvane.ini";
    if (settings.empty() || !FileExists(opened)) {
        // What is wrong in few words, for the verdict; the folders after it.
        const std::string cause = settings.empty()
                                      ? "the plugin's settings path Data\\F4se\\Plugins\\Corvane.ini leads to no folder"
                                      : "the plugin's settings path opens " + opened + ", which does not exist";
        AddFinding("case-twins", Severity::kError,
                   cause + ": every switch reads as 0 and Corvane will change nothing, while F4SE loads plugins from " +
                       plugins + " (" + twinsText + "); " + advice);
        // True makes CheckGameSettings stop before CheckSettings, so the missing file is not
        // reported a second time.
        return true;
    }
    AddFinding("case-twins", Severity::kWarning,
               "the plugin reads its settings from " + opened + ", not from " + plugins + ", where F4SE loads it from (" +
                   twinsText + "): " + advice);
    return false;
}

}  // namespace corvane::check
