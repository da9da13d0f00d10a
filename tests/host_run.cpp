/*
 * Starts corvane-host.exe as a child process with its output sent to a file, and turns that text
 * into key and value pairs for tests to query. RunHost and RunHostWithRealDocuments each make a
 * TempFolder and hand it to RunIn, which builds the command line and environment, waits for the
 * end and fills a HostRun. That folder is deleted when they return, so whatever a test needs from
 * it must be in the HostRun by then. The other functions serve the tests directly: paths, small
 * file operations and the list of child processes.
 */
#include "host_run.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/wide.h"

std::vector<std::string> HostRun::Values(const std::string& key) const {
    std::vector<std::string> values;
    for (const auto& item : items) {
        if (item.first == key) values.push_back(item.second);
    }
    return values;
}

std::string HostRun::Value(const std::string& key) const {
    const std::vector<std::string> values = Values(key);
    EXPECT_LE(values.size(), 1u) << "report key " << key << " occurs more than once";
    // EXPECT_LE does not leave the function, so a repeated key fails the test and still gives its
    // last value.
    return values.empty() ? "" : values.back();
}

// The order is the report's, not that of keys. An item without a value comes out as its key and a
// trailing space.
std::vector<std::string> HostRun::Events(const std::vector<std::string>& keys) const {
    std::vector<std::string> events;
    for (const auto& item : items) {
        for (const auto& key : keys) {
            if (item.first == key) events.push_back(key + " " + item.second);
        }
    }
    return events;
}

namespace {

// The process's start, or 0 when it cannot be asked (it has ended).
ULONGLONG CreationTime(DWORD process) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle == nullptr) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL known = GetProcessTimes(handle, &created, &exited, &kernel, &user);
    CloseHandle(handle);
    // The cast comes before the shift because shifting a 32-bit DWORD by 32 is undefined. High 1
    // and low 5 give 4294967301.
    return known ? (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

}  // namespace

std::vector<DWORD> ChildProcesses(DWORD parent) {
    // A process keeps the id of its parent after that one ends, and Wine
    // gives ids again: a process of another test whose parent had this id
    // before is no child of this one, and started before it.
    const ULONGLONG parentStart = CreationTime(parent);
    std::vector<DWORD> children;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent) continue;
        const ULONGLONG start = CreationTime(entry.th32ProcessID);
        // A start of 0 means the process ended after the snapshot, so it no longer counts as
        // running.
        if (start != 0 && start >= parentStart) children.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return children;
}

std::string HostRun::FirstMissingInOrder(const std::vector<std::string>& lines) const {
    // One pass over the report, where next moves on only at a match. For a report of "a 1", "b 2",
    // "c 3", the lines "a 1", "c 3" give "", while "c 3", "a 1" give "a 1", since nothing follows
    // "c 3".
    std::size_t next = 0;
    for (const auto& item : items) {
        if (next < lines.size() && item.first + " " + item.second == lines[next]) ++next;
    }
    return next < lines.size() ? lines[next] : "";
}

std::string BinaryFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

