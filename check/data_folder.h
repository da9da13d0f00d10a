// What the game sees as its Data folder: the game's own Data, under a mod
// manager's folder for Corvane (--mod) or under a Mod Organizer 2 profile's
// enabled mods and overwrite folder; which copy of each of the plugin's
// files it sees, and copies that lie where F4SE does not look.
#pragma once

#include <string>
#include <vector>

#include "check/mo2.h"

namespace corvane::check {

// The folders above the game's Data: none, one mod folder, or an instance.
void UseGameData(const std::string& game);
void UseModFolder(const std::string& game, const std::string& mod);
void UseMo2(const std::string& game, const Mo2Instance& instance);
bool UsesMo2();
// From now on the mod name counts as enabled: the game as it would be once
// the player enabled it.
void EnableMo2Mod(const std::string& name);
const Mo2Instance& Mo2();

struct DataCopy {
    std::string path;
    std::string from;  // "the game's Data\F4SE\Plugins", "the mod's F4SE\Plugins", "mod NAME in Mod Organizer 2's profile P"
    bool inGameData = false;
};
// The copies of name in F4SE\Plugins that the game would see, the one that
// it does see first; gameSpelling is the game's Data\...\Plugins as the
// reader of that file spells it. A finding for each copy hidden by another.
std::vector<DataCopy> SeenCopies(const std::string& name, const std::string& gameSpelling);
// An F4SE\Plugins folder that the game sees, and where it comes from.
struct DataLayer {
    std::string folder, from;
};
// Those that are there, the one whose files win first.
std::vector<DataLayer> PluginsLayers(const std::string& gameSpelling);
// With Mod Organizer 2: the disabled mods that hold name in F4SE\Plugins.
std::vector<Mo2Copy> DisabledCopies(const std::string& name);
// The mod folder standing for Data, "" with none (the game's own Data).
std::string ModFolderOf(const DataCopy& copy);

// Corvane.dll where F4SE never looks for plugins: the game's folder, Data,
// a folder of its own under Data, a wrapper folder in a mod. Of Mod
// Organizer 2's mods, those without F4SE are looked into only when the game
// sees no Corvane.dll (pluginSeen false), where a stray copy is the reason.
void CheckStrayCopies(bool pluginSeen);

}  // namespace corvane::check
