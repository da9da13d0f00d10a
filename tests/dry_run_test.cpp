// The stand-in host as a dry-run tool: what its report says for a set of
// arguments, and how it turns bad arguments away.
#include <gtest/gtest.h>

#include "host_run.h"
#include "test_support.h"

namespace {

struct ReportCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> lines;  // must appear in this order, among others
    std::vector<std::string> absent = {};  // keys that the report must not hold
};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, SaysWhatHappenedInOrder) {
    const HostRun run = RunHost(GetParam().arguments);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.FirstMissingInOrder(GetParam().lines), "") << "missing or out of order\n" << run.output;
    for (const std::string& key : GetParam().absent) EXPECT_TRUE(run.Values(key).empty()) << key << "\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    DryRun, Report,
    ::testing::Values(
        ReportCase{"OneSwitchOn11026",
                   {"--runtime", "1.10.26", "--set", "iConditionA=1"},
                   {"runtime 0x010A01A0 (1.10.26)", "query accepted", "written +0xB94ADB  E9 F2 00 00 00 90",
                    "load true", "patches 1 (6 bytes)", "protection execute-read", "log-line " VERSION_LINE}},
        ReportCase{"SwitchJOn194",
                   {"--runtime", "1.9.4", "--set", "iConditionJ=1"},
                   {"runtime 0x01090040 (1.9.4)", "query accepted", "written +0xE82A8C  EB 49 90 90 90 90",
                    "written +0xE82B22  EB", "load true", "patches 2 (7 bytes)", "protection execute-read"}},
        ReportCase{"HexRuntimeAndValue2",
                   {"--runtime", "0x010A0140", "--set", "iConditionB=2", "--set", "iConditionH=1"},
                   {"runtime 0x010A0140 (1.10.20)", "written +0xE9A953  EB", "written +0xE9A964  EB",
                    "written +0xE9A98B  EB", "patches 3 (3 bytes)"}},
        ReportCase{"NewerRuntimePatchesNothing",
                   {"--runtime", "1.10.163", "--set", "iConditionA=1"},
                   {"runtime 0x010A0A30 (1.10.163)", "query accepted", "load true", "patches 0 (0 bytes)"}},
        ReportCase{"EditorIsRefused",
                   {"--editor", "--set", "iConditionA=1"},
                   {"editor yes", "query refused: editor", "patches 0 (0 bytes)", "log-line " VERSION_LINE,
                    "log-line loaded in editor, marking as incompatible"}},
        ReportCase{"InitUses11020",
                   {"--init", "--runtime", "1.10.26", "--set", "iConditionC=1"},
                   {"call init", "written +0xE9A6EA  EB", "init 0", "patches 1 (1 bytes)"}},
        ReportCase{"TooOldShowsTheBox",
                   {"--runtime", "1.9.3", "--dismiss-box"},
                   {"runtime 0x01090030 (1.9.3)",
                    "box \"UNSUPPORTED GAME VERSION.\" (caption \"Corvane\") shown and dismissed",
                    "query refused: runtime older than 1.9.4, box shown", "patches 0 (0 bytes)"}},
        ReportCase{"ValuesAfterEquals",
                   {"--runtime=1.9.4", "--set=iConditionJ=1", "--set=iConditionA=0"},
                   {"runtime 0x01090040 (1.9.4)", "written +0xE82A8C  EB 49 90 90 90 90", "written +0xE82B22  EB",
                    "patches 2 (7 bytes)"}},
        ReportCase{"HexRuntimeAfterEquals",
                   {"--runtime=0x010A0140", "--set", "iConditionH=1"},
                   {"runtime 0x010A0140 (1.10.20)", "written +0xE9A98B  EB", "patches 1 (1 bytes)"}},
        ReportCase{"InitSaysRuntimeAndEditorDoNotApply",
                   {"--init", "--editor", "--runtime", "1.9.4", "--set", "iConditionC=1"},
                   {"note Init is given no runtime and no editor flag: --runtime and --editor do not apply",
                    "call init", "written +0xE9A6EA  EB", "init 0"},
                   {"runtime", "editor"}},
        ReportCase{"UnknownKeyIsNoted",
                   {"--set", "iConditionK=1", "--set", "iConditionA=1"},
                   {"note settings key iConditionK is not read; the plugin reads iConditionA to iConditionJ",
                    "written +0xB94ADB  E9 F2 00 00 00 90", "patches 1 (6 bytes)"}},
        ReportCase{"DllAfterEquals",
                   {"--dll=" + BinaryFolder() + "Corvane.dll", "--set", "iConditionA=1"},
                   {"dll " + BinaryFolder() + "Corvane.dll", "written +0xB94ADB  E9 F2 00 00 00 90"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DryRun, JsonHoldsTheSameAsOneObject) {
    const HostRun run = RunHost({"--json", "--runtime", "1.10.26", "--set", "iConditionA=1"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_EQ(run.output.front(), '{');
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line";
    for (const char* part : {R"("runtime":{"hex":"0x010A01A0","version":"1.10.26"})",
                             R"("query":{"accepted":true,"answer":"accepted"})", R"("load":true)",
                             R"("written":[{"offset":"0xB94ADB","bytes":"E9 F2 00 00 00 90"}])",
                             R"("patches":{"count":1,"bytes":6})", R"("protection":"execute-read")",
                             R"("log-line":[")" VERSION_LINE R"("])"}) {
        EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
};

class BadArguments : public ::testing::TestWithParam<ErrorCase> {};

const std::string kNotARuntime = ": neither a game version (1.10.26) nor a hex number (0x010A01A0)";

TEST_P(BadArguments, OneLineNamingTheProblemAndNothingLeftBehind) {
    const HostRun run = RunHost(GetParam().arguments);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.output, "corvane-host: " + GetParam().message + "\n");
    EXPECT_EQ(run.leftInTemp, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    DryRun, BadArguments,
    ::testing::Values(
        ErrorCase{"UnknownOption", {"--verbose"}, "unknown option --verbose"},
        ErrorCase{"RuntimeNotAVersion", {"--runtime", "1.x"}, "--runtime 1.x" + kNotARuntime},
        ErrorCase{"RuntimeFourParts", {"--runtime", "1.10.26.1"}, "--runtime 1.10.26.1" + kNotARuntime},
        ErrorCase{"RuntimeBadHex", {"--runtime", "0x1G"}, "--runtime 0x1G" + kNotARuntime},
        ErrorCase{"RuntimeMissing", {"--runtime"}, "--runtime needs a value"},
        ErrorCase{"SetWithoutEquals", {"--set", "iConditionA"}, "--set iConditionA: expected KEY=VALUE"},
        ErrorCase{"MissingSettingsFile", {"--ini", "C:\\no\\such.ini"}, "settings file C:\\no\\such.ini does not exist"},
        ErrorCase{"MissingDll", {"--dll", "C:\\no\\such.dll"}, "DLL C:\\no\\such.dll does not exist"},
        // Each value check, in both forms of passing a value.
        ErrorCase{"RuntimeAfterEquals", {"--runtime=1.x"}, "--runtime 1.x" + kNotARuntime},
        ErrorCase{"RuntimeDoubledPrefix", {"--runtime", "0x0x010A01A0"}, "--runtime 0x0x010A01A0" + kNotARuntime},
        ErrorCase{"RuntimeCapitalPrefix", {"--runtime", "0X010A01A0"}, "--runtime 0X010A01A0" + kNotARuntime},
        ErrorCase{"RuntimeNineHexDigits", {"--runtime", "0x0010A01A0"}, "--runtime 0x0010A01A0" + kNotARuntime},
        ErrorCase{"RuntimePrefixOnly", {"--runtime", "0x"}, "--runtime 0x" + kNotARuntime},
        ErrorCase{"RuntimeLeadingSpace", {"--runtime", " 1.10.26"}, "--runtime  1.10.26" + kNotARuntime},
        ErrorCase{"RuntimeSignedPart", {"--runtime", "1.+10.26"}, "--runtime 1.+10.26" + kNotARuntime},
        ErrorCase{"RuntimePartTooLarge", {"--runtime", "1.256.26"}, "--runtime 1.256.26" + kNotARuntime},
        ErrorCase{"RuntimeTwice", {"--runtime", "1.10.26", "--runtime", "1.10.20"}, "--runtime given more than once"},
        ErrorCase{"SetAfterEquals", {"--set=iConditionA"}, "--set iConditionA: expected KEY=VALUE"},
        ErrorCase{"SetWithoutKey", {"--set", "=1"}, "--set =1: expected KEY=VALUE"},
        ErrorCase{"SettingsFileAfterEquals", {"--ini=C:\\no\\such.ini"}, "settings file C:\\no\\such.ini does not exist"},
        ErrorCase{"DllAfterEqualsMissing", {"--dll=C:\\no\\such.dll"}, "DLL C:\\no\\such.dll does not exist"},
        ErrorCase{"SettingsFileAndSet", {"--ini", "C:\\windows\\win.ini", "--set", "iConditionA=1"},
                  "--ini excludes --set"},
        ErrorCase{"TimeAndInit", {"--time", "--init"}, "--init excludes --time"},
        ErrorCase{"UnexpectedArgument", {"1.10.26"}, "unexpected argument 1.10.26"},
        ErrorCase{"UnknownStep", {"--steps", "query,boot"}, "--steps: unknown step 'boot'"},
        ErrorCase{"FailProtectNotHex", {"--fail-protect=12"}, "--fail-protect 12: expected a hex offset such as 0xB94ADB"},
        // Inputs that a run would ignore are turned away.
        ErrorCase{"SetKeyTwice", {"--set", "iConditionA=1", "--set", "iconditiona=0"},
                  "--set iconditiona=0: key iconditiona given more than once"},
        ErrorCase{"InitAndSteps", {"--init", "--steps", "query"}, "--init excludes --steps"},
        ErrorCase{"TimeAndTrace", {"--time", "--trace"}, "--trace excludes --time"},
        ErrorCase{"TimeAndStandInDocuments", {"--time", "--documents", "C:\\users"}, "--time excludes --documents"},
        ErrorCase{"SettingsFileIsAFolder", {"--ini", "C:\\windows"}, "settings file C:\\windows is a folder"},
        ErrorCase{"DllIsAFolder", {"--dll=C:\\windows"}, "DLL C:\\windows is a folder"},
        ErrorCase{"DocumentsFailNotAPair", {"--documents-fail", "0x80004005"},
                  "--documents-fail 0x80004005: expected RESULT:LASTERROR"},
        ErrorCase{"MissingGameFolder", {"--game", "C:\\no\\Fallout 4"}, "game folder C:\\no\\Fallout 4 does not exist"},
        ErrorCase{"MissingModFolder", {"--game", "C:\\windows", "--mod", "C:\\no\\mod"},
                  "mod folder C:\\no\\mod does not exist"},
        ErrorCase{"ModIsTheGameFolder", {"--game", "C:\\windows", "--mod", "c:\\WINDOWS\\"},
                  "--mod c:\\WINDOWS is the game's own folder: leave --mod out to check the game's Data, or give it "
                  "the mod manager's folder for Corvane, the one that holds F4SE\\Plugins\\Corvane.dll"},
        ErrorCase{"ModWithoutGame", {"--mod", "C:\\windows"}, "--mod requires --game"},
        ErrorCase{"GameWithSet", {"--game", "C:\\windows", "--set", "iConditionA=1"}, "--set excludes --game"},
        ErrorCase{"GameWithSteps", {"--game", "C:\\windows", "--steps", "query"}, "--game excludes --steps"},
        ErrorCase{"TimeLimitNotANumber", {"--time-limit", "soon"},
                  "--time-limit soon: expected a number of seconds such as 30 or 0.5"},
        ErrorCase{"TimeLimitZero", {"--time-limit=0"}, "--time-limit 0: expected a number of seconds such as 30 or 0.5"},
        ErrorCase{"TimeLimitNegative", {"--time-limit", "-1"},
                  "--time-limit -1: expected a number of seconds such as 30 or 0.5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DryRun, SettingsFileInUseIsNamedAsUnreadable) {
    TempFolder folder;
    const std::string ini = folder.path + "\\locked.ini";
    WriteWholeFile(ini, "[Settings]\r\niConditionA=1\r\n");
    // Open with no sharing: any other open fails, whoever runs the test (root
    // reads a file without read permission).
    HANDLE locked = CreateFileA(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    const HostRun run = RunHost({"--ini", ini});
    CloseHandle(locked);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.output, "corvane-host: settings file " + ini + " cannot be read: another program holds it open\n");
    EXPECT_EQ(run.leftInTemp, std::vector<std::string>{});
}

TEST(DryRun, SettingsFileNotesWhatThePluginDoesNotRead) {
    TempFolder folder;
    const std::string ini = folder.path + "\\Corvane.ini";
    WriteWholeFile(ini, "[Settings]\r\niConditionA=1\r\niCONDITIONa=0\r\n; a comment\r\nbVerbose=1\r\n"
                        "[Extra]\r\niConditionB=1\r\n");
    const HostRun run = RunHost({"--ini", ini});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Values("note"), (std::vector<std::string>{
                                      "settings section [Extra] is not read; the plugin reads [Settings]",
                                      "settings key iCONDITIONa is given more than once; the first one counts",
                                      "settings key bVerbose is not read; the plugin reads iConditionA to iConditionJ"}));
    // The first line of the key counts: switch A is on.
    EXPECT_EQ(run.Values("written"), std::vector<std::string>{"+0xB94ADB  E9 F2 00 00 00 90"});
}

TEST(DryRun, DllWithoutTheExpectedExportsIsTurnedAway) {
    const std::string empty = BinaryFolder() + "EmptyPlugin.dll";
    const HostRun run = RunHost({"--dll", empty, "--init"});
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.output, "corvane-host: " + empty + " does not export Init\n");
    EXPECT_EQ(run.leftInTemp, std::vector<std::string>{});
}

}  // namespace