TempFolder::TempFolder() {
    static int counter = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    char name[MAX_PATH];
    // The process id keeps test programs running at once apart, the counter the folders within one
    // of them: the third folder of process 41 ends in corvane-test-41-3. GetTempPathA's result
    // already ends in a backslash.
    std::snprintf(name, sizeof name, "%scorvane-test-%lu-%d", temp, GetCurrentProcessId(), ++counter);
    path = name;
    CreateDirectoryA(path.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(path); }

void WriteWholeFile(const std::string& path, const std::string& content) {
    // Binary mode keeps "\n" and "\r\n" exactly as content has them.
    std::FILE* file = _wfopen(corvane::common::WidePath(path).c_str(), L"wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string DocumentsFolder() {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::string LogPathIn(const std::string& documents) { return documents + "\\My Games\\Fallout4\\F4SE\\Corvane.log"; }

std::string LogPath() { return LogPathIn(DocumentsFolder()); }

void RemoveLogFolders() {
    // This takes everything under "My Games", not just the log, so it must not overlap with a run
    // that uses the real documents folder.
    RemoveTree(DocumentsFolder() + "\\My Games");
    ASSERT_FALSE(PathExists(DocumentsFolder() + "\\My Games"));
}

namespace {

std::string Quote(const std::string& argument) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::vector<std::pair<std::string, std::string>> ParseReport(const std::string& output) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string& line : corvane::common::SplitLines(output)) {
        const std::size_t gap = line.find(' ');
        if (gap == std::string::npos) {
            items.emplace_back(line, "");
            continue;
        }
        // Padding between key and value is dropped: "load   true" becomes "load" and "true".
        // Spaces inside the value stay.
        const std::size_t value = line.find_first_not_of(' ', gap);
        items.emplace_back(line.substr(0, gap), value == std::string::npos ? "" : line.substr(value));
    }
    return items;
}

// This process's environment with TEMP and TMP set to temp.
std::string EnvironmentWithTemp(const std::string& temp) {
    std::string block;
    // Read anew for each run, so a variable that a test sets first, such as LOCALAPPDATA in the
    // layout tests, reaches the host.
    char* const strings = GetEnvironmentStringsA();
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        // Windows ignores case in variable names, so "Temp=" must go too, or the block would hold
        // the name twice.
        if (_strnicmp(entry, "TEMP=", 5) == 0 || _strnicmp(entry, "TMP=", 4) == 0) continue;
        block.append(entry, std::strlen(entry) + 1);
    }
    FreeEnvironmentStringsA(strings);
    for (const char* name : {"TEMP=", "TMP="}) block += name + temp + '\0';
    // Each entry ends in a null, and one more null ends the block.
    return block + '\0';
}

HostRun RunIn(const TempFolder& folder, const std::vector<std::string>& arguments, const WhileRunning& whileRunning) {
    HostRun run;
    const std::string temp = folder.path + "\\temp";
    CreateDirectoryA(temp.c_str(), nullptr);
    const std::string reportPath = folder.path + "\\report.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE report = CreateFileA(reportPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(report, INVALID_HANDLE_VALUE);

    std::string commandLine = Quote(BinaryFolder() + "corvane-host.exe");
    for (const std::string& argument : arguments) commandLine += " " + Quote(argument);
    // In UTF-16: an argument may hold any letters.
    std::wstring wideCommandLine = corvane::common::Wide(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = report;
    // Sharing one handle means sharing one file position, so neither stream overwrites the other.
    startup.hStdError = report;
    std::string environment = EnvironmentWithTemp(temp);
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    DWORD startError = 0;
    // Now and then Wine's CreateProcess fails with ERROR_INTERNAL_ERROR and
    // starts nothing (seen here about once in a few hundred starts); try again.
    for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
        // CreateProcessW may write to the command line, hence the mutable buffer. Without
        // CREATE_UNICODE_ENVIRONMENT in the flags it takes the environment as ANSI, which is how
        // the block was built.
        started = CreateProcessW(nullptr, &wideCommandLine[0], nullptr, nullptr, TRUE, 0, &environment[0], nullptr,
                                 &startup, &process);
        startError = started ? 0 : GetLastError();
        if (!started && startError != ERROR_INTERNAL_ERROR) break;
        if (!started) {
            std::fprintf(stderr, "corvane-host did not start (error %lu), attempt %d\n", startError, attempt);
            Sleep(100);
        }
    }
    // The host has its own inherited handle. This one must be closed on either outcome, because an
    // open handle without delete sharing would keep TempFolder from removing the report.
    CloseHandle(report);
    EXPECT_TRUE(started) << commandLine << " (error " << startError << ")";
    if (!started) return run;

    // The callback runs to its end before the 60 seconds start. The one-argument ReadFile is the
    // helper from common/files.h, not the Windows function.
    if (whileRunning) whileRunning(process.hProcess, [&] { return ReadFile(reportPath); });
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "corvane-host did not finish: " << commandLine;
        TerminateProcess(process.hProcess, 1);
        // TerminateProcess only requests the end; the exit code is final and the report released
        // once this wait returns.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.output = ReadFile(reportPath);
    run.items = ParseReport(run.output);
    run.leftInTemp = corvane::common::FolderEntries(temp);
    return run;
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& arguments, const WhileRunning& whileRunning) {
    TempFolder folder;
    std::vector<std::string> withDocuments = arguments;
    const auto given = [&](const char* option) {
        return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
    };
    // {"--init"} becomes {"--documents", the new folder, "--init"}; with either option present the
    // arguments pass unchanged.
    if (!given("--documents") && !given("--time")) {
        const std::string documents = folder.path + "\\documents";
        CreateDirectoryA(documents.c_str(), nullptr);
        withDocuments.insert(withDocuments.begin(), {"--documents", documents});
    }
    return RunIn(folder, withDocuments, whileRunning);
}

HostRun RunHostWithRealDocuments(const std::vector<std::string>& arguments) {
    TempFolder folder;
    return RunIn(folder, arguments, nullptr);
}
