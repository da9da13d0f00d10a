#include "stand_in/workspace.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "common/files.h"
#include "common/report.h"
#include "common/wide.h"

namespace corvane::stand_in {

using common::Format;
using common::FullPath;
using common::Narrow;
using common::ProgramName;
using common::ReadFile;
using common::RemoveTree;
using common::Wide;
using common::WidePath;

namespace {

const char kSettingsRelativePath[] = "Data\\F4se\\Plugins\\Corvane.ini";

struct Workspace {
    std::string temp, root, game, plugin, documents, settings, capture;
    std::FILE* report = nullptr;  // the host's own standard output
};
Workspace g_work;

std::string TempFolder() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    return Narrow(temp);
}

// Whether the process processId still runs and is older than the folder
// made at made. Wine hands a freed process id out again at once, and opens
// a process that has ended while something still holds it.
bool StillRuns(unsigned long processId, const FILETIME& made) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // another user's: leave it
    FILETIME started, ended, kernel, user;
    DWORD exitCode = 0;
    const bool runs = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE &&
                      GetProcessTimes(process, &started, &ended, &kernel, &user) && CompareFileTime(&started, &made) <= 0;
    CloseHandle(process);
    return runs;
}

}  // namespace

std::string WorkspaceOf(unsigned long processId) { return Format("%s%s-%lu", TempFolder().c_str(), ProgramName().c_str(), processId); }

void RemoveLeftWorkspaces() {
    const std::string pattern = ProgramName() + "-*";
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(WidePath(TempFolder() + pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = Narrow(entry.cFileName);
        unsigned long processId = 0;
        char rest = 0;
        const bool named = name.size() >= pattern.size() - 1 &&
                           std::sscanf(name.c_str() + pattern.size() - 1, "%lu%c", &processId, &rest) == 1 &&
                           TempFolder() + name == WorkspaceOf(processId);
        if (named && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !StillRuns(processId, entry.ftCreationTime)) {
            RemoveTree(WorkspaceOf(processId));
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

void CreateWorkspace() {
    g_work.temp = TempFolder();
    g_work.root = WorkspaceOf(GetCurrentProcessId());
    g_work.game = g_work.root + "\\game";
    g_work.plugin = g_work.root + "\\plugin";
    g_work.documents = g_work.root + "\\documents";
    g_work.settings = g_work.game + "\\" + kSettingsRelativePath;
    g_work.capture = g_work.root + "\\stdout.txt";
    for (const std::string& folder : {g_work.root, g_work.game, g_work.game + "\\Data", g_work.game + "\\Data\\F4se",
                                      g_work.game + "\\Data\\F4se\\Plugins", g_work.plugin,
                                      g_work.documents}) {
        CreateDirectoryW(WidePath(folder).c_str(), nullptr);
    }
}

std::string InstallPlugin(const std::string& dll) {
    const std::string installed = g_work.plugin + "\\" + dll.substr(dll.find_last_of("\\/") + 1);
    return CopyFileW(WidePath(dll).c_str(), WidePath(installed).c_str(), FALSE) ? installed : "";
}

bool InstallSettings(const RunOrder& order) {
    if (!order.ini.empty()) return ReplaceSettings(order.ini);
    if (order.sets.empty()) return true;
    std::string text = "[Settings]\r\n";
    for (const std::string& line : order.sets) text += line + "\r\n";
    std::FILE* file = _wfopen(WidePath(g_work.settings).c_str(), L"wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

bool ReplaceSettings(const std::string& source) {
    return CopyFileW(WidePath(source).c_str(), WidePath(g_work.settings).c_str(), FALSE) != 0;
}

std::string WorkspaceDocuments() { return g_work.documents; }

std::string SettingsFile() { return g_work.settings; }

void RemoveSettings() { DeleteFileW(WidePath(g_work.settings).c_str()); }

// The plugin's copy of each log line goes to standard output; collect it
// apart from the report.
std::FILE* CaptureStandardOutput() {
    std::fflush(stdout);
    g_work.report = _fdopen(_dup(_fileno(stdout)), "wb");
    const int capture = _wopen(WidePath(g_work.capture).c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    _dup2(capture, _fileno(stdout));
    _close(capture);
    return g_work.report;
}

std::string CapturedOutput() {
    std::fflush(stdout);
    return ReadFile(g_work.capture);
}

void EnterGameFolder(const RunOrder& order) {
    // A game folder too deep to be the current folder leaves the plugin its
    // relative settings path in the empty one here: it reads nothing, as
    // in that game.
    if (order.gameFolder.empty() || !SetCurrentDirectoryW(Wide(FullPath(order.gameFolder)).c_str())) {
        SetCurrentDirectoryW(Wide(g_work.game).c_str());
    }
}

void ReleaseWorkspace() {
    std::fflush(stdout);
    if (g_work.report != nullptr) {
        std::fflush(g_work.report);
        _dup2(_fileno(g_work.report), _fileno(stdout));  // lets the capture file go
    }
    SetCurrentDirectoryW(Wide(g_work.temp).c_str());
    RemoveTree(g_work.root);
}

}  // namespace corvane::stand_in
