// The calls that the script extender makes into a plugin: the query with its
// interface and info records, the load, or Init; and the tests' steps
// between them.
#pragma once

#include <windows.h>

#include <string>

#include "stand_in/run_order.h"

namespace corvane::stand_in {

// The plugin refuses a game older than this (1.9.4), with its box.
constexpr std::uint32_t kLowestAcceptedRuntime = 0x01090040;

// Loads the plugin installed at path. False, with the line that says why,
// when it cannot be loaded or lacks an export that the run calls.
bool LoadPlugin(const std::string& path, const RunOrder& order, std::string* error);
// The same, then the query and, if it accepts, the load, timed with the
// high-resolution counter and nothing else in between: no hooks, no report.
bool LoadAndCallTimed(const std::string& path, const RunOrder& order, double* microseconds, std::string* error);
HMODULE Plugin();
// Makes the calls: the steps of the order, or what the script extender does,
// the query and, if it accepts, the load (or Init, with --init).
void CallPlugin();
// Whether any call of the run gets the interface record, which carries the
// runtime and the editor flag; Init gets none.
bool CallsGetInterface();
void UnloadPlugin();

// Where the plugin writes its log.
std::string LogPath();

}  // namespace corvane::stand_in
