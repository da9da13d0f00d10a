// The debug log of the shipped DLL, each test in a documents folder of its
// own: its content, its sharing and its fallbacks. documents_test.cpp has
// the log in the prefix's own documents folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_run.h"
#include "test_support.h"

namespace {

const char kVersionLine[] = VERSION_LINE;
const char kEditorLine[] = "loaded in editor, marking as incompatible";

TEST(Log, NextStartTruncatesAndEveryLineIsCopiedToStandardOutput) {
    TempFolder documents;
    RunHost({"--documents", documents.path});
    WriteWholeFile(LogPathIn(documents.path), "a longer line from an earlier start\r\nand another one\r\n");
    const HostRun run = RunHost({"--documents", documents.path, "--editor"});
    EXPECT_EQ(ReadFile(LogPathIn(documents.path)), VERSION_LINE "\r\nloaded in editor, marking as incompatible\r\n");
    EXPECT_EQ(run.Values("stdout-line"), (std::vector<std::string>{kVersionLine, kEditorLine}));
}

// Readers may look while the game runs; other writers may not. The exit
// routine lets the file go when the module is unloaded.
TEST(Log, ReadersAllowedWhileOpenAndClosedAtUnload) {
    const HostRun run = RunHost({"--steps", "query,probe,unload,probe"});
    EXPECT_EQ(run.Values("probe"), (std::vector<std::string>{"read allowed, write refused",
                                                             "read allowed, write allowed"}));
}

// Each line reaches the system as it is written: nothing is lost when the
// process is killed without running any exit routine.
TEST(Log, LinesSurviveTheProcessBeingKilled) {
    TempFolder documents;
    const HostRun run = RunHost({"--documents", documents.path, "--editor", "--steps", "query,kill"});
    EXPECT_EQ(run.exitCode, 9u);
    EXPECT_EQ(ReadFile(LogPathIn(documents.path)), VERSION_LINE "\r\nloaded in editor, marking as incompatible\r\n");
}

// Each line is handed to the system as it is written: its text flushed,
// then its line end flushed. Wine's C runtime writes at every line end by
// itself, so no file shows a missing flush; the plugin's own calls do.
TEST(Log, EachLineIsFlushedAsItIsWritten) {
    TempFolder documents;
    const HostRun run = RunHost({"--documents", documents.path, "--editor", "--trace"});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Values("stream-call"),
              (std::vector<std::string>{"fputs " VERSION_LINE, "fflush", "fputc 0x0A", "fflush",
                                        std::string("fputs ") + kEditorLine, "fflush", "fputc 0x0A", "fflush"}))
        << run.output;
}

// A query followed by Init in one process: the second open closes the first
// stream and truncates the same file; nothing stays held afterwards.
TEST(Log, SecondOpenReusesTheFile) {
    TempFolder documents;
    const HostRun run = RunHost({"--documents", documents.path, "--editor", "--steps", "query,init,unload,probe"});
    EXPECT_EQ(ReadFile(LogPathIn(documents.path)), VERSION_LINE "\r\n");
    EXPECT_FALSE(PathExists(LogPathIn(documents.path) + "0"));
    EXPECT_EQ(run.Value("probe"), "read allowed, write allowed");
}

enum class Holder { Writer, ExclusiveReader };

