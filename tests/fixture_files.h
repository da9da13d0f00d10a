// Small game folders for the tests of the game check: the files of a
// fixture, as a list, and the folder built from them.
#pragma once

#include <string>
#include <vector>

#include "host_run.h"

// A file of a fixture: its path under the test's folder, with '/' between
// parts, and its content; kPlugin stands for the built Corvane.dll, an
// "exe:" content for a stand-in Fallout4.exe of that version ("exe:none"
// carries no version resource), a "dll:" content for the built Corvane.dll
// altered: "cut:N" keeps its first N bytes, "32-bit" marks its headers as a
// 32-bit DLL's, "version:A.B.C" gives its version resource that version,
// "file:NAME" is another DLL built here; a "hardlink:PATH" content makes it
// a hard link to the fixture's file PATH (made before it), as Vortex
// deploys; kFolder for a folder of that name.
struct FixtureFile {
    std::string path, content;
};
inline constexpr char kPlugin[] = "plugin";
inline constexpr char kFolder[] = "folder";
inline constexpr char kGame[] = "Fallout 4/";
inline constexpr char kPluginsFolder[] = "Fallout 4/Data/F4SE/Plugins/";
inline constexpr char kMod[] = "mods/Corvane 1.3.0/";

using Files = std::vector<FixtureFile>;
Files operator+(Files left, const Files& right);

Files Exe(const std::string& version);
// f4se_loader.exe and f4se_<underscored>.dll beside Fallout4.exe.
Files ScriptExtender(const std::string& underscored);
Files Plugin();  // Corvane.dll in Data\F4SE\Plugins
Files Settings(const std::string& text);  // Corvane.ini there
// Fallout4.exe of version, its F4SE, and Corvane.dll in Data\F4SE\Plugins.
Files Game(const std::string& version, const std::string& underscored);
Files Game11026();

// The built Corvane.dll altered as a "dll:" content says (above).
std::string AlteredPlugin(const std::string& how);
// Builds the files under root (and root\Fallout 4 in any case).
void MakeFixture(const std::string& root, const Files& files);
// The codes of the report's findings, in order.
std::vector<std::string> FindingCodes(const HostRun& run);
// text with %GAME% (root\Fallout 4), %MOD% (root\mods\Corvane 1.3.0), %MO2%
// (root\MO2, an instance of Mod Organizer 2) and %ROOT% put in.
std::string Replaced(std::string text, const std::string& root);

// How F4SE would load Corvane in a fixture: the runtime, and the paths
// under the test's folder of the DLL that it loads and of the file that the
// settings reader opens ("" for none). No runtime: F4SE will not load it.
struct AsLoaded {
    std::string runtime, dll, settings;
};
inline constexpr char kNoSettings[] = "";
// The report starts with the verdict, which gives the sites and the finding
// that decides it (code, "" when it changes something), and the exit
// status follows it.
void ExpectVerdict(const HostRun& run, int sites, const std::string& code);
// The sites that the plugin writes when F4SE loads it as loaded says: a
// plain run of that DLL, runtime and settings file, without the check.
int SitesWhenLoaded(const std::string& root, const AsLoaded& loaded);
