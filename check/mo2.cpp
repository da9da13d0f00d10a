#include "check/mo2.h"

#include <windows.h>

#include <algorithm>

#include "check/installation.h"
#include "check/profile.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::FolderEntries;
using common::FolderExists;
using common::ReadBounded;
using common::SameName;
using common::SplitLines;

namespace {

const char kInstanceFile[] = "ModOrganizer.ini";

// A value of ModOrganizer.ini as Qt writes it: "@ByteArray(...)" around
// some, backslashes doubled, forward slashes in paths.
std::string InstanceValue(const std::string& ini, const char* section, const char* key) {
    std::string text = ProfileString(section, key, "", ini);
    if (text.compare(0, 11, "@ByteArray(") == 0 && text.back() == ')') text = text.substr(11, text.size() - 12);
    for (std::size_t at = 0; (at = text.find("\\\\", at)) != std::string::npos; ++at) text.erase(at, 1);
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// A folder that ModOrganizer.ini may move: mod_directory, say, by default
// %BASE_DIR%\mods, where %BASE_DIR% is base_directory or the instance's folder.
std::string InstanceFolder(const std::string& ini, const std::string& base, const char* key, const char* name) {
    std::string folder = InstanceValue(ini, "Settings", key);
    if (folder.empty()) folder = std::string("%BASE_DIR%\\") + name;
    const std::string token = "%BASE_DIR%";
    if (folder.compare(0, token.size(), token) == 0) folder = base + folder.substr(token.size());
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

bool Listed(const std::vector<Mo2Mod>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const Mo2Mod& mod) { return SameName(mod.name, name); });
}

std::string Profiles(const std::string& folder) {
    std::string names;
    for (const std::string& name : FolderEntries(folder)) {
        if (FolderExists(folder + "\\" + name)) names += (names.empty() ? "" : ", ") + name;
    }
    return names.empty() ? "none" : names;
}

// modlist.txt: "+Name" enabled, "-Name" disabled, "*Name" unmanaged (the
// game's own files, such as its DLC), "#" a comment; highest priority first.
// A folder in mods that the list leaves out is shown disabled.
std::vector<Mo2Mod> ReadModList(std::string text, const std::string& mods) {
    std::vector<Mo2Mod> list;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    for (const std::string& line : SplitLines(text)) {
        if (line.size() < 2 || (line[0] != '+' && line[0] != '-')) continue;
        list.push_back({line.substr(1), line[0] == '+'});
    }
    for (const std::string& name : FolderEntries(mods)) {
        if (FolderExists(mods + "\\" + name) && !Listed(list, name)) list.push_back({name, false});
    }
    return list;
}

}  // namespace

bool LoadMo2Instance(const std::string& folder, const std::string& profile, Mo2Instance* instance,
                     std::string* error) {
    const std::string ini = FindCaseless(folder, kInstanceFile);
    if (ini.empty()) {
        // A folder inside the instance, such as mods or profiles\Default.
        std::string instance = folder;
        for (int level = 0; level < 2 && instance.find('\\') != std::string::npos; ++level) {
            instance = instance.substr(0, instance.find_last_of('\\'));
            if (!FindCaseless(instance, kInstanceFile).empty()) break;
        }
        const bool inside = !FindCaseless(instance, kInstanceFile).empty();
        *error = "--mo2 " + folder + " holds no ModOrganizer.ini: give it the instance's folder" +
                 (inside ? ", " + instance : std::string(", the one that holds ModOrganizer.ini, mods and profiles"));
        return false;
    }
    // Read only a regular file of bounded size: a FIFO or /dev/zero never ends.
    std::string text;
    std::string unread = ReadBounded(ini, &text);
    if (!unread.empty()) {
        *error = ini + " " + unread + ": Mod Organizer 2 keeps its settings in a plain file of that name";
        return false;
    }
    instance->folder = folder;
    std::string base = InstanceValue(ini, "Settings", "base_directory");
    if (base.empty()) base = folder;
    instance->mods = InstanceFolder(ini, base, "mod_directory", "mods");
    instance->overwrite = InstanceFolder(ini, base, "overwrite_directory", "overwrite");
    instance->profiles = InstanceFolder(ini, base, "profiles_directory", "profiles");
    instance->gamePath = InstanceValue(ini, "General", "gamePath");
    instance->profile = profile.empty() ? InstanceValue(ini, "General", "selected_profile") : profile;
    instance->profileFrom = profile.empty() ? "ModOrganizer.ini's selected_profile" : "--profile";
    if (instance->profile.empty()) {
        *error = ini + " names no selected profile: give --profile, one of " + Profiles(instance->profiles);
        return false;
    }
    const std::string list = FindCaseless(instance->profiles, instance->profile + "\\modlist.txt");
    if (list.empty()) {
        *error = "profile " + instance->profile + " (" + instance->profileFrom + ") has no modlist.txt in " +
                 instance->profiles + ": give --profile one of " + Profiles(instance->profiles);
        return false;
    }
    unread = ReadBounded(list, &text);
    if (!unread.empty()) {
        *error = list + " " + unread + ": Mod Organizer 2 keeps the profile's list of mods in a plain file of that name";
        return false;
    }
    instance->list = ReadModList(text, instance->mods);
    return true;
}

std::string InstanceOfMod(const std::string& modFolder) {
    const std::size_t slash = modFolder.find_last_of('\\');
    if (slash == std::string::npos) return "";
    const std::string mods = modFolder.substr(0, slash);
    const std::size_t parentSlash = mods.find_last_of('\\');
    if (parentSlash == std::string::npos) return "";
    const std::string instance = mods.substr(0, parentSlash);
    if (FindCaseless(instance, kInstanceFile).empty()) return "";
    // Its ModOrganizer.ini must place its mods right there; the folders are
    // read before the profile, which may still be wrong.
    Mo2Instance found;
    std::string ignored;
    LoadMo2Instance(instance, "", &found, &ignored);
    return SameName(found.mods, mods) ? instance : "";
}

std::string Mo2ModFolder(const Mo2Instance& instance, const std::string& name) { return instance.mods + "\\" + name; }

std::vector<Mo2Copy> Mo2Copies(const Mo2Instance& instance, const std::string& relative) {
    std::vector<Mo2Copy> copies;
    const std::string inOverwrite = FindCaseless(instance.overwrite, relative);
    if (!inOverwrite.empty()) copies.push_back({inOverwrite, "overwrite", "", true});
    for (const bool enabled : {true, false}) {
        for (const Mo2Mod& mod : instance.list) {
            if (mod.enabled != enabled) continue;
            const std::string found = FindCaseless(Mo2ModFolder(instance, mod.name), relative);
            if (!found.empty()) copies.push_back({found, "mod " + mod.name, mod.name, enabled});
        }
    }
    return copies;
}

}  // namespace corvane::check
