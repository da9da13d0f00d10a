/*
 * Finds a path that the settings reader can open, copying the file when its own path is too long.
 * Copies are remembered in one map for the whole process, which later calls search and the exit
 * handler walks to delete them.
 */
#include "check/seen_copy.h"

#include <windows.h>

#include <cstdlib>
#include <map>

#include "common/report.h"
#include "common/wide.h"
#include "stand_in/workspace.h"

namespace corvane::check {

using common::Format;
using common::Wide;
using common::WidePath;

namespace {

// Built on the first call, which comes before std::atexit, so the exit handler runs before the map
// is destroyed.
std::map<std::string, std::string>& Copies() {
    static std::map<std::string, std::string> copies;
    return copies;
}

// The copies, and this process's folder once empty (a worker's workspace
// is removed with its run, copies and all).
void RemoveCopies() {
    for (const auto& copy : Copies()) DeleteFileW(WidePath(copy.second).c_str());
    RemoveDirectoryW(WidePath(stand_in::WorkspaceOf(GetCurrentProcessId())).c_str());
}

}  // namespace

std::string ReadableSettingsPath(const std::string& path) {
    if (Wide(path).size() < MAX_PATH) return path;
    std::map<std::string, std::string>& copies = Copies();
    const auto found = copies.find(path);
    if (found != copies.end()) return found->second;
    const std::string folder = stand_in::WorkspaceOf(GetCurrentProcessId());
    CreateDirectoryW(WidePath(folder).c_str(), nullptr);
    // Entries are never erased, so the size is a fresh number: seen-0.ini, then seen-1.ini.
    const std::string copy = folder + Format("\\seen-%zu.ini", copies.size());
    if (!CopyFileW(WidePath(path).c_str(), WidePath(copy).c_str(), FALSE)) return path;
    if (copies.empty()) std::atexit(RemoveCopies);
    copies[path] = copy;
    return copy;
}

}  // namespace corvane::check
