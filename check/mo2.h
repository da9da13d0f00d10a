// A Mod Organizer 2 instance as its virtual Data folder shows it to the
// game: the profile's mods in the order of its modlist.txt (highest
// priority first, the lowest at the top of Mod Organizer's left pane), the
// instance's overwrite folder over all of them, and the game's own Data
// under them.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

struct Mo2Mod {
    std::string name;
    bool enabled = false;  // "+Name"; "-Name", or a folder in mods that the list leaves out, is disabled
    // Whether the mod's folder holds F4SE, looked at once: the check looks
    // further only into those mods (and into every mod only when the game
    // sees no Corvane.dll at all), so that an instance of thousands of mods
    // takes a moment.
    bool holdsF4se = false;
};

struct Mo2Instance {
    std::string folder;      // the one with ModOrganizer.ini
    std::string profile;     // the profile's name
    std::string profileFrom; // "--profile" or "ModOrganizer.ini's selected_profile"
    std::string mods, overwrite, profiles;  // folders, as ModOrganizer.ini places them
    std::string gamePath;    // the game that the instance runs, as ModOrganizer.ini names it
    std::vector<Mo2Mod> list;  // the mods of mods, highest priority first; the list's unmanaged (*) ones left out
};

// The instance in folder, with profile (empty: the one ModOrganizer.ini
// selected). False, with one line that says which folder to give, when
// folder is no instance or the profile cannot be read.
bool LoadMo2Instance(const std::string& folder, const std::string& profile, Mo2Instance* instance, std::string* error);
// The instance whose mods folder holds modFolder, found as Mod Organizer
// finds its instances: a portable one (ModOrganizer.ini beside mods), or a
// global one (%LOCALAPPDATA%\ModOrganizer\NAME, and the same in the Wine
// prefix that modFolder lies in) whose ModOrganizer.ini places its mods
// there. "" when there is none.
std::string InstanceOfMod(const std::string& modFolder);
// The folder that holds modFolder's mods folder when an overwrite folder
// sits beside that mods folder, as in every instance, though no instance
// found places its mods there; "" otherwise.
std::string UnseenInstanceOfMod(const std::string& modFolder);

// One copy of a file under the virtual Data folder.
struct Mo2Copy {
    std::string path;     // as found on disk
    std::string source;   // "overwrite", or "mod NAME"
    std::string mod;      // NAME, "" for overwrite
    bool enabled = true;  // false: a disabled mod's copy, which the game does not see
};
// Every copy of relative (under Data, backslashes) that the instance holds,
// the one that the game sees first: overwrite, then the enabled mods by
// priority; the disabled mods' copies last.
std::vector<Mo2Copy> Mo2Copies(const Mo2Instance& instance, const std::string& relative);
// The mod folder of name.
std::string Mo2ModFolder(const Mo2Instance& instance, const std::string& name);
}  // namespace corvane::check
