// What the stand-in game is to run, and how: the plugin, the host's records,
// the settings, the calls, the watch and the test options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::stand_in {

struct RunOrder {
    std::string dll;                 // default: Corvane.dll beside this exe
    std::uint32_t runtime = 0x010A01A0;
    std::string gameFolder;          // a player's game folder to run in; empty: the workspace's
    std::string settingsFile;        // read in place of the plugin's relative settings path
    std::uint32_t editor = 0;        // the interface record's editor flag; --editor sets 1
    bool init = false;               // call Init instead of the query and the load
    std::string ini;                 // settings file to install
    std::vector<std::string> sets;   // KEY=VALUE lines for a generated settings file
    std::vector<std::string> steps;  // explicit calls; empty: what a host would do
    bool json = false;
    bool trace = false;              // also report every key read and protection change
    bool dismissBox = false;         // dismiss the plugin's message box and report it
    bool time = false;               // time LoadLibrary to the end of the load, nothing else
    double timeLimit = 30;           // seconds each call of the plugin may take
    std::string worker;              // set in the process that runs the plugin for its supervisor
    std::string documents;           // stand-in documents folder for the plugin
    bool documentsOfTheRun = false;  // one in the run's own folder: the player's log stays as it is
    bool documentsFail = false;
    long documentsResult = 0;
    std::uint32_t documentsLastError = 0;
    std::vector<std::uint32_t> failProtect;  // offsets whose protection change fails
    std::uint32_t serviceResult = 0x2A;      // what the host service returns
    std::uint32_t codeProtection = 0x20;     // the game code's protection before the plugin runs: execute-read
};

}  // namespace corvane::stand_in
