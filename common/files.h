// File helpers shared by the stand-in host and the tests.
#pragma once

#include <string>
#include <vector>

namespace host {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Why path cannot be read as a file ("does not exist", "is a folder",
// "cannot be read: another program holds it open", ...); "" when it can.
std::string WhyUnreadable(const std::string& path);
// "cannot be read" and why, for the error of a failed open.
std::string UnreadableBecause(unsigned long error);
// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The names in folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);
// Deletes folder with everything in it.
void RemoveTree(const std::string& folder);
std::string FullPath(const std::string& path);
// name in the folder of this program.
std::string BesideThisProgram(const std::string& name);
// This program's file name without ".exe", for its error lines.
std::string ProgramName();
// The lines of text, each ended by CR LF, LF or a CR alone (as Windows'
// settings reader ends them too), without those ends.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace host
