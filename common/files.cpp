/*
 * Wraps the Windows file calls for UTF-8 paths and puts their failures into words. Paths pass
 * through WidePath on their way to the system, and names come back through Narrow. The functions
 * that explain a failure return an empty string when there is nothing to explain, so empty means
 * success there, while the listing and plain reading functions give an empty result on failure.
 * The helpers for command-line folders build on one another: GivenFolder drops a stray quote, and
 * GivenFolderPath and FolderUnusable start from its result.
 */
#include "common/files.h"

#include <windows.h>

#include <cstdio>

#include "common/wide.h"

namespace corvane::common {

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WhyUnreadable(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    // The error is taken at once, before another call can overwrite it. It means something only if
    // the attributes could not be had.
    DWORD error = GetLastError();
    if (attributes == INVALID_FILE_ATTRIBUTES && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
        return "does not exist";
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return "is a folder";
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // Attributes can be had even for a file that is locked or that the account may not read,
        // so only opening it for reading tells.
        HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return "";
        }
        error = GetLastError();
    }
    return UnreadableBecause(error);
}

std::string UnreadableBecause(unsigned long error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        return "cannot be read: another program holds it open";
    }
    if (error == ERROR_ACCESS_DENIED) return "cannot be read: your account has no permission to read it";
    // The fixed text takes 31 characters, a 32-bit number at most 10 and the terminator 1, so 42
    // of the 48 bytes are used at most.
    char reason[48];
    std::snprintf(reason, sizeof reason, "cannot be read (Windows error %lu)", error);
    return reason;
}

std::string ReadFile(const std::string& path) {
    std::string content;
    // Binary mode keeps CR LF pairs and a Ctrl-Z byte as they are in the file.
    std::FILE* file = _wfopen(WidePath(path).c_str(), L"rb");
    if (file == nullptr) return content;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) content.append(chunk, got);
    std::fclose(file);
    return content;
}

std::string ReadBounded(const std::string& path, std::string* content) {
    content->clear();
    // Opening a folder this way fails with access denied, which would be reported as a missing
    // permission, so folders are sorted out first.
    if (FolderExists(path)) return "is a folder, not a file";
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "does not exist" : UnreadableBecause(error);
    }
    // Wine opens a FIFO as a pipe and a device such as /dev/zero as a
    // character device, each of size 0 however much it gives.
    const DWORD type = GetFileType(file);
    // The size stays 0 for a pipe or a device, where GetFileSizeEx is not asked.
    LARGE_INTEGER size = {};
    std::string why;
    if (type == FILE_TYPE_PIPE) {
        why = "is a pipe (FIFO), not a file";
    } else if (type != FILE_TYPE_DISK) {
        why = "is a device, not a file";
    } else if (!GetFileSizeEx(file, &size)) {
        why = UnreadableBecause(GetLastError());
    } else if (static_cast<unsigned long long>(size.QuadPart) > kReadLimit) {
        char text[64];
        std::snprintf(text, sizeof text, "is larger than %s (%lld bytes)", kReadLimitText,
                      static_cast<long long>(size.QuadPart));
        why = text;
    }
    char chunk[1 << 16];
    DWORD got = 0;
    // A reason set above keeps the loop from starting, so a pipe or a device is never read. The
    // leading :: picks the Windows function; the bare name would find the one of this namespace.
    while (why.empty() && ::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        content->append(chunk, got);
        // A file that grows while it is read is cut off all the same.
        if (content->size() > kReadLimit) why = std::string("is larger than ") + kReadLimitText;
    }
    CloseHandle(file);
    // The caller gets no part of a file that was refused, not even what was read before it outgrew
    // the limit.
    if (!why.empty()) content->clear();
    return why;
}

std::string FolderUnlisted(const std::string& folder) {
    if (!FolderExists(folder)) return "";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(WidePath(folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return "";
    }
    const DWORD error = GetLastError();
    // The root of an empty drive has no "." entry, so the search finds nothing there although the
    // folder can be listed.
    return error == ERROR_FILE_NOT_FOUND ? "" : UnreadableBecause(error);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(WidePath(folder + "\\*").c_str(), &entry);
    // A folder that is missing or closed to the account looks empty here; FolderUnlisted tells the
    // difference.
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Narrow(entry.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

// Contents go before the folder, as RemoveDirectoryW takes only an empty one. Failures are not
// reported: a file that cannot be deleted stays, together with the folders above it.
void RemoveTree(const std::string& folder) {
    for (const std::string& name : FolderEntries(folder)) {
        const std::string path = folder + "\\" + name;
        if (FolderExists(path)) {
            RemoveTree(path);
        } else {
            DeleteFileW(WidePath(path).c_str());
        }
    }
    RemoveDirectoryW(WidePath(folder).c_str());
}

std::string FullPath(const std::string& path) {
    const std::wstring wide = Wide(path);
    // The first call returns the length needed with the terminator, the second the length written
    // without it, so resize cuts the terminator off.
    std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr));
    return Narrow(full);
}

namespace {

std::string ThisProgram() {
    // 32768 characters hold the longest path that Windows allows.
    wchar_t self[32768] = {};
    GetModuleFileNameW(nullptr, self, 32768);
    return Narrow(self);
}

}  // namespace

std::string GivenFolder(const std::string& value) {
    if (value.size() < 2 || value.back() != '"') return value;
    const std::string folder = value.substr(0, value.size() - 1);
    // When no folder has the shortened name, the value stays as typed, quote and all, so a message
    // can show what was given.
    return FolderExists(folder) ? folder : value;
}

std::string GivenFolderPath(const std::string& value) {
    std::string path = FullPath(GivenFolder(value));
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

std::string FolderUnusable(const std::string& value) {
    const std::string folder = GivenFolder(value);
    if (FolderExists(folder)) return "";
    // Windows drops a dot or blank at the end of a name; only a path that
    // bypasses that (\\?\) reaches such a folder, as no game does.
    std::string name = folder;
    while (name.size() > 1 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
    const char last = name.empty() ? '\0' : name.back();
    // FullPath drops the last dot or blank, so it is put back for the test: "C:\Mods\Foo." becomes
    // "C:\Mods\Foo" and is looked up as "\\?\C:\Mods\Foo.".
    const std::string full = FullPath(name);
    // A name of dots and blanks alone, such as "..", is not one that ends in a dot by mistake.
    if ((last == '.' || last == ' ') && name.find_first_not_of(". ") != std::string::npos && full.size() > 2 &&
        full[1] == ':' && FolderExists("\\\\?\\" + full + last)) {
        return std::string("ends in a ") + (last == '.' ? "dot" : "blank") +
               ", which Windows drops from a folder's name, so neither the game nor this check can open it: "
               "rename the folder without it";
    }
    return "does not exist";
}

std::string BesideThisProgram(const std::string& name) {
    const std::string path = ThisProgram();
    // Without a backslash, npos + 1 is 0 and name stands alone.
    return path.substr(0, path.find_last_of('\\') + 1) + name;
}

std::string ProgramName() {
    std::string name = ThisProgram();
    name.erase(0, name.find_last_of('\\') + 1);
    const std::size_t extension = name.find_last_of('.');
    return extension == std::string::npos ? name : name.substr(0, extension);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // CR LF counts as one end: "a\r\nb" gives "a" and "b", while "a\n\nb" gives an empty line
        // between them. A line end at the very end of text adds no empty line after it. If the
        // last line has no end, start passes the size and the loop stops.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

}  // namespace corvane::common
