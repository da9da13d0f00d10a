// Init, the entry for loaders that pass no records.
#include <gtest/gtest.h>

#include "host_run.h"
#include "test_support.h"

namespace {

class InitOnRuntime : public ::testing::TestWithParam<std::uint32_t> {};

// Whatever the game's version, Init writes the 1.10.20 column; it stores no
// runtime, so a load after it writes nothing more.
TEST_P(InitOnRuntime, AppliesThe11020SetAndStoresNoRuntime) {
    const HostRun run = RunHost(std::vector<std::string>{"--runtime", Hex(GetParam()), "--steps", "init,load"} +
                                Switches(AllKeys()));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("init"), "0");
    EXPECT_EQ(run.Values("written"), WrittenLines(ExpectedSites(kRuntime11020)));
    EXPECT_EQ(BytesOf(run.Values("changed")), BytesOf(ExpectedSites(kRuntime11020)));
    EXPECT_EQ(run.Value("protection"), "execute-read");
    EXPECT_EQ(run.Value("load"), "true");
    EXPECT_EQ(run.Values("log-line"), std::vector<std::string>{VERSION_LINE});
    EXPECT_EQ(run.Values("stdout-line"), std::vector<std::string>{VERSION_LINE});
    EXPECT_EQ(run.Value("host-service"), "");  // no query, no host service
}

INSTANTIATE_TEST_SUITE_P(Init, InitOnRuntime, ::testing::Values(0x01090040u, 0x010A01A0u, 0x00000001u),
                         [](const auto& info) { return Hex(info.param); });

TEST(Init, WithoutSettingsWritesOnlyTheLog) {
    RemoveLogFolders();
    const HostRun run = RunHost({"--init", "--runtime", "0x01000000"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("init"), "0");
    EXPECT_TRUE(run.Values("changed").empty());
    EXPECT_EQ(ReadFile(LogPath()), VERSION_LINE "\r\n");
}

}  // namespace
