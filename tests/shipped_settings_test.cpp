// The settings file in the release archive, loaded through the plugin.
#include <gtest/gtest.h>

#include "host_run.h"
#include "test_support.h"

namespace {

std::string ShippedSettings() { return BinaryFolder() + "shipped\\Corvane.ini"; }

TEST(ShippedSettings, EverySwitchIsThereAndOff) {
    const HostRun run = RunHost({"--ini", ShippedSettings(), "--trace"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_EQ(run.Values("read").size(), 10u);
    for (const std::string& read : run.Values("read")) EXPECT_NE(read.find(" = 0 "), std::string::npos) << read;
    EXPECT_TRUE(run.Values("changed").empty());
    const std::string text = ReadFile(ShippedSettings());
    for (const std::string& key : AllKeys()) {
        EXPECT_NE(text.find("\r\n" + key + "=0\r\n"), std::string::npos) << key;
    }
}

TEST(ShippedSettings, SettingOneKeyTo1PatchesThatSwitch) {
    std::string text = ReadFile(ShippedSettings());
    const std::size_t at = text.find("iConditionD=0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 13, "iConditionD=1");
    TempFolder folder;
    WriteWholeFile(folder.path + "\\Corvane.ini", text);
    const HostRun run = RunHost({"--ini", folder.path + "\\Corvane.ini", "--runtime", "1.10.26"});
    EXPECT_EQ(run.Values("changed"), std::vector<std::string>{"+0xE9A7F4  EB"});
}

}  // namespace
