// Runs corvane-host, with the shipped Corvane.dll beside it, in a process
// of its own and collects its report.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"

struct HostRun {
    DWORD exitCode = 0;
    std::string output;  // everything the host printed
    std::vector<std::pair<std::string, std::string>> items;
    std::vector<std::string> leftInTemp;  // what the host left in its temp folder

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
// Each run has a temp folder of its own (TEMP and TMP) and, unless the
// arguments name one with --documents, a documents folder of its own: runs
// share nothing and can go side by side. The host takes no --documents with
// --time, so a --time run that loads the plugin belongs with the next one.
HostRun RunHost(const std::vector<std::string>& arguments, const WhileRunning& whileRunning = nullptr);
// The same, but the plugin finds the prefix's own documents folder through
// the real lookup: the tests that do this share that folder.
HostRun RunHostWithRealDocuments(const std::vector<std::string>& arguments);

// The processes that process parent started and that still run (started
// after it: ids are given again).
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

using corvane::common::ReadFile;
using corvane::common::RemoveTree;
void WriteWholeFile(const std::string& path, const std::string& content);
bool PathExists(const std::string& path);  // a file or a folder

// The documents folder of this prefix, as the plugin finds it.
std::string DocumentsFolder();
std::string LogPathIn(const std::string& documents);  // documents\My Games\Fallout4\F4SE\Corvane.log
std::string LogPath();  // the log in DocumentsFolder()
void RemoveLogFolders();  // the documents folder's "My Games"
