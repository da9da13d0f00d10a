// The player's own Corvane.log, the one the game writes at each start under
// the documents folder: read, never written, for when the game last loaded
// Corvane and which version. Under Wine and Proton the documents folder is
// the prefix's.
#pragma once

#include <string>

namespace corvane::check {

// The player's Documents\My Games\Fallout4\F4SE, whether or not it exists;
// "" when the documents folder cannot be found.
std::string PlayerLogFolder();

// One "game-log" report item: what the newest of Corvane.log and its
// numbered fallbacks shows, or that there is none and what that means.
void ReportPlayerLog();

}  // namespace corvane::check
