// What the check is given: the game's folder and the doors through which a
// mod manager shows the game its Data; and what the run then takes from it.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::check {

struct GameDoors {
    std::string game;     // a player's game folder, the one with Fallout4.exe
    std::string mod;      // a mod manager's folder for Corvane, standing in for Data
    std::string mo2;      // a Mod Organizer 2 instance, whose profile's mods stand in for Data
    std::string profile;  // its profile; default the one it selected
};

// Given with what the command line chose; the check sets what the game's
// folder decides.
struct GameChoice {
    std::string dll;            // the DLL to run; empty when there is none
    std::uint32_t runtime = 0;  // the game's own, unless runtimeGiven
    bool runtimeGiven = false;  // --runtime, which wins over the game's own
    std::string settingsFile;   // a mod's file that the game reads in place of its relative path
};

}  // namespace corvane::check
