/*
 * Translates between paths inside a Wine prefix and paths that this process can open. PrefixOf
 * finds the prefix from a path within it; InPrefix and LocalAppDataOfPrefix then build paths below
 * it. Each step is tested with FolderExists, so the results depend on the folders present at the
 * time of the call.
 */
#include "check/wine_prefix.h"

#include <windows.h>

#include "common/files.h"
#include "common/wide.h"

namespace corvane::check {

using common::FolderEntries;
using common::FolderExists;
using common::SameName;

std::string PrefixOf(const std::string& path) {
    // The last "\drive_c" in the path whose parent has dosdevices too.
    for (std::size_t end = path.size(); end != std::string::npos && end > 0;) {
        // The search goes from right to left. In "Z:\p\drive_c\Games" the first name is "Games",
        // the next "drive_c" with the prefix "Z:\p", which is returned if "Z:\p\dosdevices" is
        // there.
        const std::size_t at = path.rfind('\\', end - 1);
        if (at == std::string::npos) break;
        const std::size_t next = path.find('\\', at + 1);
        const std::string name = path.substr(at + 1, (next == std::string::npos ? path.size() : next) - at - 1);
        const std::string prefix = path.substr(0, at);
        if (SameName(name, "drive_c") && FolderExists(prefix + "\\dosdevices")) return prefix;
        end = at;
    }
    return "";
}

std::string InPrefix(const std::string& windowsPath, const std::string& prefix) {
    // Setting bit 0x20 turns an ASCII capital into its small letter; the range test below turns
    // away whatever is no letter.
    const char letter = windowsPath.empty() ? '\0' : static_cast<char>(windowsPath[0] | 0x20);
    if (prefix.empty() || windowsPath.size() < 2 || windowsPath[1] != ':' || letter < 'a' || letter > 'z') {
        return windowsPath;
    }
    std::string rest = windowsPath.substr(2);
    // "D:Mods" is taken from the drive's root, as "\Mods"; a bare "D:" leaves rest empty and gives
    // the drive's folder itself.
    if (!rest.empty() && rest[0] != '\\') rest = "\\" + rest;
    const std::string drive = letter == 'c' ? prefix + "\\drive_c" : prefix + "\\dosdevices\\" + letter + ":";
    return FolderExists(drive) ? drive + rest : windowsPath;
}

std::vector<std::string> LocalAppDataOfPrefix(const std::string& prefix) {
    std::vector<std::string> folders;
    const std::string users = prefix + "\\drive_c\\users";
    for (const std::string& user : FolderEntries(users)) {
        const std::string local = users + "\\" + user + "\\AppData\\Local";
        if (FolderExists(local)) folders.push_back(local);
    }
    return folders;
}

}  // namespace corvane::check
