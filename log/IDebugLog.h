// The debug log: My Games\Fallout4\F4SE\Corvane.log under the user's
// documents folder, rewritten at every start, each line repeated on
// standard output.
#pragma once

namespace IDebugLog {

// Creates the missing folders and opens the log for writing, truncating it.
// A log file held by another writer falls back to Corvane.log0 to
// Corvane.log4; with none of them free, lines go to standard output only.
void Open();

// Writes one printf-style line, cut at 8191 characters. Usable before, or
// without, a successful open.
void Message(const char* format, ...);

// Registers the routine that closes the log when the module is unloaded or
// the process ends.
void RegisterExitRoutine();

}  // namespace IDebugLog
