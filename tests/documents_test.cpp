// Runs whose plugin finds the prefix's own documents folder through the
// real lookup. These tests share that folder with each other (and with the
// message routine's test), so they take turns.
#include <gtest/gtest.h>

#include "fixture_files.h"
#include "host_run.h"
#include "test_support.h"

namespace {

const char kVersionLine[] = VERSION_LINE;

// The root of the drive of the host's game folder, which is its current
// folder while the plugin runs; the game folder lies under the temp folder.
std::string HostDriveRoot() {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp, 3);
}

TEST(Log, NormalStartCreatesTheFoldersAndHoldsTheVersionLineAlone) {
    RemoveLogFolders();
    const HostRun run = RunHostWithRealDocuments(Switches({"iConditionA"}));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(ReadFile(LogPath()), VERSION_LINE "\r\n");
    EXPECT_EQ(run.Values("stdout-line"), std::vector<std::string>{kVersionLine});
}

// The documents folder cannot be found: the two failure lines, on standard
// output only, and no folder or file anywhere, neither in the documents
// folder nor, for an empty folder path, at the root of the current drive;
// the query goes on.
TEST(Log, DocumentsFolderFailureIsReportedOnStandardOutputOnly) {
    RemoveLogFolders();
    const std::string strayFolder = HostDriveRoot() + "My Games";
    ASSERT_FALSE(PathExists(strayFolder)) << strayFolder << " was there before the run";
    const HostRun run = RunHostWithRealDocuments({"--documents-fail", "0x80004005:0x3", "--trace"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Values("documents"), std::vector<std::string>{"folder 0x8005 type 0"});
    EXPECT_EQ(run.Values("stdout-line"),
              (std::vector<std::string>{
                  "SHGetFolderPath 00000005 failed (result = 80004005 lasterr = 00000003)",
                  "Assertion failed in IDebugLog.cpp (64): SUCCEEDED(err) (code = FFFFFFFF80004005 (-2147467259))",
                  kVersionLine}));
    EXPECT_EQ(run.Value("query"), "accepted");
    EXPECT_FALSE(PathExists(DocumentsFolder() + "\\My Games"));
    const bool strayFolderMade = PathExists(strayFolder);
    EXPECT_FALSE(strayFolderMade) << "the plugin made " << strayFolder;
    if (strayFolderMade) RemoveTree(strayFolder);  // this run's own
}

TEST(Init, WithoutSettingsWritesOnlyTheLog) {
    RemoveLogFolders();
    const HostRun run = RunHostWithRealDocuments({"--init", "--runtime", "0x01000000"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("init"), "0");
    EXPECT_TRUE(run.Values("changed").empty());
    EXPECT_EQ(ReadFile(LogPath()), VERSION_LINE "\r\n");
}

// A check of a player's game (--game) gives the plugin a documents folder of
// the run's own: the player's real Corvane.log is never written by it.
TEST(DryRunGame, LeavesThePlayersLogAlone) {
    RemoveLogFolders();
    TempFolder root;
    MakeFixture(root.path, Game11026() + Settings("[Settings]\r\niConditionA=1\r\n"));
    const HostRun run = RunHostWithRealDocuments({"--game", root.path + "\\Fallout 4"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Values("written").size(), 1u) << run.output;
    EXPECT_FALSE(PathExists(DocumentsFolder() + "\\My Games")) << run.output;
    EXPECT_NE(run.Value("log"), LogPath()) << run.output;
}

// --time calls the plugin with no hooks, so it finds the prefix's own
// documents folder.
TEST(DryRun, TimeReportsTheChangedBytesOnly) {
    const HostRun run = RunHostWithRealDocuments({"--time", "--set", "iConditionA=1"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.FirstMissingInOrder(
                  {"note --time watches no calls: no sites written and no patch count; changed shows the bytes",
                   "changed +0xB94ADB  E9 F2 00 00 00 90", "protection execute-read"}),
              "")
        << "missing or out of order\n" << run.output;
    for (const char* key : {"patches", "written", "call"}) {
        EXPECT_TRUE(run.Values(key).empty()) << key << "\n" << run.output;
    }
}

}  // namespace