struct FallbackCase {
    const char* name;
    Holder holder;
    int held;             // Corvane.log and then this many numbered names - 1
    const char* written;  // the suffix of the name that gets the log; null: none
};

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(Fallback, HeldNamesAreSkippedInOrder) {
    const FallbackCase& c = GetParam();
    TempFolder documents;
    const std::string log = LogPathIn(documents.path);
    RunHost({"--documents", documents.path});  // creates the folders
    const std::vector<std::string> names = {"", "0", "1", "2", "3", "4"};
    std::vector<HANDLE> held;
    for (int i = 0; i < c.held; ++i) {
        const std::string path = log + names[i];
        WriteWholeFile(path, "held\r\n");
        const DWORD access = c.holder == Holder::Writer ? GENERIC_WRITE : GENERIC_READ;
        const DWORD share = c.holder == Holder::Writer ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
        held.push_back(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << path;
    }
    for (std::size_t i = held.size(); i < names.size(); ++i) DeleteFileA((log + names[i]).c_str());

    const HostRun run = RunHost({"--documents", documents.path, "--editor"});
    for (HANDLE file : held) CloseHandle(file);

    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Values("stdout-line"), (std::vector<std::string>{kVersionLine, kEditorLine}));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string content = ReadFile(log + names[i]);
        if (static_cast<int>(i) < c.held) {
            EXPECT_EQ(content, "held\r\n") << "Corvane.log" << names[i];
        } else if (c.written != nullptr && names[i] == c.written) {
            EXPECT_EQ(content, VERSION_LINE "\r\nloaded in editor, marking as incompatible\r\n");
        } else {
            EXPECT_FALSE(PathExists(log + names[i])) << "Corvane.log" << names[i];
        }
    }
    // Nothing but these names: no further fallback such as Corvane.log5.
    std::vector<std::string> expected(names.begin(), names.begin() + c.held);
    if (c.written != nullptr) expected.push_back(c.written);
    for (std::string& name : expected) name = "Corvane.log" + name;
    std::vector<std::string> found = corvane::common::FolderEntries(log.substr(0, log.find_last_of('\\')));
    std::sort(expected.begin(), expected.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

INSTANTIATE_TEST_SUITE_P(Log, Fallback,
                         ::testing::Values(FallbackCase{"HeldByWriter", Holder::Writer, 1, "0"},
                                           FallbackCase{"HeldByExclusiveReader", Holder::ExclusiveReader, 1, "0"},
                                           FallbackCase{"ZeroHeldToo", Holder::Writer, 2, "1"},
                                           FallbackCase{"FirstFiveHeld", Holder::Writer, 5, "4"},
                                           FallbackCase{"AllSixHeld", Holder::Writer, 6, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The documents path with the log's 35-character path and the NUL must fit
// in 260 bytes: exactly fitting works, one more character and the plugin
// runs on standard output alone. Either way the log is nowhere else: not in
// the game folder, the plugin's current folder, where a log path emptied by
// a failed append would put it. An empty game folder: Corvane changes
// nothing there, so the host ends with 3.
TEST(Log, LongestDocumentsPathThatFits) {
    for (const std::size_t extra : {0, 1}) {
        TempFolder base;
        const std::string game = base.path + "\\game";
        ASSERT_TRUE(CreateDirectoryA(game.c_str(), nullptr));
        const std::size_t length = 260 - 1 - 35 + extra;
        const std::string documents = base.path + "\\" + std::string(length - base.path.size() - 1, 'd');
        ASSERT_EQ(documents.size(), length);
        const HostRun run = RunHost({"--documents", documents, "--game", game});
        ASSERT_EQ(run.exitCode, 3u) << run.output;
        EXPECT_EQ(run.Values("stdout-line"), std::vector<std::string>{kVersionLine});
        const std::string log = documents + "\\My Games\\Fallout4\\F4SE\\Corvane.log";
        if (extra == 0) {
            EXPECT_EQ(ReadFile(log), VERSION_LINE "\r\n");
            EXPECT_EQ(corvane::common::FolderEntries(log.substr(0, log.find_last_of('\\'))),
                      std::vector<std::string>{"Corvane.log"});
        } else {
            EXPECT_FALSE(PathExists(documents)) << "a folder was made for a path that does not fit";
        }
        EXPECT_EQ(corvane::common::FolderEntries(game), std::vector<std::string>{}) << "made in the game folder";
    }
}

TEST(Log, ForwardSlashesSeparateFoldersToo) {
    TempFolder base;
    std::string documents = base.path + "/docs/inner";
    const HostRun run = RunHost({"--documents", documents});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(ReadFile(base.path + "\\docs\\inner\\My Games\\Fallout4\\F4SE\\Corvane.log"),
              VERSION_LINE "\r\n");
}

}  // namespace
