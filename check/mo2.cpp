#include "check/mo2.h"

#include <windows.h>

#include <unordered_set>

#include "check/installation.h"
#include "check/qt_settings.h"
#include "check/wine_prefix.h"
#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::FolderEntries;
using common::FolderExists;
using common::Narrow;
using common::ReadBounded;
using common::SameName;
using common::SplitLines;
using common::Wide;
using common::WidePath;

namespace {

const char kInstanceFile[] = "ModOrganizer.ini";

std::string Parent(const std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// A name as Windows compares names, for sets of them.
std::wstring Folded(const std::string& name) {
    std::wstring wide = Wide(name);
    if (!wide.empty()) CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
    return wide;
}

// The names at the top of folder, each as it is and in lower case, and
// whether it is a folder, in one listing (a large instance's mods folder
// in one call).
template <typename Each>
void ListTop(const std::string& folder, const Each& each) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileExW(WidePath(folder + "\\*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring lower = name;
        CharLowerBuffW(&lower[0], static_cast<DWORD>(lower.size()));
        each(name, lower, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

struct Ini {
    std::string path, text;
    std::string unread;  // why the file could not be read, "" when it was
    std::string Value(const char* section, const char* key) const {
        std::string value = QtSettingsValue(text, section, key);
        for (char& c : value) c = c == '/' ? '\\' : c;
        return value;
    }
};

// A folder that ModOrganizer.ini may move: mod_directory, say, by default
// %BASE_DIR%\mods, where %BASE_DIR% is base_directory or the instance's
// folder. Inside a Wine prefix its drive letters are the prefix's.
std::string InstanceFolder(const Ini& ini, const std::string& base, const char* key, const char* name) {
    std::string folder = ini.Value("Settings", key);
    if (folder.empty()) folder = std::string("%BASE_DIR%\\") + name;
    const std::string token = "%BASE_DIR%";
    if (folder.size() >= token.size() && SameName(folder.substr(0, token.size()), token)) {
        folder = base + folder.substr(token.size());
    } else {
        folder = InPrefix(folder, PrefixOf(ini.path));
    }
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    return folder;
}

// The instance's folders, as its ModOrganizer.ini places them; false when
// folder holds none.
bool ReadInstanceFolders(const std::string& folder, Mo2Instance* instance, Ini* ini) {
    ini->path = FindCaseless(folder, kInstanceFile);
    if (ini->path.empty()) return false;
    ini->unread = ReadBounded(ini->path, &ini->text);
    instance->folder = folder;
    const std::string prefix = PrefixOf(ini->path);
    std::string base = InPrefix(ini->Value("Settings", "base_directory"), prefix);
    while (base.size() > 3 && base.back() == '\\') base.pop_back();
    if (base.empty()) base = folder;
    instance->mods = InstanceFolder(*ini, base, "mod_directory", "mods");
    instance->overwrite = InstanceFolder(*ini, base, "overwrite_directory", "overwrite");
    instance->profiles = InstanceFolder(*ini, base, "profiles_directory", "profiles");
    instance->gamePath = InPrefix(ini->Value("General", "gamePath"), prefix);
    return true;
}

std::string Profiles(const std::string& folder) {
    std::string names;
    ListTop(folder, [&](const std::wstring& name, const std::wstring&, bool isFolder) {
        if (isFolder) names += (names.empty() ? "" : ", ") + Narrow(name);
    });
    return names;
}

// What to give --profile, once the profiles folder is there.
std::string ProfileAdvice(const Mo2Instance& instance) {
    const std::string profiles = Profiles(instance.profiles);
    if (profiles.empty()) {
        return "the profiles folder " + instance.profiles +
               " holds no profile: start Mod Organizer 2 once, which makes its profile Default";
    }
    return "give --profile one of " + profiles;
}

// modlist.txt (UTF-8): "+Name" enabled, "-Name" disabled, "*Name" unmanaged
// (the game's own files, such as its DLC), "#" a comment; highest priority
// first. A folder in mods that the list leaves out is shown disabled. Each
// mod's top is listed once here.
std::vector<Mo2Mod> ReadModList(std::string text, const std::string& mods) {
    std::vector<Mo2Mod> list;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::unordered_set<std::wstring> listed;
    for (const std::string& line : SplitLines(text)) {
        if (line.size() < 2 || (line[0] != '+' && line[0] != '-')) continue;
        if (listed.insert(Folded(line.substr(1))).second) list.push_back({line.substr(1), line[0] == '+'});
    }
    ListTop(mods, [&](const std::wstring& name, const std::wstring& lower, bool isFolder) {
        if (isFolder && listed.insert(lower).second) list.push_back({Narrow(name), false});
    });
    // One look into each mod, the least a mod can cost: whether it holds F4SE.
    for (Mo2Mod& mod : list) mod.holdsF4se = FolderExists(mods + "\\" + mod.name + "\\F4SE");
    return list;
}

// ModOrganizer.ini of Mod Organizer's global instances: in
// %LOCALAPPDATA%\ModOrganizer, a folder for each, and the same in the Wine
// prefix that inside lies in.
std::vector<std::string> GlobalInstances(const std::string& inside) {
    std::vector<std::string> locals;
    wchar_t local[32768] = {};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", local, 32768);
    if (length > 0 && length < 32768) locals.push_back(Narrow(local));
    const std::string prefix = PrefixOf(inside);
    if (!prefix.empty()) {
        for (const std::string& folder : LocalAppDataOfPrefix(prefix)) locals.push_back(folder);
    }
    std::vector<std::string> instances;
    for (const std::string& folder : locals) {
        const std::string organizer = FindCaseless(folder, "ModOrganizer");
        if (organizer.empty()) continue;
        for (const std::string& name : FolderEntries(organizer)) {
            const std::string instance = organizer + "\\" + name;
            if (!FindCaseless(instance, kInstanceFile).empty()) instances.push_back(instance);
        }
    }
    return instances;
}

// --mo2 given Mod Organizer's own program folder, whose instances are
// global: the instances to give instead.
std::string ProgramFolderAdvice(const std::string& folder) {
    if (FindCaseless(folder, "ModOrganizer.exe").empty()) return "";
    std::string found;
    for (const std::string& instance : GlobalInstances(folder)) found += (found.empty() ? "" : " or ") + instance;
    return "--mo2 " + folder +
           " is Mod Organizer 2's program folder, and its instances are global (no ModOrganizer.ini there): give "
           "--mo2 the instance's folder, " +
           (found.empty() ? std::string("%LOCALAPPDATA%\\ModOrganizer\\Fallout 4") : found);
}

}  // namespace

bool LoadMo2Instance(const std::string& folder, const std::string& profile, Mo2Instance* instance,
                     std::string* error) {
    Ini ini;
    if (!ReadInstanceFolders(folder, instance, &ini)) {
        *error = ProgramFolderAdvice(folder);
        if (!error->empty()) return false;
        // A folder inside the instance, such as mods or profiles\Default.
        std::string above = folder;
        for (int level = 0; level < 2 && above.find('\\') != std::string::npos; ++level) {
            above = Parent(above);
            if (!FindCaseless(above, kInstanceFile).empty()) break;
        }
        const bool inside = !FindCaseless(above, kInstanceFile).empty();
        *error = "--mo2 " + folder + " holds no ModOrganizer.ini: give it the instance's folder" +
                 (inside ? ", " + above : std::string(", the one that holds ModOrganizer.ini, mods and profiles"));
        return false;
    }
    // Read only a regular file of bounded size: a FIFO or /dev/zero never ends.
    if (!ini.unread.empty()) {
        *error = ini.path + " " + ini.unread + ": Mod Organizer 2 keeps its settings in a plain file of that name";
        return false;
    }
    if (!FolderExists(instance->profiles)) {
        *error = "the profiles folder " + instance->profiles + " of the instance " + folder +
                 " does not exist, so no profile can be read: give --mo2 the folder of the instance that Mod "
                 "Organizer 2 runs, whose profiles folder holds a folder for each profile";
        return false;
    }
    instance->profile = profile.empty() ? ini.Value("General", "selected_profile") : profile;
    instance->profileFrom = profile.empty() ? "ModOrganizer.ini's selected_profile" : "--profile";
    if (instance->profile.empty()) {
        *error = ini.path + " names no selected profile: " + ProfileAdvice(*instance);
        return false;
    }
    const std::string list = FindCaseless(instance->profiles, instance->profile + "\\modlist.txt");
    if (list.empty()) {
        *error = "profile " + instance->profile + " (" + instance->profileFrom + ") has no modlist.txt in " +
                 instance->profiles + ": " + ProfileAdvice(*instance);
        return false;
    }
    std::string text;
    const std::string unread = ReadBounded(list, &text);
    if (!unread.empty()) {
        *error = list + " " + unread + ": Mod Organizer 2 keeps the profile's list of mods in a plain file of that name";
        return false;
    }
    instance->list = ReadModList(text, instance->mods);
    return true;
}

std::string InstanceOfMod(const std::string& modFolder) {
    const std::string mods = Parent(modFolder);
    if (mods.empty()) return "";
    std::vector<std::string> candidates = {Parent(mods)};
    for (const std::string& instance : GlobalInstances(modFolder)) candidates.push_back(instance);
    for (const std::string& candidate : candidates) {
        // Its ModOrganizer.ini must place its mods right there; the folders
        // are read before the profile, which may still be wrong.
        Mo2Instance found;
        Ini ini;
        if (!candidate.empty() && ReadInstanceFolders(candidate, &found, &ini) && SamePlace(found.mods, mods)) {
            return candidate;
        }
    }
    return "";
}

std::string UnseenInstanceOfMod(const std::string& modFolder) {
    const std::string base = Parent(Parent(modFolder));
    if (base.empty()) return "";
    const std::string overwrite = FindCaseless(base, "overwrite");
    return !overwrite.empty() && FolderExists(overwrite) ? base : "";
}

std::string Mo2ModFolder(const Mo2Instance& instance, const std::string& name) { return instance.mods + "\\" + name; }

std::vector<Mo2Copy> Mo2Copies(const Mo2Instance& instance, const std::string& relative) {
    std::vector<Mo2Copy> copies;
    const std::string inOverwrite = FindCaseless(instance.overwrite, relative);
    if (!inOverwrite.empty()) copies.push_back({inOverwrite, "overwrite", "", true});
    // Only a mod whose top holds F4SE can hold a file in it.
    const bool inF4se = SameName(relative.substr(0, 5), "F4SE\\");
    for (const bool enabled : {true, false}) {
        for (const Mo2Mod& mod : instance.list) {
            if (mod.enabled != enabled || (inF4se && !mod.holdsF4se)) continue;
            const std::string found = FindCaseless(Mo2ModFolder(instance, mod.name), relative);
            if (!found.empty()) copies.push_back({found, "mod " + mod.name, mod.name, enabled});
        }
    }
    return copies;
}

}  // namespace corvane::check
