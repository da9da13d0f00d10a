// The layouts that players really end up with: a Mod Organizer 2 instance
// whose mods and overwrite folder stand for Data by priority, and copies
// of the plugin where F4SE does not look. Each fixture says, from this
// table alone, the exit status and findings it must give, a file that each
// finding must name, and which Corvane.dll F4SE would load and which
// Corvane.ini the plugin would read there. The check's run must write the
// sites that a plain run of that DLL with that settings file writes, and
// must say that nothing changes where F4SE would load nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/wide.h"
#include "fixture_files.h"
#include "host_run.h"

namespace {

const char kOn[] = "[Settings]\r\niConditionA=1\r\n";
const char kOnC[] = "[Settings]\r\niConditionC=1\r\n";
const char kOff[] = "[Settings]\r\niConditionA=0\r\n";

Files GameWithoutPlugin() { return Exe("1.10.26.0") + ScriptExtender("1_10_26"); }

// An instance of Mod Organizer 2 in MO2, with profile selected, and a
// modlist.txt (highest priority first) for each profile.
Files Instance(const std::vector<std::pair<std::string, std::string>>& profiles, const std::string& selected) {
    Files files = {{"MO2/ModOrganizer.ini",
                    "[General]\r\ngameName=Fallout 4\r\nselected_profile=@ByteArray(" + selected + ")\r\n"},
                   {"MO2/overwrite", kFolder}};
    for (const auto& [name, list] : profiles) files.push_back({"MO2/profiles/" + name + "/modlist.txt", list});
    return files;
}
Files Instance(const std::string& modlist) { return Instance({{"Default", modlist}}, "Default"); }
// A mod of the instance: Corvane.dll, when plugin, and Corvane.ini, when
// settings is not empty, in its F4SE\Plugins; in the mods folder of base.
Files Mod(const std::string& name, bool plugin, const std::string& settings, const std::string& base = "MO2") {
    const std::string folder = base + "/mods/" + name + "/F4SE/Plugins/";
    Files files = {{base + "/mods/" + name, kFolder}};
    if (plugin) files.push_back({folder + "Corvane.dll", kPlugin});
    if (!settings.empty()) files.push_back({folder + "Corvane.ini", settings});
    return files;
}
Files Overwrite(const std::string& settings, const std::string& base = "MO2") {
    return {{base + "/overwrite/F4SE/Plugins/Corvane.ini", settings}};
}
// What an instance's ModOrganizer.ini moves elsewhere (base_directory, say)
// holds: mods, overwrite and a profile Default with modlist.
Files InstanceData(const std::string& base, const std::string& modlist) {
    return {{base + "/mods", kFolder}, {base + "/overwrite", kFolder}, {base + "/profiles/Default/modlist.txt", modlist}};
}
// A global instance's ModOrganizer.ini in %LOCALAPPDATA%\ModOrganizer\Fallout 4
// (the test gives the check a LOCALAPPDATA of its own: LocalAppData).
Files GlobalInstance(const std::string& settings, const std::string& localAppData = "LocalAppData") {
    return {{localAppData + "/ModOrganizer/Fallout 4/ModOrganizer.ini",
             "[General]\r\ngameName=Fallout 4\r\nselected_profile=@ByteArray(Default)\r\n[Settings]\r\n" + settings}};
}
// An instance's folders under base, with the mod Corvane (switch A on, in
// its F4SE\Plugins) and an overwrite Corvane.ini that turns A off, where
// no ModOrganizer.ini sits beside them.
Files InstanceMovedAway(const std::string& base) {
    return GameWithoutPlugin() + InstanceData(base, "+Corvane\r\n") + Mod("Corvane", true, kOn, base) +
           Overwrite(kOff, base);
}
// A Proton prefix (pfx, with its dosdevices) and its user's AppData\Local.
const char kPrefixLocal[] = "pfx/drive_c/users/steamuser/AppData/Local";
Files Prefix() { return {{"pfx/dosdevices", kFolder}, {"pfx/drive_c/users/steamuser/AppData/Local", kFolder}}; }

// A mods folder so deep that its files' paths pass Windows' 260 characters.
const std::string kDeep = "Deep/Modding Tools for Fallout 4 and its mod managers, kept here/"
                          "Mod Organizer 2 library of every mod ever installed for this game/"
                          "Fallout 4 - Mod Organizer 2 instance folders for mods and profiles";
const std::string kDeepIni = kDeep + "/mods/Corvane/F4SE/Plugins/Corvane.ini";

// A profile and a mod with Cyrillic names; ModOrganizer.ini's
// selected_profile in the form given.
Files CyrillicInstance(const std::string& selected) {
    return GameWithoutPlugin() +
           Files{{"MO2/ModOrganizer.ini", "[General]\r\ngameName=Fallout 4\r\nselected_profile=" + selected + "\r\n"},
                 {"MO2/overwrite", kFolder},
                 {"MO2/profiles/Default/modlist.txt", "-Корвейн\r\n"},
                 {"MO2/profiles/Моды/modlist.txt", "+Корвейн\r\n"}} +
           Mod("Корвейн", true, kOn);
}
const char kCyrillicDll[] = "MO2/mods/Корвейн/F4SE/Plugins/Corvane.dll";
const char kCyrillicIni[] = "MO2/mods/Корвейн/F4SE/Plugins/Corvane.ini";

const char kModDll[] = "MO2/mods/Corvane/F4SE/Plugins/Corvane.dll";
const char kModIni[] = "MO2/mods/Corvane/F4SE/Plugins/Corvane.ini";
const char kOverwriteIni[] = "MO2/overwrite/F4SE/Plugins/Corvane.ini";

struct Finding {
    std::string code, names;  // names: a path (%ROOT% and the like) that the finding's text holds
};

struct LayoutCase {
    const char* name;
    Files files;
    std::vector<std::string> arguments;  // after --game %GAME%
    DWORD exitCode;
    std::vector<Finding> findings;
    std::string verdictCode;  // the finding that the verdict names; "" when Corvane changes something
    std::string loaded;    // the Corvane.dll that F4SE loads, under the test's folder; "" for none
    std::string settings;  // the Corvane.ini that the plugin reads; "" for none
};

std::string Windows(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}

// A path in a file is written as Qt writes it in ModOrganizer.ini: each
// backslash doubled (%ROOT%), or in forward slashes (%ROOT/%).
Files WithRoot(Files files, const std::string& root) {
    std::string doubled, forward;
    for (const char c : root) doubled += c == '\\' ? "\\\\" : std::string(1, c);
    for (const char c : root) forward += c == '\\' ? '/' : c;
    for (FixtureFile& file : files) {
        for (std::size_t at; (at = file.content.find("%ROOT%")) != std::string::npos;) file.content.replace(at, 6, doubled);
        for (std::size_t at; (at = file.content.find("%ROOT/%")) != std::string::npos;) file.content.replace(at, 7, forward);
    }
    return files;
}

// Builds the layout under root; gives the check's arguments.
std::vector<std::string> MakeLayout(const LayoutCase& layout, const std::string& root) {
    MakeFixture(root, WithRoot(layout.files, root));
    // Mod Organizer's global instances are in %LOCALAPPDATA%: the test's own.
    SetEnvironmentVariableA("LOCALAPPDATA", (root + "\\LocalAppData").c_str());
    std::vector<std::string> arguments = {"--dismiss-box", "--game", root + "\\Fallout 4"};
    for (const std::string& argument : layout.arguments) arguments.push_back(Replaced(argument, root));
    return arguments;
}

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, AgreesWithWhatThePluginDoesThere) {
    const LayoutCase& layout = GetParam();
    TempFolder root;
    const HostRun run = RunHost(MakeLayout(layout, root.path));

    EXPECT_EQ(run.exitCode, layout.exitCode) << run.output;
    std::vector<std::string> codes;
    for (const Finding& finding : layout.findings) codes.push_back(finding.code);
    EXPECT_EQ(FindingCodes(run), codes) << run.output;
    const std::vector<std::string> texts = run.Values("finding");
    for (std::size_t i = 0; i < layout.findings.size() && i < texts.size(); ++i) {
        EXPECT_NE(texts[i].find(Replaced(layout.findings[i].names, root.path)), std::string::npos)
            << "finding " << i << " does not name " << layout.findings[i].names << "\n" << run.output;
    }
    // What F4SE and the plugin would really do: that DLL, with that file,
    // which Mod Organizer's virtual folder shows under the game's short path
    // however long its own.
    std::string seen = layout.settings;
    if (!seen.empty() && corvane::common::Wide(root.path + "\\" + Windows(seen)).size() >= MAX_PATH) {
        seen = "Seen Corvane.ini";
        WriteWholeFile(root.path + "\\" + Windows(seen), ReadFile(root.path + "\\" + Windows(layout.settings)));
    }
    const AsLoaded loaded = layout.loaded.empty() ? AsLoaded{} : AsLoaded{"1.10.26", layout.loaded, seen};
    const int sites = SitesWhenLoaded(root.path, loaded);
    ExpectVerdict(run, sites, layout.verdictCode);
    if (layout.loaded.empty()) return;
    EXPECT_EQ(run.Value("dll"), root.path + "\\" + Windows(layout.loaded)) << run.output;
    if (!layout.settings.empty()) {
        EXPECT_EQ(run.Value("settings"), root.path + "\\" + Windows(layout.settings)) << run.output;
    }
    EXPECT_EQ(static_cast<int>(run.Values("written").size()), sites) << run.output;
}

