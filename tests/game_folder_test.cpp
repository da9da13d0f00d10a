// The dry run in a player's game folder (--game, --mod): small game folders
// built here, each with the findings (codes, in order) and report lines it
// must give. The game folder is "Fallout 4", as Steam names it; a mod
// manager's folder for Corvane is "mods\Corvane 1.3.0".
#include <gtest/gtest.h>

#include <tuple>

#include "fixture_files.h"
#include "host_run.h"
#include "test_support.h"

namespace {

std::string Utf16(const std::string& text, bool byteOrderMark) {
    std::string wide = byteOrderMark ? "\xFF\xFE" : "";
    for (const char c : text) wide += std::string{c, '\0'};
    return wide;
}

std::string Utf16BigEndian(const std::string& text) {
    std::string wide = "\xFE\xFF";
    for (const char c : text) wide += std::string{'\0', c};
    return wide;
}

const char kSwitchA[] = "[Settings]\r\niConditionA=1\r\n";

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}
const char kWrittenA11026[] = "written +0xB94ADB  E9 F2 00 00 00 90";

AsLoaded Loaded(const std::string& runtime, const std::string& settings = std::string(kPluginsFolder) + "Corvane.ini",
                const std::string& dll = std::string(kPluginsFolder) + "Corvane.dll") {
    return {runtime, dll, settings};
}
AsLoaded LoadedFromMod() {
    return Loaded("1.10.26", std::string(kMod) + "F4SE/Plugins/Corvane.ini", std::string(kMod) + "F4SE/Plugins/Corvane.dll");
}
AsLoaded NotLoaded() { return {}; }

struct GameCase {
    const char* name;
    Files files;
    std::vector<std::string> arguments;  // after --game; %GAME% and %MOD% stand for the folders
    DWORD exitCode;
    std::vector<std::string> findings;  // codes, in order
    std::vector<std::string> lines;     // in this order, among others
    int sites;                          // the sites that the game will get written
    std::string verdictCode;            // the finding that the verdict names; "" when Corvane changes something
    AsLoaded loaded;
};

class GameFolder : public ::testing::TestWithParam<GameCase> {};

