// The folders that a player gives the check, and the near misses that
// players give instead: the game's Data or Fallout4.exe for the game's
// folder, a mod's F4SE\Plugins for the mod's folder. Each says which folder
// to give.
#pragma once

#include <string>

namespace corvane::check {

// "" when path can be the game's folder, else the line that says which to give.
std::string GameFolderProblem(const std::string& path);
// "" when mod can be a mod's folder (one that stands for Data) of game.
std::string ModFolderProblem(const std::string& mod, const std::string& game);

}  // namespace corvane::check