// The JSON report says what the plain one says, and exits alike.
TEST_P(Layout, JsonAgreesWithThePlainReport) {
    const LayoutCase& layout = GetParam();
    TempFolder root;
    std::vector<std::string> arguments = MakeLayout(layout, root.path);
    const HostRun plain = RunHost(arguments);
    arguments.push_back("--json");
    const HostRun json = RunHost(arguments);
    const nlohmann::ordered_json report = nlohmann::ordered_json::parse(json.output, nullptr, false);
    ASSERT_TRUE(report.is_object()) << json.output;
    EXPECT_EQ(report.begin().key(), "verdict") << json.output;
    EXPECT_EQ(report["verdict"]["text"], plain.Value("verdict")) << json.output;
    EXPECT_EQ(json.exitCode, plain.exitCode) << json.output;
    std::vector<std::string> codes;
    for (const auto& finding : report["finding"]) codes.push_back(finding["code"]);
    EXPECT_EQ(codes, FindingCodes(plain)) << json.output;
}

INSTANTIATE_TEST_SUITE_P(
    Mo2, Layout,
    ::testing::Values(
        LayoutCase{"OneEnabledMod", GameWithoutPlugin() + Instance("+Corvane\r\n") + Mod("Corvane", true, kOn),
                   {"--mo2", "%MO2%"}, 0, {}, "", kModDll, kModIni},
        // The report's own case: every switch at 0 in overwrite, which
        // wins over every mod.
        LayoutCase{"OverwriteTurnsEverySwitchOff",
                   GameWithoutPlugin() + Instance("+Corvane\r\n") + Mod("Corvane", true, kOn) + Overwrite(kOff),
                   {"--mo2", "%MO2%"}, 3, {{"mod-file-hidden", "%MO2%\\mods\\Corvane"}, {"no-switch-on", ""}}, "no-switch-on",
                   kModDll, kOverwriteIni},
        LayoutCase{"OverwriteTurnsASwitchOn",
                   GameWithoutPlugin() + Instance("+Corvane\r\n") + Mod("Corvane", true, kOff) + Overwrite(kOnC),
                   {"--mo2", "%MO2%"}, 0, {{"mod-file-hidden", "%MO2%\\overwrite\\F4SE\\Plugins\\Corvane.ini"}}, "",
                   kModDll, kOverwriteIni},
        // The same, found from the mod's own folder.
        LayoutCase{"ModFolderInAnInstance",
                   GameWithoutPlugin() + Instance("+Corvane\r\n") + Mod("Corvane", true, kOn) + Overwrite(kOff),
                   {"--mod", "%MO2%\\mods\\Corvane"}, 3,
                   {{"mod-file-hidden", "%MO2%\\mods\\Corvane\\F4SE\\Plugins\\Corvane.ini"}, {"no-switch-on", ""}}, "no-switch-on",
                   kModDll, kOverwriteIni},
        LayoutCase{"HigherPriorityModWins",
                   GameWithoutPlugin() + Instance("+Corvane Tweaks\r\n+Corvane\r\n") + Mod("Corvane", true, kOn) +
                       Mod("Corvane Tweaks", false, kOnC),
                   {"--mo2", "%MO2%"}, 0, {{"mod-file-hidden", "%MO2%\\mods\\Corvane Tweaks"}}, "", kModDll,
                   "MO2/mods/Corvane Tweaks/F4SE/Plugins/Corvane.ini"},
        LayoutCase{"LowerPriorityModLoses",
                   GameWithoutPlugin() + Instance("+Corvane\r\n+Corvane Tweaks\r\n") + Mod("Corvane", true, kOn) +
                       Mod("Corvane Tweaks", false, kOnC),
                   {"--mo2", "%MO2%"}, 0, {{"mod-file-hidden", "%MO2%\\mods\\Corvane Tweaks"}}, "", kModDll, kModIni},
        LayoutCase{"DisabledModLoadsNothing",
                   GameWithoutPlugin() + Instance("-Corvane\r\n") + Mod("Corvane", true, kOn), {"--mo2", "%MO2%"}, 3,
                   {{"mod-disabled", "%MO2%\\mods\\Corvane\\F4SE\\Plugins\\Corvane.dll"}}, "mod-disabled", "", ""},
        // Mod Organizer 2 lists a mod that its list leaves out as disabled.
        LayoutCase{"ModLeftOutOfTheList",
                   GameWithoutPlugin() + Instance("+Other\r\n") + Mod("Other", false, "") + Mod("Corvane", true, kOn),
                   {"--mo2", "%MO2%"}, 3, {{"mod-disabled", "Corvane"}}, "mod-disabled", "", ""},
        LayoutCase{"DisabledModsSettingsAreNotSeen",
                   GameWithoutPlugin() + Instance("-Corvane Old\r\n+Corvane\r\n") + Mod("Corvane", true, kOn) +
                       Mod("Corvane Old", false, kOff),
                   {"--mo2", "%MO2%"}, 0, {}, "", kModDll, kModIni},
        LayoutCase{"ProfileGiven",
                   GameWithoutPlugin() + Instance({{"Default", "-Corvane\r\n"}, {"Survival", "+Corvane\r\n"}}, "Default") +
                       Mod("Corvane", true, kOn),
                   {"--mo2", "%MO2%", "--profile", "Survival"}, 0, {}, "", kModDll, kModIni},
        LayoutCase{"UnmanagedAndSeparators",
                   GameWithoutPlugin() +
                       Instance("# This file was automatically generated by Mod Organizer.\r\n*DLCRobot\r\n"
                                "-Tools_separator\r\n+Corvane\r\n") +
                       Mod("Tools_separator", false, "") + Mod("Corvane", true, kOn),
                   {"--mo2", "%MO2%"}, 0, {}, "", kModDll, kModIni},
        // The game's own Data is the lowest layer: its settings file counts
        // when no mod has one.
        LayoutCase{"SettingsOnlyInTheGamesData",
                   GameWithoutPlugin() + Settings(kOnC) + Instance("+Corvane\r\n") + Mod("Corvane", true, ""),
                   {"--mo2", "%MO2%"}, 0, {}, "", kModDll, "Fallout 4/Data/F4SE/Plugins/Corvane.ini"},
        LayoutCase{"ModHidesTheGamesCopy",
                   Game11026() + Settings(kOff) + Instance("+Corvane\r\n") + Mod("Corvane", true, kOn),
                   {"--mo2", "%MO2%"}, 0,
                   {{"mod-hides-data", "%GAME%\\Data\\F4SE\\Plugins\\Corvane.dll"},
                    {"mod-hides-data", "%GAME%\\Data\\F4SE\\Plugins\\Corvane.ini"}}, "",
                   kModDll, kModIni},
        // Mod Organizer 2 starts the game that it names, with its mods; the
        // game checked gets none of them.
        LayoutCase{"InstanceOfAnotherGame",
                   Game11026() + Settings(kOnC) +
                       Files{{"Other Game/Fallout4.exe", "exe:1.10.26.0"},
                             {"MO2/ModOrganizer.ini", "[General]\r\ngamePath=@ByteArray(%ROOT%\\\\Other Game)\r\n"
                                                      "selected_profile=Default\r\n"},
                             {"MO2/profiles/Default/modlist.txt", "+Corvane\r\n"}} +
                       Mod("Corvane", true, kOn),
                   {"--mo2", "%MO2%"}, 0, {{"mo2-other-game", "--game %ROOT%\\Other Game"}}, "",
                   "Fallout 4/Data/F4SE/Plugins/Corvane.dll", "Fallout 4/Data/F4SE/Plugins/Corvane.ini"},
        // Of its own game, with a byte-order mark in modlist.txt.
        LayoutCase{"InstanceOfThisGame",
                   Game11026() + Settings(kOnC) +
                       Files{{"MO2/ModOrganizer.ini", "[General]\r\ngamePath=@ByteArray(%ROOT%\\\\Fallout 4)\r\n"
                                                      "selected_profile=Default\r\n"},
                             {"MO2/profiles/Default/modlist.txt", "\xEF\xBB\xBF+Corvane\r\n"}} +
                       Mod("Corvane", true, kOn),
                   {"--mo2", "%MO2%"}, 0,
                   {{"mod-hides-data", "%GAME%\\Data\\F4SE\\Plugins\\Corvane.dll"},
                    {"mod-hides-data", "%GAME%\\Data\\F4SE\\Plugins\\Corvane.ini"}}, "",
                   kModDll, kModIni},
        // ModOrganizer.ini may keep the mods elsewhere, in Qt's forward slashes.
        LayoutCase{"ModsFolderElsewhere",
                   GameWithoutPlugin() +
                       Files{{"MO2/ModOrganizer.ini", "[General]\r\nselected_profile=@ByteArray(Default)\r\n"
                                                      "[Settings]\r\nmod_directory=%ROOT%\\\\Shared/Mods\r\n"},
                             {"MO2/profiles/Default/modlist.txt", "+Corvane\r\n"},
                             {"Shared/Mods/Corvane/F4SE/Plugins/Corvane.dll", kPlugin},
                             {"Shared/Mods/Corvane/F4SE/Plugins/Corvane.ini", kOn}},
                   {"--mo2", "%MO2%"}, 0, {}, "", "Shared/Mods/Corvane/F4SE/Plugins/Corvane.dll",
                   "Shared/Mods/Corvane/F4SE/Plugins/Corvane.ini"},
        // --mod in a global instance: its ModOrganizer.ini in
        // %LOCALAPPDATA%, its folders where base_directory (forward slashes)
        // or mod_directory (%BASE_DIR%, or a path of its own) put them.
        LayoutCase{"ModOfAGlobalInstance",
                   InstanceMovedAway("Modding/Fallout 4") + GlobalInstance("base_directory=%ROOT/%/Modding/Fallout 4\r\n"),
                   {"--mod", "%ROOT%\\Modding\\Fallout 4\\mods\\Corvane"}, 3,
                   {{"mod-file-hidden", "%ROOT%\\Modding\\Fallout 4\\mods\\Corvane"}, {"no-switch-on", ""}},
                   "no-switch-on", "Modding/Fallout 4/mods/Corvane/F4SE/Plugins/Corvane.dll",
                   "Modding/Fallout 4/overwrite/F4SE/Plugins/Corvane.ini"},
        LayoutCase{"ModOfAGlobalInstanceWithItsModsElsewhere",
                   GameWithoutPlugin() +
                       GlobalInstance("base_directory=%ROOT/%/Modding/Fallout 4\r\nmod_directory=%ROOT/%/Shared Mods\r\n") +
                       InstanceData("Modding/Fallout 4", "+Corvane\r\n") +
                       Overwrite(kOnC, "Modding/Fallout 4") +
                       Files{{"Shared Mods/Corvane/F4SE/Plugins/Corvane.dll", kPlugin},
                             {"Shared Mods/Corvane/F4SE/Plugins/Corvane.ini", kOff}},
                   {"--mod", "%ROOT%\\Shared Mods\\Corvane"}, 0,
                   {{"mod-file-hidden", "%ROOT%\\Modding\\Fallout 4\\overwrite\\F4SE\\Plugins\\Corvane.ini"}}, "",
                   "Shared Mods/Corvane/F4SE/Plugins/Corvane.dll", "Modding/Fallout 4/overwrite/F4SE/Plugins/Corvane.ini"},
        LayoutCase{"ModOfAGlobalInstanceInAProtonPrefix",
                   InstanceMovedAway("pfx/drive_c/Modding/Fallout 4") + Prefix() +
                       GlobalInstance("base_directory=C:/Modding/Fallout 4\r\n", kPrefixLocal),
                   {"--mod", "%ROOT%\\pfx\\drive_c\\Modding\\Fallout 4\\mods\\Corvane"}, 3,
                   {{"mod-file-hidden", "%ROOT%\\pfx\\drive_c\\Modding\\Fallout 4\\mods\\Corvane"}, {"no-switch-on", ""}},
                   "no-switch-on", "pfx/drive_c/Modding/Fallout 4/mods/Corvane/F4SE/Plugins/Corvane.dll",
                   "pfx/drive_c/Modding/Fallout 4/overwrite/F4SE/Plugins/Corvane.ini"},
        // mods beside overwrite, and no ModOrganizer.ini that places them:
        // overwrite's file wins in the game, which the check cannot know.
        LayoutCase{"ModOfAnInstanceThatIsNotFound",
                   InstanceMovedAway("Modding/Fallout 4"),
                   {"--mod", "%ROOT%\\Modding\\Fallout 4\\mods\\Corvane"}, 3,
                   {{"mo2-profile-unseen", "--mo2"}}, "mo2-profile-unseen", "", ""},
        // A portable instance in a prefix: its ini's C: is the prefix's
        // drive_c, its D: the prefix's dosdevices\d:.
        LayoutCase{"InstanceInAProtonPrefix",
                   GameWithoutPlugin() + Prefix() +
                       Files{{"pfx/drive_c/Modding/MO2/ModOrganizer.ini",
                              "[General]\r\ngameName=Fallout 4\r\ngamePath=@ByteArray(C:\\\\Games\\\\Fallout 4)\r\n"
                              "selected_profile=@ByteArray(Default)\r\n[Settings]\r\nbase_directory=C:/Modding/MO2\r\n"}} +
                       InstanceData("pfx/drive_c/Modding/MO2", "+Corvane\r\n") +
                       Mod("Corvane", true, kOn, "pfx/drive_c/Modding/MO2") + Overwrite(kOnC, "pfx/drive_c/Modding/MO2"),
                   {"--mo2", "%ROOT%\\pfx\\drive_c\\Modding\\MO2"}, 0,
                   {{"mod-file-hidden", "%ROOT%\\pfx\\drive_c\\Modding\\MO2\\overwrite"}}, "",
                   "pfx/drive_c/Modding/MO2/mods/Corvane/F4SE/Plugins/Corvane.dll",
                   "pfx/drive_c/Modding/MO2/overwrite/F4SE/Plugins/Corvane.ini"},
        LayoutCase{"InstanceInAProtonPrefixWithModsOnAnotherDrive",
                   GameWithoutPlugin() + Prefix() +
                       Files{{"pfx/drive_c/Modding/MO2/ModOrganizer.ini",
                              "[General]\r\nselected_profile=@ByteArray(Default)\r\n[Settings]\r\n"
                              "base_directory=C:/Modding/MO2\r\nmod_directory=D:/mods\r\n"}} +
                       InstanceData("pfx/drive_c/Modding/MO2", "+Corvane\r\n") +
                       Mod("Corvane", true, kOnC, "pfx/dosdevices/d:"),
                   {"--mo2", "%ROOT%\\pfx\\drive_c\\Modding\\MO2"}, 0, {}, "",
                   "pfx/dosdevices/d:/mods/Corvane/F4SE/Plugins/Corvane.dll",
                   "pfx/dosdevices/d:/mods/Corvane/F4SE/Plugins/Corvane.ini"},
        // A QString path as Qt 5 writes it: "Möds" as M\xf6\x64s, the d
        // after an escape escaped too.
        LayoutCase{"ModsFolderInQt5sEscapes",
                   GameWithoutPlugin() +
                       Files{{"MO2/ModOrganizer.ini", "[General]\r\nselected_profile=@ByteArray(Default)\r\n"
                                                      "[Settings]\r\nmod_directory=%ROOT/%/M\\xf6\\x64s/mods\r\n"},
                             {"MO2/overwrite", kFolder},
                             {"MO2/profiles/Default/modlist.txt", "+Corvane\r\n"}} +
                       Mod("Corvane", true, kOnC, "Möds"),
                   {"--mo2", "%MO2%"}, 0, {}, "", "Möds/mods/Corvane/F4SE/Plugins/Corvane.dll",
                   "Möds/mods/Corvane/F4SE/Plugins/Corvane.ini"},
        // Mod Organizer's virtual folder shows a file of any path under the
        // game's short one.
        LayoutCase{"ModsFolderPastWindowsPathLimit",
                   GameWithoutPlugin() +
                       Files{{"MO2/ModOrganizer.ini", "[General]\r\nselected_profile=@ByteArray(Default)\r\n"
                                                      "[Settings]\r\nmod_directory=%ROOT/%/" + kDeep + "/mods\r\n"},
                             {"MO2/overwrite", kFolder},
                             {"MO2/profiles/Default/modlist.txt", "+Corvane\r\n"}} +
                       Mod("Corvane", true, kOnC, kDeep),
                   {"--mo2", "%MO2%"}, 0, {}, "", kDeep + "/mods/Corvane/F4SE/Plugins/Corvane.dll", kDeepIni},
        // A profile of Cyrillic name as ModOrganizer.ini may hold it: the
        // byte array of its UTF-8 with each byte escaped, as Mod Organizer 2
        // (Qt 5 and 6) writes it; a QString in Qt 5's UTF-16 escapes; raw
        // UTF-8 (Qt 6's QString, or an edit by hand); UTF-16 escapes in a
        // byte array.
        LayoutCase{"ProfileNameInQtsByteArray",
                   CyrillicInstance("@ByteArray(\\xd0\\x9c\\xd0\\xbe\\xd0\\xb4\\xd1\\x8b)"), {"--mo2", "%MO2%"}, 0,
                   {}, "", kCyrillicDll, kCyrillicIni},
        LayoutCase{"ProfileNameInQt5sEscapes", CyrillicInstance("\\x41c\\x43e\\x434\\x44b"), {"--mo2", "%MO2%"}, 0,
                   {}, "", kCyrillicDll, kCyrillicIni},
        LayoutCase{"ProfileNameInUtf8", CyrillicInstance("Моды"), {"--mo2", "%MO2%"}, 0, {}, "", kCyrillicDll,
                   kCyrillicIni},
        LayoutCase{"ProfileNameInUtf16EscapesOfAByteArray",
                   CyrillicInstance("@ByteArray(\\x41c\\x43e\\x434\\x44b)"), {"--mo2", "%MO2%"}, 0, {}, "",
                   kCyrillicDll, kCyrillicIni},
        // Another mod's Corvane.dll, another program's, wins: it is that
        // mod's file, so Corvane's own belongs elsewhere.
        LayoutCase{"AnotherModsCorvaneDllWins",
                   GameWithoutPlugin() + Instance("+Other\r\n+Corvane\r\n") + Mod("Corvane", true, kOn) +
                       Files{{"MO2/mods/Other/F4SE/Plugins/Corvane.dll", "dll:file:EmptyPlugin.dll"}},
                   {"--mo2", "%MO2%"}, 3,
                   {{"mod-file-hidden", "%MO2%\\mods\\Corvane"},
                    {"dll-not-corvane", "remove it from mod Other, whose file it is, or let mod Corvane, whose "
                                        "Corvane.dll it hides, win: move mod Corvane below mod Other"}},
                   "dll-not-corvane", "", ""},
        // base_directory moves mods, overwrite and profiles together.
        LayoutCase{"BaseDirectoryElsewhere",
                   GameWithoutPlugin() +
                       Files{{"MO2/ModOrganizer.ini", "[General]\r\nselected_profile=@ByteArray(Default)\r\n"
                                                      "[Settings]\r\nbase_directory=%ROOT%/MO2 Data\r\n"},
                             {"MO2 Data/profiles/Default/modlist.txt", "+Corvane\r\n"},
                             {"MO2 Data/mods/Corvane/F4SE/Plugins/Corvane.dll", kPlugin},
                             {"MO2 Data/mods/Corvane/F4SE/Plugins/Corvane.ini", kOff},
                             {"MO2 Data/overwrite/F4SE/Plugins/Corvane.ini", kOnC}},
                   {"--mo2", "%MO2%"}, 0, {{"mod-file-hidden", "%ROOT%\\MO2 Data\\overwrite\\F4SE\\Plugins\\Corvane.ini"}}, "",
                   "MO2 Data/mods/Corvane/F4SE/Plugins/Corvane.dll", "MO2 Data/overwrite/F4SE/Plugins/Corvane.ini"},
        // A renamed copy installed by hand in the game's Data and again as a
        // mod: F4SE sees one file of that name, the mod's.
        LayoutCase{"RenamedCopyInDataAndInAMod",
                   GameWithoutPlugin() + Files{{"Fallout 4/Data/F4SE/Plugins/zz_Corvane.dll", kPlugin}} +
                       Instance("+Corvane\r\n") +
                       Files{{"MO2/mods/Corvane/F4SE/Plugins/zz_Corvane.dll", kPlugin},
                             {"MO2/mods/Corvane/F4SE/Plugins/Corvane.ini", kOn}},
                   {"--mo2", "%MO2%"}, 0, {}, "", "MO2/mods/Corvane/F4SE/Plugins/zz_Corvane.dll", kModIni},
        LayoutCase{"WrapperFolderInAMod",
                   GameWithoutPlugin() + Instance("+Corvane\r\n") +
                       Files{{"MO2/mods/Corvane/Corvane-1.3.0/F4SE/Plugins/Corvane.dll", kPlugin},
                             {"MO2/mods/Corvane/Corvane-1.3.0/F4SE/Plugins/Corvane.ini", kOn}},
                   {"--mo2", "%MO2%"}, 3,
                   {{"dll-missing", "%MO2%"},
                    {"dll-misplaced", "move the folder %MO2%\\mods\\Corvane\\Corvane-1.3.0\\F4SE into %MO2%\\mods\\Corvane"},
                    {"settings-missing", ""}}, "dll-missing",
                   "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Placed, Layout,
    ::testing::Values(
        // The archive unpacked beside Fallout4.exe instead of into Data.
        LayoutCase{"InTheGamesFolder",
                   GameWithoutPlugin() + Files{{"Fallout 4/F4SE/Plugins/Corvane.dll", kPlugin},
                                               {"Fallout 4/F4SE/Plugins/Corvane.ini", kOn}},
                   {}, 3,
                   {{"dll-missing", "Data\\F4SE\\Plugins"},
                    {"dll-misplaced", "move the folder %GAME%\\F4SE into %GAME%\\Data"},
                    {"settings-missing", ""}}, "dll-missing",
                   "", ""},
        LayoutCase{"InAFolderOfItsOwnUnderData",
                   GameWithoutPlugin() + Files{{"Fallout 4/Data/Corvane-1.3.0/F4SE/Plugins/Corvane.dll", kPlugin},
                                               {"Fallout 4/Data/Corvane-1.3.0/F4SE/Plugins/Corvane.ini", kOn}},
                   {}, 3,
                   {{"dll-missing", "Data\\F4SE\\Plugins"},
                    {"dll-misplaced", "move the folder %GAME%\\Data\\Corvane-1.3.0\\F4SE into %GAME%\\Data"},
                    {"settings-missing", ""}}, "dll-missing",
                   "", ""},
        LayoutCase{"InAFolderOfItsOwnInTheGamesFolder",
                   GameWithoutPlugin() + Files{{"Fallout 4/Corvane-1.3.0/F4SE/Plugins/Corvane.dll", kPlugin}},
                   {}, 3,
                   {{"dll-missing", ""},
                    {"dll-misplaced", "move the folder %GAME%\\Corvane-1.3.0\\F4SE into %GAME%\\Data"},
                    {"settings-missing", ""}}, "dll-missing",
                   "", ""},
        LayoutCase{"WrapperFolderInAModFolder",
                   GameWithoutPlugin() + Files{{"mods/Corvane 1.3.0/Corvane-1.3.0/F4SE/Plugins/Corvane.dll", kPlugin}},
                   {"--mod", "%MOD%"}, 3,
                   {{"dll-missing", ""},
                    {"dll-misplaced", "move the folder %MOD%\\Corvane-1.3.0\\F4SE into %MOD%"},
                    {"settings-missing", ""}}, "dll-missing",
                   "", ""},
        // A stray copy beside a good one: the good one loads.
        LayoutCase{"StrayBesideTheRightOne",
                   Game11026() + Settings(kOn) + Files{{"Fallout 4/Data/Corvane.dll", kPlugin}}, {}, 0,
                   {{"dll-misplaced", "%GAME%\\Data\\Corvane.dll"}}, "", "Fallout 4/Data/F4SE/Plugins/Corvane.dll",
                   "Fallout 4/Data/F4SE/Plugins/Corvane.ini"},
        // Following the advice of the three above gives this.
        LayoutCase{"MovedWhereItBelongs", Game11026() + Settings(kOn), {}, 0, {}, "",
                   "Fallout 4/Data/F4SE/Plugins/Corvane.dll", "Fallout 4/Data/F4SE/Plugins/Corvane.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

// Vortex keeps each mod in its staging folder (marked by the file
// __vortex_staging_folder) and deploys it into Data, by default as hard
// links, listing what it deployed in Data\vortex.deployment.json. The game
// reads Data: a staging copy edited after the deployment is not what it sees.
const char kStaged[] = "Vortex/mods/Corvane-1-3-0/F4SE/Plugins/";
const char kStagedIni[] = "%ROOT%\\Vortex\\mods\\Corvane-1-3-0\\F4SE\\Plugins\\Corvane.ini";
const char kDeployedDll[] = "Fallout 4/Data/F4SE/Plugins/Corvane.dll";
const char kDeployedIni[] = "Fallout 4/Data/F4SE/Plugins/Corvane.ini";
Files VortexMarker() { return {{"Vortex/mods/__vortex_staging_folder", "{\"instance\":\"r1sPd3Wq\"}"}}; }
Files Staged(const std::string& settings) {
    return {{std::string(kStaged) + "Corvane.dll", kPlugin}, {std::string(kStaged) + "Corvane.ini", settings}};
}
Files DeployedDll() { return {{kDeployedDll, std::string("hardlink:") + kStaged + "Corvane.dll"}}; }
Files DeployedIni(const std::string& settings) { return {{kDeployedIni, settings}}; }
Files LinkedIni() { return {{kDeployedIni, std::string("hardlink:") + kStaged + "Corvane.ini"}}; }
Files DeploymentList() {
    const std::string file = R"(", "source": "Corvane-1-3-0", "target": "", "time": 1766990000000})";
    return {{"Fallout 4/Data/vortex.deployment.json",
             R"({"instance": "r1sPd3Wq", "version": 1, "deploymentMethod": "hardlink_activator", )"
             R"("deploymentTime": 1766990000000, "stagingPath": "%ROOT%\\Vortex\\mods", )"
             R"("targetPath": "%ROOT%\\Fallout 4\\Data", "gameId": "fallout4", "files": [)"
             R"({"relPath": "F4SE\\Plugins\\Corvane.dll)" + file + R"(, {"relPath": "F4SE\\Plugins\\Corvane.ini)" +
                 file + "]}"}};
}
const std::vector<std::string> kStagedMod = {"--mod", "%ROOT%\\Vortex\\mods\\Corvane-1-3-0"};

INSTANTIATE_TEST_SUITE_P(
    Vortex, Layout,
    ::testing::Values(
        LayoutCase{"StagingEditedAfterTheDeployment",
                   GameWithoutPlugin() + VortexMarker() + Staged(kOn) + DeployedDll() + DeployedIni(kOff) +
                       DeploymentList(),
                   kStagedMod, 3, {{"vortex-not-deployed", kStagedIni}, {"no-switch-on", ""}}, "no-switch-on",
                   kDeployedDll, kDeployedIni},
        LayoutCase{"KnownByItsDeploymentListAlone",
                   GameWithoutPlugin() + Staged(kOn) + DeployedDll() + DeployedIni(kOff) + DeploymentList(), kStagedMod,
                   3, {{"vortex-not-deployed", kStagedIni}, {"no-switch-on", ""}}, "no-switch-on", kDeployedDll,
                   kDeployedIni},
        LayoutCase{"KnownByItsHardLinkAlone", GameWithoutPlugin() + Staged(kOn) + DeployedDll() + DeployedIni(kOff),
                   kStagedMod, 3, {{"vortex-not-deployed", kStagedIni}, {"no-switch-on", ""}}, "no-switch-on",
                   kDeployedDll, kDeployedIni},
        // The staging folder given whole, not one mod of it.
        LayoutCase{"WholeStagingFolder",
                   GameWithoutPlugin() + VortexMarker() + Staged(kOn) + DeployedDll() + DeployedIni(kOff) +
                       DeploymentList(),
                   {"--mod", "%ROOT%\\Vortex\\mods"}, 3, {{"vortex-not-deployed", kStagedIni}, {"no-switch-on", ""}},
                   "no-switch-on", kDeployedDll, kDeployedIni},
        LayoutCase{"DeployedAsStaged",
                   GameWithoutPlugin() + VortexMarker() + Staged(kOn) + DeployedDll() + LinkedIni() + DeploymentList(),
                   kStagedMod, 0, {}, "", kDeployedDll, kDeployedIni},
        LayoutCase{"NeverDeployed", GameWithoutPlugin() + VortexMarker() + Staged(kOn), kStagedMod, 3,
                   {{"vortex-not-deployed", "Corvane-1-3-0\\F4SE\\Plugins\\Corvane.dll"},
                    {"vortex-not-deployed", kStagedIni},
                    {"dll-missing", "Vortex has not deployed it"},
                    {"settings-missing", ""}},
                   "dll-missing", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder given in place of the one asked for: one line that names the
// folder to give, exit 2.
struct WrongFolderCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string line;
};

class WrongFolder : public ::testing::TestWithParam<WrongFolderCase> {};

TEST_P(WrongFolder, SaysWhichFolderToGive) {
    TempFolder root;
    // Beside the instance: Mod Organizer's program folder, whose instances
    // are global, and an instance whose profiles folder is missing.
    MakeFixture(root.path, Game11026() + Settings(kOn) + Instance({{"Default", "+Corvane\r\n"}}, "Default") +
                               Mod("Corvane", true, kOn) + GlobalInstance("") +
                               Files{{"Mod Organizer 2/ModOrganizer.exe", ""},
                                     {"Bare/ModOrganizer.ini", "[General]\r\nselected_profile=@ByteArray(Default)\r\n"},
                                     {"Bare/mods", kFolder}});
    SetEnvironmentVariableA("LOCALAPPDATA", (root.path + "\\LocalAppData").c_str());
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments) arguments.push_back(Replaced(argument, root.path));
    const HostRun run = RunHost(arguments);
    EXPECT_EQ(run.exitCode, 2u) << run.output;
    EXPECT_EQ(run.output, "corvane-host: " + Replaced(GetParam().line, root.path) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Given, WrongFolder,
    ::testing::Values(
        WrongFolderCase{"GameIsData", {"--game", "%GAME%\\Data"},
                        "%GAME%\\Data is the game's Data folder: give the game's folder, %GAME%, the one "
                        "that holds Fallout4.exe"},
        WrongFolderCase{"GameIsThePluginsFolder", {"--game", "%GAME%\\Data\\F4SE\\Plugins"},
                        "%GAME%\\Data\\F4SE\\Plugins is a folder in the game: give the game's folder, "
                        "%GAME%, the one that holds Fallout4.exe"},
        WrongFolderCase{"GameIsFallout4Exe", {"--game", "%GAME%\\Fallout4.exe"},
                        "%GAME%\\Fallout4.exe is the game's program: give the game's folder, %GAME%, "
                        "the one that holds Fallout4.exe"},
        WrongFolderCase{"GameIsTheFolderAbove", {"--game", "%ROOT%"},
                        "%ROOT% is the folder above the game's: give the game's folder, %GAME%, the one "
                        "that holds Fallout4.exe"},
        WrongFolderCase{"ModIsItsPluginsFolder", {"--game", "%GAME%", "--mod", "%MO2%\\mods\\Corvane\\F4SE\\Plugins"},
                        "--mod %MO2%\\mods\\Corvane\\F4SE\\Plugins is a folder inside the mod: give --mod the mod's "
                        "own folder, %MO2%\\mods\\Corvane, the one that holds F4SE\\Plugins\\Corvane.dll (it stands "
                        "for the game's Data)"},
        WrongFolderCase{"ModIsItsF4seFolder", {"--game", "%GAME%", "--mod", "%MO2%\\mods\\Corvane\\F4SE"},
                        "--mod %MO2%\\mods\\Corvane\\F4SE is a folder inside the mod: give --mod the mod's own folder, "
                        "%MO2%\\mods\\Corvane, the one that holds F4SE\\Plugins\\Corvane.dll (it stands for the game's "
                        "Data)"},
        WrongFolderCase{"Mo2IsItsModsFolder", {"--game", "%GAME%", "--mo2", "%MO2%\\mods"},
                        "--mo2 %MO2%\\mods holds no ModOrganizer.ini: give it the instance's folder, %MO2%"},
        WrongFolderCase{"Mo2IsAProfileFolder", {"--game", "%GAME%", "--mo2", "%MO2%\\profiles\\Default"},
                        "--mo2 %MO2%\\profiles\\Default holds no ModOrganizer.ini: give it the instance's folder, %MO2%"},
        WrongFolderCase{"NoSuchProfile", {"--game", "%GAME%", "--mo2", "%MO2%", "--profile", "Survival"},
                        "profile Survival (--profile) has no modlist.txt in %MO2%\\profiles: give --profile one of "
                        "Default"},
        WrongFolderCase{"Mo2IsTheProgramFolder", {"--game", "%GAME%", "--mo2", "%ROOT%\\Mod Organizer 2"},
                        "--mo2 %ROOT%\\Mod Organizer 2 is Mod Organizer 2's program folder, and its instances are "
                        "global (no ModOrganizer.ini there): give --mo2 the instance's folder, "
                        "%ROOT%\\LocalAppData\\ModOrganizer\\Fallout 4"},
        WrongFolderCase{"NoProfilesFolder", {"--game", "%GAME%", "--mo2", "%ROOT%\\Bare"},
                        "the profiles folder %ROOT%\\Bare\\profiles of the instance %ROOT%\\Bare does not exist, "
                        "so no profile can be read: give --mo2 the folder of the instance that Mod Organizer 2 runs, "
                        "whose profiles folder holds a folder for each profile"},
        WrongFolderCase{"ModOutsideTheInstance", {"--game", "%GAME%", "--mo2", "%MO2%", "--mod", "%GAME%\\..\\MO2"},
                        "--mod %MO2% is not in the mods folder of --mo2 %MO2%: give one of them, --mo2 for the "
                        "instance or --mod for a mod manager's folder of its own"},
        WrongFolderCase{"ProfileWithoutAnInstance", {"--game", "%GAME%", "--profile", "Default"},
                        "--profile Default needs --mo2, or --mod in a Mod Organizer 2 instance's mods folder"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
