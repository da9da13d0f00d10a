// Where the player's game is when no folder is given, found the way mod
// managers find it: the folder that the game's installer wrote into the
// registry, else the folder this program sits in when it holds Fallout4.exe.
#pragma once

#include <string>

namespace corvane::check_program {

struct FoundGame {
    std::string folder;  // "" when none was found
    std::string source;  // "registry" or "program-folder", for scripts
    std::string text;    // where it came from, or what was looked at and how to give one
};

FoundGame FindGame();

}  // namespace corvane::check_program