TEST_P(GameFolder, GivesItsFindingsAndReport) {
    TempFolder root;
    MakeFixture(root.path, GetParam().files);
    std::vector<std::string> arguments = {"--dismiss-box", "--game", root.path + "\\Fallout 4"};
    for (const std::string& argument : GetParam().arguments) arguments.push_back(Replaced(argument, root.path));
    std::vector<std::string> lines;
    for (const std::string& line : GetParam().lines) lines.push_back(Replaced(line, root.path));

    const HostRun run = RunHost(arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
    EXPECT_EQ(FindingCodes(run), GetParam().findings) << run.output;
    EXPECT_EQ(run.FirstMissingInOrder(lines), "") << "missing or out of order\n" << run.output;
    ExpectVerdict(run, GetParam().sites, GetParam().verdictCode);
    // The run's part comes after the findings and starts with its standing.
    const std::vector<std::string> order = run.Events({"finding", "run", "dll"});
    ASSERT_GE(order.size(), 2u) << run.output;
    EXPECT_EQ(order[order.size() - 2].rfind("run ", 0), 0u) << run.output;
    EXPECT_EQ(order.back().rfind("dll ", 0), 0u) << run.output;
    const bool asTheGame = run.Value("run") == "as the game will run it";
    EXPECT_EQ(asTheGame, !GetParam().loaded.runtime.empty()) << run.output;

    // What the plugin writes there when F4SE loads it, run apart from the check.
    EXPECT_EQ(SitesWhenLoaded(root.path, GetParam().loaded), GetParam().sites);
}

const char kNoPatchSet[] =
    "finding error no-patch-set: 1.10.163 has no patch set: Corvane will load and change nothing (it patches "
    "1.9.4, 1.10.20 and 1.10.26)";

INSTANTIATE_TEST_SUITE_P(
    DryRun, GameFolder,
    ::testing::Values(
        GameCase{"Ready11026", Game11026() + Settings(kSwitchA), {}, 0, {},
                 {"game %GAME%", "game-version 1.10.26.0", "runtime-from Fallout4.exe",
                  "settings %GAME%\\Data\\F4SE\\Plugins\\Corvane.ini", "dll-from the game's Data\\F4SE\\Plugins",
                  "dll-version " CORVANE_TEST_DIGITS(CORVANE_TEST_VERSION_MAJOR) "." CORVANE_TEST_DIGITS(
                      CORVANE_TEST_VERSION_MINOR) "." CORVANE_TEST_DIGITS(CORVANE_TEST_VERSION_PATCH) ".0",
                  "dll %GAME%\\Data\\F4SE\\Plugins\\Corvane.dll",
                  "runtime 0x010A01A0 (1.10.26)", "query accepted", kWrittenA11026, "load true",
                  "patches 1 (6 bytes)"},
                 1, "", Loaded("1.10.26")},
        GameCase{"FoldersInAnyLetterCase",
                 Exe("1.10.26.0") + ScriptExtender("1_10_26") +
                     Files{{"Fallout 4/data/f4se/plugins/CORVANE.DLL", kPlugin},
                           {"Fallout 4/data/f4se/plugins/corvane.ini", kSwitchA}},
                 {}, 0, {},
                 {"settings %GAME%\\data\\f4se\\plugins\\corvane.ini", "settings-from the game's data\\f4se\\plugins",
                  "dll-from the game's data\\f4se\\plugins",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26", "Fallout 4/data/f4se/plugins/corvane.ini", "Fallout 4/data/f4se/plugins/CORVANE.DLL")},
        GameCase{"Oldest194", Game("1.9.4.0", "1_9_4") + Settings("[Settings]\r\niConditionJ=1\r\n"), {}, 0, {},
                 {"game-version 1.9.4.0", "runtime 0x01090040 (1.9.4)", "written +0xE82A8C  EB 49 90 90 90 90",
                  "written +0xE82B22  EB", "patches 2 (7 bytes)"},
                 2, "", Loaded("1.9.4")},
        GameCase{"TooOld193", Game("1.9.3.0", "1_9_3") + Settings(kSwitchA), {}, 3, {"runtime-too-old"},
                 {"runtime 0x01090030 (1.9.3)", "query refused: runtime older than 1.9.4, box shown",
                  "patches 0 (0 bytes)"},
                 0, "runtime-too-old", Loaded("1.9.3")},
        GameCase{"NoPatchSet163", Game("1.10.163.0", "1_10_163") + Settings(kSwitchA), {}, 3, {"no-patch-set"},
                 {kNoPatchSet, "runtime 0x010A0A30 (1.10.163)", "query accepted", "load true",
                  "patches 0 (0 bytes)"},
                 0, "no-patch-set", Loaded("1.10.163")},
        // The fourth part's low four bits are part of the runtime: 17 gives 1.
        GameCase{"FourthPartCounts", Game("1.10.26.17", "1_10_26") + Settings(kSwitchA), {}, 3, {"no-patch-set"},
                 {"game-version 1.10.26.17", "runtime 0x010A01A1 (1.10.26 build 1)", "patches 0 (0 bytes)"},
                 0, "no-patch-set", Loaded("0x010A01A1")},
        // F4SE's DLL is named for the whole build number, of more than 8 bits.
        GameCase{"ScriptExtenderFor980", Game("1.10.980.0", "1_10_980") + Settings(kSwitchA), {}, 3, {"no-patch-set"},
                 {"game-version 1.10.980.0", "runtime 0x010A3D40 (1.10.980)", "query accepted", "patches 0 (0 bytes)"},
                 0, "no-patch-set", Loaded("1.10.980")},
        GameCase{"ScriptExtenderFor984", Game("1.10.984.0", "1_10_984") + Settings(kSwitchA), {}, 3, {"no-patch-set"},
                 {"game-version 1.10.984.0", "runtime 0x010A3D80 (1.10.984)", "query accepted", "patches 0 (0 bytes)"},
                 0, "no-patch-set", Loaded("1.10.984")},
        GameCase{"RuntimeGivenWins", Game("1.10.163.0", "1_10_163") + Settings(kSwitchA), {"--runtime", "1.10.26"},
                 3, {"f4se-other-runtime"},
                 {"game-version 1.10.163.0", "runtime-from --runtime, which wins over Fallout4.exe's 1.10.163.0",
                  "finding error f4se-other-runtime: F4SE here is for another game version (f4se_1_10_163.dll), not "
                  "for 1.10.26, which needs f4se_1_10_26.dll: install the F4SE build made for 1.10.26",
                  "runtime 0x010A01A0 (1.10.26)", kWrittenA11026},
                 0, "f4se-other-runtime", NotLoaded()},
        GameCase{"NoFallout4Exe", ScriptExtender("1_10_26") + Plugin() + Settings(kSwitchA), {}, 3,
                 {"game-exe-missing"},
                 {"game-version none (no Fallout4.exe)", "runtime-from default, as Fallout4.exe could not be read",
                  "runtime 0x010A01A0 (1.10.26)"},
                 0, "game-exe-missing", NotLoaded()},
        GameCase{"Fallout4ExeIsAFolder",
                 Files{{std::string(kGame) + "Fallout4.exe", kFolder}} + ScriptExtender("1_10_26") + Plugin() +
                     Settings(kSwitchA),
                 {}, 3, {"game-exe-missing"}, {"game-version none (no Fallout4.exe)"},
                 0, "game-exe-missing", NotLoaded()},
        GameCase{"Fallout4ExeWithoutVersion", Exe("none") + ScriptExtender("1_10_26") + Plugin() + Settings(kSwitchA),
                 {}, 3, {"game-exe-no-version"}, {"game-version none (Fallout4.exe has no readable version)"},
                 0, "game-exe-no-version", NotLoaded()},
        // Each store's players are told of their own store's repair.
        GameCase{"Fallout4ExeWithoutVersionFromGog",
                 Exe("none") + ScriptExtender("1_10_26") + Plugin() + Settings(kSwitchA) +
                     Files{{"Fallout 4/goggame-1998527297.info", "{}"}},
                 {}, 3, {"game-exe-no-version"},
                 {"finding error game-exe-no-version: Fallout4.exe has no readable version, so neither F4SE nor this "
                  "check can tell the game's version: let GOG Galaxy verify the game's files (Manage installation, "
                  "Verify / Repair)"},
                 0, "game-exe-no-version", NotLoaded()},
        GameCase{"Fallout4ExeWithoutVersionFromSteam",
                 Exe("none") + ScriptExtender("1_10_26") + Plugin() + Settings(kSwitchA) +
                     Files{{"Fallout 4/steam_api64.dll", ""}},
                 {}, 3, {"game-exe-no-version"},
                 {"finding error game-exe-no-version: Fallout4.exe has no readable version, so neither F4SE nor this "
                  "check can tell the game's version: let Steam verify the game's files"},
                 0, "game-exe-no-version", NotLoaded()},
        GameCase{"NoScriptExtender", Exe("1.10.26.0") + Plugin() + Settings(kSwitchA), {}, 3, {"f4se-missing"},
                 {"finding error f4se-missing: F4SE for 1.10.26 is not installed: f4se_loader.exe and "
                  "f4se_1_10_26.dll belong beside Fallout4.exe; install F4SE for 1.10.26 and start the game "
                  "through it",
                  kWrittenA11026},
                 0, "f4se-missing", NotLoaded()},
        GameCase{"ScriptExtenderForAnotherRuntime",
                 Exe("1.10.26.0") + ScriptExtender("1_10_163") + Plugin() + Settings(kSwitchA), {}, 3,
                 {"f4se-other-runtime"}, {},
                 0, "f4se-other-runtime", NotLoaded()},
        // Without the loader F4SE never starts (for the launcher that stands
        // in for it, see AsWritten).
        GameCase{"NoLoader", Exe("1.10.26.0") + Files{{"Fallout 4/f4se_1_10_26.dll", ""}} + Plugin() + Settings(kSwitchA),
                 {}, 3, {"f4se-loader-missing"},
                 {"run not what the game will do (f4se-loader-missing): as it would run once the game is started "
                  "through f4se_loader.exe", kWrittenA11026},
                 0, "f4se-loader-missing", NotLoaded()},
        // The Microsoft Store (Game Pass) edition, which F4SE does not support.
        GameCase{"GamePassEdition", Game11026() + Settings(kSwitchA) + Files{{"Fallout 4/appxmanifest.xml", "<Package/>"}},
                 {}, 3, {"game-store-unsupported"},
                 {"run not what the game will do (game-store-unsupported): as it would run if F4SE could load it in "
                  "this edition"},
                 0, "game-store-unsupported", NotLoaded()},
        GameCase{"DataIsAFile", Exe("1.10.26.0") + ScriptExtender("1_10_26") + Files{{"Fallout 4/Data", "not a folder"}},
                 {}, 3, {"dll-missing", "settings-missing"},
                 {"finding error dll-missing: %GAME%\\Data is a file, not a folder, so the game has no Data folder and "
                  "F4SE loads no plugin: move that file away and install Corvane into a folder Data in its place "
                  "(Data\\F4SE\\Plugins)"},
                 0, "dll-missing", NotLoaded()},
        // Beside the right ones, copies where nothing reads them.
        GameCase{"StraySettingsAndAPluginFolderOfItsOwn",
                 Game11026() + Settings(kSwitchA) +
                     Files{{"Fallout 4/Data/F4SE/Corvane.ini", kSwitchA},
                           {"Fallout 4/Data/F4SE/Plugins/Corvane/Corvane.dll", kPlugin}},
                 {}, 0, {"dll-misplaced", "settings-misplaced"},
                 {"finding warning dll-misplaced: %GAME%\\Data\\F4SE\\Plugins\\Corvane\\Corvane.dll will not load: "
                  "F4SE loads plugins only from %GAME%\\Data\\F4SE\\Plugins; move it and Corvane.ini into "
                  "%GAME%\\Data\\F4SE\\Plugins",
                  "finding warning settings-misplaced: %GAME%\\Data\\F4SE\\Corvane.ini is not read: Corvane reads its "
                  "settings only from %GAME%\\Data\\F4SE\\Plugins\\Corvane.ini; move it there",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"NoPluginRunsTheDefault", Exe("1.10.26.0") + ScriptExtender("1_10_26") + Settings(kSwitchA), {}, 3,
                 {"dll-missing"},
                 {"dll-from default, as F4SE will find no Corvane.dll to load", kWrittenA11026},
                 0, "dll-missing", NotLoaded()},
        GameCase{"PluginWhereItWillNotLoad",
                 Exe("1.10.26.0") + ScriptExtender("1_10_26") + Settings(kSwitchA) +
                     Files{{"Fallout 4/Corvane.dll", kPlugin},
                           {"Fallout 4/Data/Corvane.dll", kPlugin},
                           {"Fallout 4/Data/F4SE/Corvane.dll", kPlugin}},
                 {}, 3, {"dll-missing", "dll-misplaced", "dll-misplaced", "dll-misplaced"},
                 {"finding warning dll-misplaced: %GAME%\\Corvane.dll will not load: F4SE loads plugins only from "
                  "%GAME%\\Data\\F4SE\\Plugins; move it and Corvane.ini into %GAME%\\Data\\F4SE\\Plugins"},
                 0, "dll-missing", NotLoaded()},
        GameCase{"NoSettingsFile", Game11026(), {}, 3, {"settings-missing"},
                 {"settings %GAME%\\Data\\F4SE\\Plugins\\Corvane.ini (missing)", "patches 0 (0 bytes)"},
                 0, "settings-missing", Loaded("1.10.26", kNoSettings)},
        GameCase{"SettingsSavedAsText", Game11026() + Files{{std::string(kPluginsFolder) + "Corvane.ini.txt", kSwitchA}},
                 {}, 3, {"settings-missing"},
                 {"finding error settings-missing: there is no Corvane.ini in %GAME%\\Data\\F4SE\\Plugins: every switch is "
                  "off and Corvane will change nothing; %GAME%\\Data\\F4SE\\Plugins\\Corvane.ini.txt is there: rename it "
                  "to Corvane.ini (Windows hides the ending .txt)",
                  "patches 0 (0 bytes)"},
                 0, "settings-missing", Loaded("1.10.26", kNoSettings)},
        GameCase{"SettingsFileIsAFolder", Game11026() + Files{{std::string(kPluginsFolder) + "Corvane.ini", kFolder}},
                 {}, 3, {"settings-missing"},
                 {"finding error settings-missing: %GAME%\\Data\\F4SE\\Plugins\\Corvane.ini is a folder, not a file, "
                  "so the settings reader reads every switch as 0 and Corvane will change nothing: put the file "
                  "Corvane.ini there in its place, with the switches you want set to 1",
                  "patches 0 (0 bytes)"},
                 0, "settings-missing", Loaded("1.10.26", kNoSettings)},
        GameCase{"NoSettingsSection", Game11026() + Settings("iConditionA=1\r\n"), {}, 3, {"settings-no-section"},
                 {"patches 0 (0 bytes)"},
                 0, "settings-no-section", Loaded("1.10.26")},
        GameCase{"MisnamedSection", Game11026() + Settings("[Setting]\r\niConditionA=1\r\n"), {}, 3,
                 {"settings-other-section", "settings-no-section"}, {"patches 0 (0 bytes)"},
                 0, "settings-no-section", Loaded("1.10.26")},
        GameCase{"MisspeltKey", Game11026() + Settings("[Settings]\r\niConditonA=1\r\niConditionC=1\r\n"), {}, 0,
                 {"settings-unknown-key"},
                 {"finding warning settings-unknown-key: iConditonA in [Settings] is not a setting that Corvane "
                  "reads; did you mean iConditionA?",
                  "written +0xE9A7AA  EB", "patches 1 (1 bytes)"},
                 1, "", Loaded("1.10.26")},
        GameCase{"ManyUnknownNames",
                 Game11026() + Settings("[Settings]\r\nk1=1\r\nk2=1\r\nk3=1\r\nk4=1\r\nk5=1\r\nk6=1\r\nk7=1\r\nk8=1\r\n"
                                        "k9=1\r\nk10=1\r\nk11=1\r\nk12=1\r\niConditionA=1\r\n"),
                 {}, 0, std::vector<std::string>(11, "settings-unknown-key"),
                 {"finding warning settings-unknown-key: k10 in [Settings] is not a setting that Corvane reads; it "
                  "reads iConditionA to iConditionJ",
                  "finding warning settings-unknown-key: [Settings] holds more names than these that Corvane does not "
                  "read: it reads iConditionA to iConditionJ; remove the others",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"HashIsNoComment", Game11026() + Settings("[Settings]\r\niConditionA=1\r\n#iConditionC=1\r\n"), {}, 0,
                 {"settings-unknown-key"},
                 {"finding warning settings-unknown-key: #iConditionC in [Settings] is not a setting that Corvane "
                  "reads; did you mean iConditionC? (only a line starting with ';' is a comment)",
                  kWrittenA11026, "patches 1 (6 bytes)"},
                 1, "", Loaded("1.10.26")},
        GameCase{"KeyTwiceFirstOn", Game11026() + Settings("[Settings]\r\niConditionA=1\r\niConditionA=0\r\n"), {}, 0,
                 {"settings-duplicate-key"},
                 {"finding warning settings-duplicate-key: iConditionA is given on lines 2 and 3; the reader takes "
                  "line 2, iConditionA=1, so the switch is on: keep one line per switch",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"QuotedValueOnce", Game11026() + Settings("[Settings]\r\niConditionA = \"1\"\r\n"), {}, 0, {},
                 {kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"KeyTwiceFirstOff", Game11026() + Settings("[Settings]\r\niConditionA=0\r\niConditionA=1\r\n"), {}, 3,
                 {"settings-duplicate-key", "no-switch-on"},
                 {"finding warning settings-duplicate-key: iConditionA is given on lines 2 and 3; the reader takes "
                  "line 2, iConditionA=0, so the switch is off: keep one line per switch",
                  "patches 0 (0 bytes)"},
                 0, "no-switch-on", Loaded("1.10.26")},
        GameCase{"BlanksInsideTheBrackets",
                 Game11026() + Settings("[ Settings ]\r\niConditionA=0\r\niConditionA=1\r\n[\tsettings\t]\r\n"
                                        "iConditionC=1\r\n"),
                 {}, 3, {"settings-duplicate-key", "settings-line-not-read", "no-switch-on"},
                 {"finding warning settings-line-not-read: iConditionC on line 5 is not read (only the first "
                  "[Settings] section is), so the switch is off: put every switch under one [Settings]",
                  "patches 0 (0 bytes)"},
                 0, "no-switch-on", Loaded("1.10.26")},
        GameCase{"SecondSettingsSection",
                 Game11026() + Settings("[Settings]\r\niConditionA=1\r\n[Settings]\r\niConditionC=1\r\n"), {}, 0,
                 {"settings-line-not-read"},
                 {"finding warning settings-line-not-read: iConditionC on line 4 is not read (only the first "
                  "[Settings] section is), so the switch is off: put every switch under one [Settings]",
                  kWrittenA11026, "patches 1 (6 bytes)"},
                 1, "", Loaded("1.10.26")},
        GameCase{"WordsMeantAsOn",
                 Game11026() + Settings("[Settings]\r\niConditionA=true\r\niConditionB=On\r\niConditionC=yes\r\n"), {},
                 3, {"settings-word-for-on", "settings-word-for-on", "settings-word-for-on", "no-switch-on"},
                 {"finding warning settings-word-for-on: iConditionA=true reads as 0, so the switch is off: write "
                  "iConditionA=1 to turn it on",
                  "finding error no-switch-on: every switch in %GAME%\\Data\\F4SE\\Plugins\\Corvane.ini reads as 0: "
                  "Corvane will change nothing; set the switches you want to 1 in that file",
                  "patches 0 (0 bytes)"},
                 0, "no-switch-on", Loaded("1.10.26")},
        GameCase{"NotANumber", Game11026() + Settings("[Settings]\r\niConditionA=x1\r\niConditionB=off\r\n"), {}, 3,
                 {"settings-not-a-number", "no-switch-on"}, {},
                 0, "no-switch-on", Loaded("1.10.26")},
        GameCase{"Utf8ByteOrderMark", Game11026() + Settings(std::string("\xEF\xBB\xBF") + kSwitchA), {}, 0,
                 {"settings-utf8-bom"}, {kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"Utf16WithByteOrderMark", Game11026() + Settings(Utf16(kSwitchA, true)), {}, 0, {"settings-utf16"},
                 {kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"Utf16WithoutByteOrderMark", Game11026() + Settings(Utf16(kSwitchA, false)), {}, 3,
                 {"settings-utf16", "settings-no-section"}, {"patches 0 (0 bytes)"},
                 0, "settings-no-section", Loaded("1.10.26")},
        // Wine's reader follows a big-endian byte-order mark too; of a key
        // given twice it takes the first line.
        GameCase{"Utf16BigEndianKeyTwice",
                 Game11026() + Settings(Utf16BigEndian("[Settings]\r\niConditionA=0\r\niConditionA=1\r\n")), {}, 3,
                 {"settings-utf16", "settings-duplicate-key", "no-switch-on"},
                 {"finding warning settings-duplicate-key: iConditionA is given on lines 2 and 3; the reader takes "
                  "line 2, iConditionA=0, so the switch is off: keep one line per switch",
                  "patches 0 (0 bytes)"},
                 0, "no-switch-on", Loaded("1.10.26")},
        GameCase{"ModManagerFolder",
                 Exe("1.10.26.0") + ScriptExtender("1_10_26") +
                     Files{{std::string(kMod) + "F4SE/Plugins/Corvane.dll", kPlugin},
                           {std::string(kMod) + "F4SE/Plugins/Corvane.ini", kSwitchA}},
                 {"--mod", "%MOD%"}, 0, {},
                 {"mod %MOD%", "settings %MOD%\\F4SE\\Plugins\\Corvane.ini", "dll-from the mod's F4SE\\Plugins",
                  "dll %MOD%\\F4SE\\Plugins\\Corvane.dll", kWrittenA11026},
                 1, "", LoadedFromMod()},
        GameCase{"ModHidesTheGamesFiles",
                 Game11026() + Settings("[Settings]\r\niConditionA=0\r\n") +
                     Files{{std::string(kMod) + "F4SE/Plugins/Corvane.dll", kPlugin},
                           {std::string(kMod) + "F4SE/Plugins/Corvane.ini", kSwitchA}},
                 {"--mod", "%MOD%"}, 0, {"mod-hides-data", "mod-hides-data"}, {kWrittenA11026},
                 1, "", LoadedFromMod()},
        // An archive unpacked into F4SE\Plugins of the mod's folder.
        GameCase{"ModPluginNestedTwice",
                 Game11026() + Settings(kSwitchA) +
                     Files{{std::string(kMod) + "F4SE/Plugins/F4SE/Plugins/Corvane.dll", kPlugin}},
                 {"--mod", "%MOD%"}, 0, {"dll-misplaced"},
                 {"dll-from the game's Data\\F4SE\\Plugins",
                  "finding warning dll-misplaced: %MOD%\\F4SE\\Plugins\\F4SE\\Plugins\\Corvane.dll will not load: F4SE "
                  "loads plugins only from %MOD%\\F4SE\\Plugins; move it and Corvane.ini into %MOD%\\F4SE\\Plugins",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"ModFolderWithoutPlugin", Exe("1.10.26.0") + ScriptExtender("1_10_26") + Files{{std::string(kMod) + "Corvane.dll", kPlugin}},
                 {"--mod", "%MOD%"}, 3, {"dll-missing", "dll-misplaced", "settings-missing"}, {},
                 0, "dll-missing", NotLoaded()}),
    [](const auto& info) { return std::string(info.param.name); });

// Settings and versions that players really write, each seen read wrongly.
INSTANTIATE_TEST_SUITE_P(
    AsWritten, GameFolder,
    ::testing::Values(
        GameCase{"OnlyAProductVersion", Exe("product-1.10.26.0") + ScriptExtender("1_10_26") + Plugin() + Settings(kSwitchA),
                 {}, 0, {},
                 {"game-version 1.10.26.0", "runtime-from Fallout4.exe's product version, as its file version is 0.0.0.0",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        GameCase{"CommentAfterAZero",
                 Game11026() + Settings("[Settings]\r\niConditionA=1\r\niConditionJ=0 ; set to 1 to turn on\r\n"), {}, 0,
                 {}, {kWrittenA11026}, 1, "", Loaded("1.10.26")},
        GameCase{"NoEleventhSwitch", Game11026() + Settings("[Settings]\r\niConditionA=1\r\niConditionK=1\r\n"), {}, 0,
                 {"settings-unknown-key"},
                 {"finding warning settings-unknown-key: iConditionK in [Settings] is not a setting that Corvane reads; "
                  "it reads iConditionA to iConditionJ"},
                 1, "", Loaded("1.10.26")},
        GameCase{"ManySections", Game11026() + Settings("[s1]\r\nk=1\r\n[s2]\r\nk=1\r\n[s3]\r\nk=1\r\n[s4]\r\nk=1\r\n[s5]\r\nk=1\r\n[s6]\r\nk=1\r\n[s7]\r\nk=1\r\n[s8]\r\nk=1\r\n[s9]\r\nk=1\r\n[s10]\r\nk=1\r\n[s11]\r\nk=1\r\n[s12]\r\nk=1\r\n[Settings]\r\niConditionA=1\r\n"), {}, 0,
                 std::vector<std::string>(11, "settings-other-section"),
                 {"finding warning settings-other-section: section [s10] of Corvane.ini is not read: Corvane reads only "
                  "[Settings]",
                  "finding warning settings-other-section: Corvane.ini holds more sections than these that Corvane does "
                  "not read: it reads only [Settings]; remove the others"},
                 1, "", Loaded("1.10.26")},
        // With Proton, F4SE's loader stands in Fallout4Launcher.exe's place;
        // Bethesda's own launcher names no F4SE.
        GameCase{"ProtonLoaderAsLauncher",
                 Exe("1.10.26.0") + Plugin() + Settings(kSwitchA) +
                     Files{{"Fallout 4/f4se_1_10_26.dll", ""},
                           {"Fallout 4/Fallout4Launcher.exe", "MZ stand-in for F4SE's loader, which starts f4se_1_10_26.dll"}},
                 {}, 0, {}, {kWrittenA11026}, 1, "", Loaded("1.10.26")},
        GameCase{"BethesdasLauncher",
                 Exe("1.10.26.0") + Plugin() + Settings(kSwitchA) +
                     Files{{"Fallout 4/f4se_1_10_26.dll", ""}, {"Fallout 4/Fallout4Launcher.exe", "MZ Bethesda's launcher"}},
                 {}, 3, {"f4se-loader-missing"}, {}, 0, "f4se-loader-missing", NotLoaded()},
        // Saved as UTF-8: its letters are quoted as letters, not as the pairs
        // of bytes that they are.
        GameCase{"Utf8Letters",
                 Game11026() + Settings("[Configura\xC3\xA7\xC3\xB5" "es]\r\nk=1\r\n[Settings]\r\niConditionA=1\r\n"
                                        "iCondi\xC3\xA7\xC3\xA3oB=1\r\n"),
                 {}, 0, {"settings-other-section", "settings-unknown-key"},
                 {"finding warning settings-other-section: section [Configura\xC3\xA7\xC3\xB5" "es] of Corvane.ini is "
                  "not read: Corvane reads only [Settings]",
                  "finding warning settings-unknown-key: iCondi\xC3\xA7\xC3\xA3oB in [Settings] is not a setting that "
                  "Corvane reads; did you mean iConditionB?"},
                 1, "", Loaded("1.10.26")},
        // So many sections that the reader's list of their names is cut
        // short, and one switch on so many lines that the line numbers
        // would fill a screen.
        GameCase{"TenThousandSettingsSections", Game11026() + Settings(Repeated(kSwitchA, 10000)), {}, 0,
                 {"settings-duplicate-key"},
                 {"finding warning settings-duplicate-key: iConditionA is given on lines 2, 4, 6, 8, 10 and 9995 more; "
                  "the reader takes line 2, iConditionA=1, so the switch is on: keep one line per switch",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26")},
        // Old Mac line ends: the reader ends a line at a carriage return too.
        GameCase{"CarriageReturnsOnly",
                 Game11026() + Settings("[Settings]\riConditionA=0\riConditionA=1\riConditionB=1\r"), {}, 0,
                 {"settings-duplicate-key"},
                 {"finding warning settings-duplicate-key: iConditionA is given on lines 2 and 3; the reader takes "
                  "line 2, iConditionA=0, so the switch is off: keep one line per switch"},
                 2, "", Loaded("1.10.26")}),
    [](const auto& info) { return std::string(info.param.name); });

// The DLL itself: F4SE loads every DLL in Data\F4SE\Plugins whatever its
// name; Corvane is known by its version resource and exports.
Files PluginFile(const std::string& name, const std::string& content) {
    return {{std::string(kPluginsFolder) + name, content}};
}
Files GameWithout(const Files& plugin) { return Exe("1.10.26.0") + ScriptExtender("1_10_26") + plugin + Settings(kSwitchA); }
const char kPluginsPath[] = "%GAME%\\Data\\F4SE\\Plugins\\";
const std::string kFreshCopy = "put a fresh Corvane.dll from Corvane's archive in its place";
const std::string kWillNotLoad = "; F4SE will not load Corvane from it";

INSTANTIATE_TEST_SUITE_P(
    PluginFile, GameFolder,
    ::testing::Values(
        GameCase{"Renamed", GameWithout(PluginFile("zz_Corvane.dll", kPlugin)), {}, 0, {},
                 {"dll-from the game's Data\\F4SE\\Plugins", std::string("dll ") + kPluginsPath + "zz_Corvane.dll",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26", std::string(kPluginsFolder) + "Corvane.ini", std::string(kPluginsFolder) + "zz_Corvane.dll")},
        GameCase{"ZeroBytes", GameWithout(PluginFile("Corvane.dll", "")), {}, 3, {"dll-damaged"},
                 {std::string("verdict Corvane will change nothing: ") + kPluginsPath + "Corvane.dll is empty (0 bytes) (dll-damaged)",
                  std::string("finding error dll-damaged: ") + kPluginsPath + "Corvane.dll is empty (0 bytes): a download or copy "
                      "that did not finish; " + kFreshCopy + kWillNotLoad,
                  "run not what the game will do (dll-damaged): as it would run once a good Corvane.dll is in its place"},
                 0, "dll-damaged", NotLoaded()},
        GameCase{"CutShort", GameWithout(PluginFile("Corvane.dll", "dll:cut:9000")), {}, 3, {"dll-damaged"},
                 {"run not what the game will do (dll-damaged): as it would run once a good Corvane.dll is in its place"},
                 0, "dll-damaged", NotLoaded()},
        GameCase{"CutInItsHeaders", GameWithout(PluginFile("Corvane.dll", "dll:cut:200")), {}, 3, {"dll-damaged"},
                 {std::string("finding error dll-damaged: ") + kPluginsPath + "Corvane.dll is cut short: a download or copy "
                      "that did not finish; " + kFreshCopy + kWillNotLoad},
                 0, "dll-damaged", NotLoaded()},
        GameCase{"RandomBytes", GameWithout(PluginFile("Corvane.dll", "\x7F" "ELF not a Windows file at all")), {}, 3,
                 {"dll-damaged"},
                 {std::string("finding error dll-damaged: ") + kPluginsPath + "Corvane.dll is not a Windows DLL (it does not "
                      "begin as one does): " + kFreshCopy + kWillNotLoad},
                 0, "dll-damaged", NotLoaded()},
        GameCase{"ThirtyTwoBit", GameWithout(PluginFile("Corvane.dll", "dll:32-bit")), {}, 3, {"dll-not-64-bit"},
                 {std::string("finding error dll-not-64-bit: ") + kPluginsPath + "Corvane.dll is a 32-bit DLL: the game, and "
                      "F4SE with it, are 64-bit and cannot load it; Corvane is the 64-bit one, " + kFreshCopy + kWillNotLoad},
                 0, "dll-not-64-bit", NotLoaded()},
        GameCase{"AnotherPlugin", GameWithout(PluginFile("Corvane.dll", "dll:file:EmptyPlugin.dll")), {}, 3,
                 {"dll-not-corvane"},
                 {std::string("finding error dll-not-corvane: ") + kPluginsPath + "Corvane.dll is not Corvane but another "
                      "F4SE plugin: " + kFreshCopy + kWillNotLoad},
                 0, "dll-not-corvane", NotLoaded()},
        // A Corvane of another version is what F4SE loads: the run is its own.
        GameCase{"OtherVersion", GameWithout(PluginFile("Corvane.dll", "dll:version:1.2.0")), {}, 0, {"dll-other-version"},
                 {"dll-version 1.2.0.0", kWrittenA11026}, 1, "", Loaded("1.10.26")},
        GameCase{"TwoCopies", GameWithout(PluginFile("Corvane.dll", kPlugin) + PluginFile("Corvane-copy.dll", kPlugin)), {},
                 0, {"dll-twice"}, {std::string("dll ") + kPluginsPath + "Corvane.dll", kWrittenA11026}, 1, "",
                 Loaded("1.10.26")},
        // A renamed copy loads; the broken Corvane.dll beside it only costs F4SE a try.
        GameCase{"RenamedBesideABrokenOne",
                 GameWithout(PluginFile("Corvane.dll", "") + PluginFile("zz_Corvane.dll", kPlugin)), {}, 0,
                 {"dll-damaged"},
                 {std::string("finding warning dll-damaged: ") + kPluginsPath + "Corvane.dll is empty (0 bytes): a download "
                      "or copy that did not finish; " + kFreshCopy + "; Corvane itself loads from " + kPluginsPath +
                      "zz_Corvane.dll, so delete " + kPluginsPath + "Corvane.dll instead",
                  kWrittenA11026},
                 1, "", Loaded("1.10.26", std::string(kPluginsFolder) + "Corvane.ini", std::string(kPluginsFolder) + "zz_Corvane.dll")},
        GameCase{"AFolderOfThatName", GameWithout(PluginFile("Corvane.dll", kFolder)), {}, 3, {"dll-damaged"},
                 {std::string("finding error dll-damaged: ") + kPluginsPath + "Corvane.dll is a folder, not a DLL: " +
                      kFreshCopy + kWillNotLoad},
                 0, "dll-damaged", NotLoaded()},
        // Corvane's exports do not make a plugin Corvane when its version
        // resource names it otherwise.
        GameCase{"AnotherPluginThatExportsInit", GameWithout(PluginFile("Corvane.dll", "dll:file:OtherPluginWithInit.dll")),
                 {}, 3, {"dll-not-corvane"},
                 {std::string("finding error dll-not-corvane: ") + kPluginsPath + "Corvane.dll is not Corvane but another "
                      "F4SE plugin (its version resource names it OtherPlugin.dll 2.0.1.0): " + kFreshCopy + kWillNotLoad,
                  "run not what the game will do (dll-not-corvane): as it would run once a good Corvane.dll is in its place"},
                 0, "dll-not-corvane", NotLoaded()},
        // Other plugins beside Corvane are none of its business.
        GameCase{"OtherPluginsBeside",
                 GameWithout(PluginFile("Corvane.dll", kPlugin) + PluginFile("Buffout4.dll", "dll:file:EmptyPlugin.dll") +
                             PluginFile("broken.dll", "")),
                 {}, 0, {}, {kWrittenA11026}, 1, "", Loaded("1.10.26")}),
    [](const auto& info) { return std::string(info.param.name); });

// --dll given a file that Windows cannot load as the 64-bit plugin: one line
// that says which case it is, not "cannot load ... (error 193)".
TEST(DryRunDll, FileThatCannotLoadIsNamed) {
    TempFolder root;
    for (const auto& [name, content, problem] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"empty.dll", "", "is empty (0 bytes): a download or copy that did not finish; " + kFreshCopy},
             {"cut.dll", AlteredPlugin("cut:300"),
              "is cut short: a download or copy that did not finish; " + kFreshCopy},
             {"random.dll", "just some text\r\n", "is not a Windows DLL (it does not begin as one does): " + kFreshCopy},
             {"x86.dll", AlteredPlugin("32-bit"),
              "is a 32-bit DLL: the game, and F4SE with it, are 64-bit and cannot load it; Corvane is the 64-bit one, " +
                  kFreshCopy},
             {"Corvane", AlteredPlugin("version:1.3.0"),
              "is a DLL, but its name has no ending: Windows would look for Corvane.dll instead; rename it to "
              "Corvane.dll"}}) {
        const std::string path = root.path + "\\" + name;
        WriteWholeFile(path, content);
        const HostRun run = RunHost({"--dll", path});
        EXPECT_EQ(run.exitCode, 2u) << name;
        EXPECT_EQ(run.output, "corvane-host: DLL " + path + " " + problem + "\n");
    }
}

// Without --mod, a game whose Data holds no Corvane.dll may still have it
// from a mod manager: the finding says so and names --mod.
TEST(DryRunGame, MissingPluginNamesTheModManagerOption) {
    TempFolder root;
    MakeFixture(root.path, Exe("1.10.26.0") + ScriptExtender("1_10_26") + Settings(kSwitchA));
    const HostRun run = RunHost({"--game", root.path + "\\Fallout 4"});
    const std::string finding = run.Value("finding");
    EXPECT_NE(finding.find("Mod Organizer 2"), std::string::npos) << finding;
    EXPECT_NE(finding.find("--mod"), std::string::npos) << finding;
}

// The game's Data given as --mod would show the game's own files as hidden
// by themselves: refused, as a wrong argument.
TEST(DryRunGame, ModThatIsTheGamesDataIsRefused) {
    TempFolder root;
    MakeFixture(root.path, Game11026() + Settings(kSwitchA));
    const std::string game = root.path + "\\Fallout 4";
    const HostRun run = RunHost({"--game", game, "--mod", game + "\\data"});
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.output, "corvane-host: --mod " + game + "\\data is the game's own Data folder: leave --mod out to "
                          "check the game's Data, or give it the mod manager's folder for Corvane, the one that holds "
                          "F4SE\\Plugins\\Corvane.dll\n");
}

// A file of the game's Corvane that another program holds open without
// sharing: a finding that says so in a player's words, with the verdict.
HostRun RunWithFileHeld(const std::string& root, const std::string& name) {
    MakeFixture(root, Game11026() + Settings(kSwitchA));
    const std::string path = root + "\\Fallout 4\\Data\\F4SE\\Plugins\\" + name;
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE);
    const HostRun run = RunHost({"--game", root + "\\Fallout 4"});
    CloseHandle(held);
    EXPECT_EQ(run.exitCode, 3u) << run.output;
    EXPECT_EQ(run.Value("verdict"), "Corvane will change nothing: " + path + " cannot be read (" +
                                        FindingCodes(run).at(0) + ")") << run.output;
    return run;
}

// The settings reader gets nothing from the settings file, as from no file:
// every switch off; F4SE cannot load the DLL either, and the run is left to
// the default DLL, not failed.
TEST(DryRunGame, FileHeldWithoutSharingIsUnreadable) {
    for (const auto& [name, code, rest] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Corvane.ini", "settings-unreadable", ", so every switch reads as 0 and Corvane will change nothing: close "
                                                    "the program that holds it open"},
             {"Corvane.dll", "dll-unreadable", "; close the program that holds it open; F4SE will not load Corvane "
                                               "from it"}}) {
        TempFolder root;
        const HostRun run = RunWithFileHeld(root.path, name);
        EXPECT_EQ(FindingCodes(run), std::vector<std::string>{code}) << run.output;
        EXPECT_EQ(run.Value("finding"), "error " + code + ": " + root.path + "\\Fallout 4\\Data\\F4SE\\Plugins\\" +
                                            name + " cannot be read: another program holds it open" + rest)
            << run.output;
        EXPECT_TRUE(run.Values("written").empty() || name == "Corvane.dll") << run.output;
    }
}

// "...\\Fallout 4\\" on a Windows command line gives the program
// ...\\Fallout 4" (the backslash escapes the quote): the folder all the same.
TEST(DryRunGame, TrailingBackslashOfAWindowsCommandLine) {
    TempFolder root;
    MakeFixture(root.path, Game11026() + Settings(kSwitchA));
    const HostRun run = RunHost({"--game", root.path + "\\Fallout 4\\"});
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("game"), root.path + "\\Fallout 4") << run.output;
    EXPECT_EQ(run.Values("written"), std::vector<std::string>{"+0xB94ADB  E9 F2 00 00 00 90"}) << run.output;
}

// Windows drops a dot at the end of a folder's name: a Linux folder so
// named is one that no Windows program opens, and the line says so.
TEST(DryRunGame, FolderEndingInADot) {
    TempFolder root;
    const std::string game = root.path + "\\Fallout 4.";
    ASSERT_TRUE(CreateDirectoryA(("\\\\?\\" + game).c_str(), nullptr));
    const HostRun run = RunHost({"--game", game});
    RemoveDirectoryA(("\\\\?\\" + game).c_str());
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.output, "corvane-host: game folder " + game + " ends in a dot, which Windows drops from a folder's "
                          "name, so neither the game nor this check can open it: rename the folder without it\n");
}

// A build of Corvane that hangs or crashes in the load (a mod's own, say)
// will stop the game, though it wrote a site first: the verdict says so,
// from the run, which is the game's.
TEST(DryRunGame, PluginThatHangsOrCrashesStopsTheGame) {
    const std::string hung = "did not return from load within 1 s: stopped";
    for (const auto& [dll, written, failure] : std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
             {"LoadLoopsForever.dll", {}, hung},
             {"LoadPatchesThenLoopsForever.dll", {"+0xB94ADB  E9"}, hung},
             {"LoadPatchesThenCrashes.dll", {"+0xB94ADB  E9"}, "crashed in load: exception 0xC0000005 (access violation)"}}) {
        TempFolder root;
        MakeFixture(root.path, GameWithout(PluginFile("Corvane.dll", "dll:file:" + dll)));
        const HostRun run = RunHost({"--game", root.path + "\\Fallout 4", "--time-limit", "1"});
        EXPECT_EQ(run.exitCode, 4u) << dll << "\n" << run.output;
        EXPECT_EQ(run.Values("written"), written) << dll << "\n" << run.output;
        EXPECT_EQ(run.items.front().first + " " + run.items.front().second,
                  "verdict Corvane will stop the game in 1.10.26: in this check's run the plugin " + failure)
            << run.output;
        EXPECT_EQ(run.Value("run"), "as the game will run it") << run.output;
        EXPECT_EQ(run.items.back().first, "error") << run.output;
    }
}

TEST(DryRunGame, JsonVerdictOfAGameThatGetsPatched) {
    TempFolder root;
    MakeFixture(root.path, Game11026() + Settings("[Settings]\r\niConditionB=1\r\niConditionJ=1\r\n"));
    const HostRun run = RunHost({"--json", "--game", root.path + "\\Fallout 4"});
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.output.rfind(R"({"verdict":{"changes":true,"sites":4,"text":"Corvane will patch 4 sites )"
                               R"j((iConditionB, iConditionJ) in 1.10.26"},)j", 0), 0u)
        << run.output;
}

TEST(DryRunGame, JsonCarriesTheFindingsAsObjects) {
    TempFolder root;
    MakeFixture(root.path, Game("1.10.163.0", "1_10_163") + Settings(kSwitchA));
    const HostRun run = RunHost({"--json", "--game", root.path + "\\Fallout 4"});
    EXPECT_EQ(run.exitCode, 3u);
    EXPECT_EQ(run.output.rfind(R"({"verdict":{"changes":false,"sites":0,"code":"no-patch-set","text":"Corvane will )"
                               R"j(change nothing: 1.10.163 has no patch set (no-patch-set)"},)j", 0), 0u)
        << run.output;
    for (const char* part :
         {R"("run":{"as-the-game":true,"text":"as the game will run it"})", R"("finding":[{"code":"no-patch-set","severity":"error","text":"1.10.163 has no patch set: Corvane will )"
          R"j(load and change nothing (it patches 1.9.4, 1.10.20 and 1.10.26)"}])j",
          R"("runtime":{"hex":"0x010A0A30","version":"1.10.163"})", R"("game-version":"1.10.163.0")",
          R"("patches":{"count":0,"bytes":0})"}) {
        EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
}

}  // namespace
