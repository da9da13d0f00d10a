// The patch sets as the shipped DLL writes them into the stand-in game.
#include <gtest/gtest.h>

#include "host_run.h"
#include "test_support.h"

namespace {

const char kSettingsFile[] = "Data\\F4se\\Plugins\\Corvane.ini";

class EveryRuntime : public ::testing::TestWithParam<std::uint32_t> {};

// Each key is read once, and a switch's bytes are written, each patch under
// its own pair of protection changes, before the next key is read.
TEST_P(EveryRuntime, AllSwitchesWriteEveryCellInTableOrder) {
    const std::uint32_t runtime = GetParam();
    const HostRun run = RunHost(std::vector<std::string>{"--runtime", Hex(runtime), "--trace"} + Switches(AllKeys()));
    ASSERT_EQ(run.exitCode, 0u) << run.output;

    std::vector<std::string> expected;
    for (const std::string& key : AllKeys()) {
        expected.push_back("read [Settings] " + key + " = 1 (default 0, file " + kSettingsFile + ")");
        for (const ExpectedSite& site : SitesOf(runtime, {key})) {
            const std::string size = site.bytes.size() == 2 ? "1" : "6";
            expected.push_back("protect " + SiteName(site.offset) + " " + size + " execute-read-write (was execute-read)");
            expected.push_back("restore " + SiteName(site.offset) + " " + size + " execute-read");
            expected.push_back("written " + SiteName(site.offset) + "  " + site.bytes);
        }
    }
    EXPECT_EQ(run.Events({"read", "protect", "restore", "written"}), expected);
    EXPECT_EQ(run.Value("patches"), "12 (22 bytes)");
    EXPECT_EQ(BytesOf(run.Values("changed")), BytesOf(ExpectedSites(runtime)));
    EXPECT_EQ(run.Value("protection"), "execute-read");
    EXPECT_EQ(run.Values("log-line"), std::vector<std::string>{VERSION_LINE});
}

// Switches that are off leave their sites alone; J writes its six bytes first.
TEST_P(EveryRuntime, OnlySwitchesThatAreOnAreWritten) {
    const std::uint32_t runtime = GetParam();
    for (const std::vector<std::string>& keys : std::vector<std::vector<std::string>>{
             {"iConditionJ"}, {"iConditionA", "iConditionC", "iConditionE", "iConditionG", "iConditionI"},
             {"iConditionB", "iConditionD", "iConditionF", "iConditionH"}}) {
        const HostRun run = RunHost(std::vector<std::string>{"--runtime", Hex(runtime)} + Switches(keys));
        const std::vector<ExpectedSite> sites = SitesOf(runtime, keys);
        EXPECT_EQ(run.Values("written"), WrittenLines(sites)) << keys[0];
        EXPECT_EQ(BytesOf(run.Values("changed")), BytesOf(sites)) << keys[0];
        EXPECT_EQ(run.Value("protection"), "execute-read");
    }
}

INSTANTIATE_TEST_SUITE_P(PatchSets, EveryRuntime, ::testing::Values(kRuntime194, kRuntime11020, kRuntime11026),
                         [](const auto& info) { return Hex(info.param); });

struct SwitchValue {
    const char* text;
    bool on;
};

class SwitchValues : public ::testing::TestWithParam<SwitchValue> {};

TEST_P(SwitchValues, AnyNonZeroNumberTurnsASwitchOn) {
    const HostRun run = RunHost({"--runtime", "0x010A01A0", "--set", std::string("iConditionC=") + GetParam().text});
    const std::vector<std::string> expected =
        GetParam().on ? std::vector<std::string>{"+0xE9A7AA  EB"} : std::vector<std::string>{};
    EXPECT_EQ(run.Values("written"), expected);
    EXPECT_EQ(run.Values("changed"), expected);
}

INSTANTIATE_TEST_SUITE_P(PatchSets, SwitchValues,
                         ::testing::Values(SwitchValue{"1", true}, SwitchValue{"2", true}, SwitchValue{"12345", true},
                                           SwitchValue{"-1", true}, SwitchValue{"0", false},
                                           SwitchValue{"abc", false}, SwitchValue{"", false}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PatchSets, NoSettingsFileChangesNoProtection) {
    const HostRun run = RunHost({"--trace"});
    EXPECT_EQ(run.Values("read").size(), 10u);
    for (const std::string& read : run.Values("read")) EXPECT_NE(read.find(" = 0 "), std::string::npos) << read;
    EXPECT_TRUE(run.Values("protect").empty());
    EXPECT_TRUE(run.Values("changed").empty());
    EXPECT_EQ(run.Value("load"), "true");
}

TEST(PatchSets, SettingsOutsideTheSettingsSectionAreIgnored) {
    TempFolder folder;
    WriteWholeFile(folder.path + "\\other.ini", "[Other]\r\niConditionA=1\r\n");
    const HostRun run = RunHost({"--ini", folder.path + "\\other.ini"});
    EXPECT_TRUE(run.Values("changed").empty());
}

// A second application reads the file afresh and keeps what the first wrote.
TEST(PatchSets, SecondApplicationAddsToTheFirst) {
    TempFolder folder;
    WriteWholeFile(folder.path + "\\second.ini", "[Settings]\r\niConditionA=0\r\niConditionB=1\r\n");
    const HostRun run = RunHost(std::vector<std::string>{"--steps", "query,load,ini:" + folder.path + "\\second.ini,load"} +
                                Switches({"iConditionA"}));
    EXPECT_EQ(run.Values("written"),
              (std::vector<std::string>{"+0xB94ADB  E9 F2 00 00 00 90", "+0xE9AA13  EB", "+0xE9AA24  EB"}));
    EXPECT_EQ(BytesOf(run.Values("changed")), BytesOf(SitesOf(kRuntime11026, {"iConditionA", "iConditionB"})));
}

// A site whose protection cannot be changed is skipped, and said so; the
// others are still written.
TEST(PatchSets, FailedProtectionChangeSkipsOnlyThatPatch) {
    const HostRun run = RunHost(std::vector<std::string>{"--fail-protect", "0xB94ADB", "--trace"} +
                                Switches({"iConditionA", "iConditionC"}));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Events({"protect", "restore"}),
              (std::vector<std::string>{"protect +0xB94ADB 6 failed (injected)",
                                        "protect +0xE9A7AA 1 execute-read-write (was execute-read)",
                                        "restore +0xE9A7AA 1 execute-read"}));
    EXPECT_EQ(run.Values("changed"), std::vector<std::string>{"+0xE9A7AA  EB"});
    EXPECT_EQ(run.Value("protection"), "execute-read");
    EXPECT_EQ(run.Values("log-line"), (std::vector<std::string>{
                                          VERSION_LINE,
                                          "patch at +0xB94ADB skipped: its protection could not be changed"}));
}

}  // namespace
