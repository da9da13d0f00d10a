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

// The log is open before Init patches: a patch it has to skip is in the
// log, after the version line, not only on standard output.
TEST(Init, SkippedPatchIsLogged) {
    const HostRun run = RunHost({"--init", "--fail-protect", "0xB94A8B", "--set", "iConditionA=1"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::vector<std::string> lines = {VERSION_LINE,
                                            "patch at +0xB94A8B skipped: its protection could not be changed"};
    EXPECT_EQ(run.Values("log-line"), lines);
    EXPECT_EQ(run.Values("stdout-line"), lines);
    EXPECT_TRUE(run.Values("changed").empty()) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Init, InitOnRuntime, ::testing::Values(0x01090040u, 0x010A01A0u, 0x00000001u),
                         [](const auto& info) { return Hex(info.param); });

}  // namespace
