/*
 * Finds files under a folder whatever the case of their names, and reads the version stamped in a
 * file. FindCaseless walks a relative path one component at a time through FindEntry, so each step
 * searches the folder that the step before it found. ReadFileVersion gives the four parts of a
 * version, which VersionText prints and RuntimeOf packs into one number.
 */
#include "installation.h"

#include <windows.h>

#include "report.h"

namespace host {

namespace {

// folder's entry named name, as it is spelt on disk; "" when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return "";
    std::string found;
    do {
        if (lstrcmpiA(entry.cFileName, name.c_str()) == 0) found = folder + "\\" + entry.cFileName;
    } while (found.empty() && FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

}  // namespace

std::string FindCaseless(const std::string& folder, const std::string& relative) {
    std::string path = folder;
    std::size_t start = 0;
    // An empty path means that a component was not found, which ends the walk with "". For
    // Data\F4SE the first pass looks up Data from start 0, the second F4SE from start 5.
    while (!path.empty() && start <= relative.size()) {
        const std::size_t slash = relative.find('\\', start);
        path = FindEntry(path, relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return path;
}

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

FileVersion ReadFileVersion(const std::string& path) {
    FileVersion version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return version;
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The order matters: fixed is set by the second call and points into block, so its signature
    // can be read only after both calls and the length test.
    if (!GetFileVersionInfoA(path.c_str(), 0, size, &block[0]) ||
        !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BD) {
        return version;
    }
    version.read = true;
    version.part[0] = HIWORD(fixed->dwFileVersionMS);
    version.part[1] = LOWORD(fixed->dwFileVersionMS);
    version.part[2] = HIWORD(fixed->dwFileVersionLS);
    version.part[3] = LOWORD(fixed->dwFileVersionLS);
    return version;
}

std::string VersionText(const FileVersion& version) {
    return Format("%u.%u.%u.%u", version.part[0], version.part[1], version.part[2], version.part[3]);
}

std::uint32_t RuntimeOf(const FileVersion& version) {
    return (version.part[0] << 24) | (version.part[1] << 16) | (version.part[2] << 4) | (version.part[3] & 0xF);
}

}  // namespace host
