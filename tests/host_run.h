// Runs corvane-host, with the shipped Corvane.dll beside it, in a process
// of its own and collects its report.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files.h"

struct HostRun {
    DWORD exitCode = 0;
    std::string output;  // everything the host printed
    std::vector<std::pair<std::string, std::string>> items;

    std::vector<std::string> Values(const std::string& key) const;
    // The only value of key; "" when it is missing. Fails the test when
    // the key occurs more than once.
    std::string Value(const std::string& key) const;
    // Report items whose keys are among keys, as "key value", in order.
    std::vector<std::string> Events(const std::vector<std::string>& keys) const;
    // The first of lines ("key value" each) that the report does not hold in
    // this order, among others; "" when it holds them all.
    std::string FirstMissingInOrder(const std::vector<std::string>& lines) const;
};

// While the host runs, whileRunning (when given) gets its process and the
// report printed so far (a function that reads it afresh).
using WhileRunning = std::function<void(HANDLE process, const std::function<std::string()>& reportSoFar)>;
HostRun RunHost(const std::vector<std::string>& arguments, const WhileRunning& whileRunning = nullptr);

// The processes that process parent started and that still run.
std::vector<DWORD> ChildProcesses(DWORD parent);

// Folder of the test exe, with a trailing backslash.
std::string BinaryFolder();

// A fresh folder under the temp folder, removed by the destructor.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};

using host::ReadFile;
using host::RemoveTree;
void WriteWholeFile(const std::string& path, const std::string& content);
bool PathExists(const std::string& path);  // a file or a folder

// The documents folder of this prefix, as the plugin finds it.
std::string DocumentsFolder();
std::string LogPath();  // ...\My Games\Fallout4\F4SE\Corvane.log
void RemoveLogFolders();  // the documents folder's "My Games"
