#include "check/installation.h"

#include <windows.h>

#include "common/files.h"
#include "common/report.h"
#include "common/wide.h"

namespace corvane::check {

using common::FileExists;
using common::FolderEntries;
using common::Format;
using common::Narrow;
using common::SameName;
using common::WidePath;

namespace {

std::string OpenedPath(const std::string& path);

// A file that is there but refuses even the open of OpenedPath (no
// permission at all, or held without sharing): its folder as opened, and its
// name as the folder lists it. The checks that read it say why they cannot.
std::string ListedPath(const std::string& path) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(path.c_str(), &entry);
    // A folder on the way that cannot be listed: nothing is known there.
    if (search == INVALID_HANDLE_VALUE) return "";
    FindClose(search);
    const std::string folder = path.substr(0, path.find_last_of('\\'));
    const std::string opened = OpenedPath(folder);
    return (opened.empty() ? folder : opened) + "\\" + entry.cFileName;
}

// The path that Windows opens for path, as it is spelt on disk, with links
// followed; "" when nothing is there.
std::string OpenedPath(const std::string& path) {
    HANDLE file = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? ListedPath(path) : "";
    }
    std::wstring opened(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(file, &opened[0], static_cast<DWORD>(opened.size()), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length == 0 || length >= opened.size()) return path;
    opened.resize(length);
    const std::string name = Narrow(opened);
    if (name.compare(0, 8, "\\\\?\\UNC\\") == 0) return "\\" + name.substr(7);
    return name.compare(0, 4, "\\\\?\\") == 0 ? name.substr(4) : name;
}

}  // namespace

// Windows' own lookup, the one that the plugin's settings read and F4SE's
// search go through, picks the entry: under Wine, one spelt exactly so,
// else the first of any letter case that the folder lists, so of two
// folders Data/F4SE and Data/f4se side by side on Linux the one named here
// is the one they open. The folder keeps its spelling (and its links), and
// so does a link on the way (Corvane.dll linked to /dev/zero, a file of
// Data linked into a mod manager's staging folder): the path is the one in
// folder, named as the folder lists it.
std::string FindCaseless(const std::string& folder, const std::string& relative) {
    const std::string found = OpenedPath(folder + "\\" + relative);
    const std::string base = OpenedPath(folder);
    if (found.empty() || base.empty()) return found;
    if (found.size() > base.size() && found[base.size()] == '\\' && SameName(found.substr(0, base.size()), base)) {
        return folder + found.substr(base.size());
    }
    // It leads out of folder: the entry itself, under its parent as found.
    const std::size_t slash = relative.find_last_of('\\');
    const std::string parent = slash == std::string::npos ? folder : FindCaseless(folder, relative.substr(0, slash));
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(WidePath(folder + "\\" + relative).c_str(), &entry);
    if (parent.empty() || search == INVALID_HANDLE_VALUE) return found;
    FindClose(search);
    return parent + "\\" + Narrow(entry.cFileName);
}

bool SamePlace(const std::string& a, const std::string& b) {
    const std::string openedA = OpenedPath(a), openedB = OpenedPath(b);
    return !openedA.empty() && SameName(openedA, openedB);
}

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : FolderEntries(folder)) {
        if (FileExists(folder + "\\" + name)) names.push_back(name);
    }
    return names;
}

FileVersion ReadFileVersion(const std::string& path) {
    FileVersion version;
    DWORD ignored = 0;
    const std::wstring wide = WidePath(path);
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0) return version;
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, &block[0]) ||
        !VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed ||
        fixed->dwSignature != 0xFEEF04BD) {
        return version;
    }
    // A file version of 0.0.0.0 states none; the product version may.
    version.fromProduct = fixed->dwFileVersionMS == 0 && fixed->dwFileVersionLS == 0;
    const DWORD high = version.fromProduct ? fixed->dwProductVersionMS : fixed->dwFileVersionMS;
    const DWORD low = version.fromProduct ? fixed->dwProductVersionLS : fixed->dwFileVersionLS;
    version.read = high != 0 || low != 0;
    version.part[0] = HIWORD(high);
    version.part[1] = LOWORD(high);
    version.part[2] = HIWORD(low);
    version.part[3] = LOWORD(low);
    return version;
}

std::string VersionText(const FileVersion& version) {
    return Format("%u.%u.%u.%u", version.part[0], version.part[1], version.part[2], version.part[3]);
}

std::uint32_t RuntimeOf(const FileVersion& version) {
    return (version.part[0] << 24) | (version.part[1] << 16) | (version.part[2] << 4) | (version.part[3] & 0xF);
}

}  // namespace corvane::check
