// File helpers shared by the stand-in host and the tests.
#pragma once

#include <string>
#include <vector>

namespace corvane::common {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Why path cannot be read as a file ("does not exist", "is a folder",
// "cannot be read: another program holds it open", ...); "" when it can.
std::string WhyUnreadable(const std::string& path);
// "cannot be read" and why, for the error of a failed open.
std::string UnreadableBecause(unsigned long error);
// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// The most that the checks read of a player's file (a DLL, a settings file,
// ModOrganizer.ini, modlist.txt, Corvane.log): far more than any of them
// holds (a Corvane build is well under 1 MiB), little enough to hold.
constexpr unsigned long long kReadLimit = 64ull << 20;
inline constexpr char kReadLimitText[] = "64 MiB";
// Reads path into *content only when it is a regular file (or a link to
// one) of at most kReadLimit bytes: a FIFO or a device, which may never
// end, is not read. "" when read; else why not, to follow its path: "is a
// folder, not a file", "is a pipe (FIFO), not a file", "is larger than 64
// MiB (N bytes)", or WhyUnreadable's reasons.
std::string ReadBounded(const std::string& path, std::string* content);
// Why the names in folder, which is there, cannot be listed ("cannot be
// read: your account has no permission to read it", ...); "" when they can
// or when there is no such folder.
std::string FolderUnlisted(const std::string& folder);
// The names in folder, without "." and "..".
std::vector<std::string> FolderEntries(const std::string& folder);
// Deletes folder with everything in it.
void RemoveTree(const std::string& folder);
std::string FullPath(const std::string& path);
// The folder that a command-line value names: on a Windows command line
// "...\Fallout 4\" leaves a quote at the end of the value, for the
// backslash before it, which it drops when the folder without it exists.
std::string GivenFolder(const std::string& value);
// The full path of the folder that a command-line value names, without a
// trailing backslash (a root such as "C:\\" keeps its own) or the quote
// that GivenFolder drops.
std::string GivenFolderPath(const std::string& value);
// Why a folder given on the command line cannot be used ("does not exist",
// "ends in a dot, ..."); "" when it can.
std::string FolderUnusable(const std::string& value);
// name in the folder of this program.
std::string BesideThisProgram(const std::string& name);
// This program's file name without ".exe", for its error lines.
std::string ProgramName();
// The lines of text, each ended by CR LF, LF or a CR alone (as Windows'
// settings reader ends them too), without those ends.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace corvane::common
