// The message routine of the log module, called directly: texts that the
// plugin's own messages never reach.
#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "host_run.h"
#include "log/IDebugLog.h"

namespace {

// What write puts on this process's standard output.
std::string StandardOutputOf(const std::function<void()>& write) {
    TempFolder folder;
    const std::string path = folder.path + "\\stdout.txt";
    std::fflush(stdout);
    const int saved = _dup(_fileno(stdout));
    const int capture = _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    _dup2(capture, _fileno(stdout));
    _close(capture);
    write();
    std::fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
    return ReadFile(path);
}

TEST(Message, TextIsCutAt8191CharactersAndPercentSignsInArgumentsStay) {
    RemoveLogFolders();
    const std::string longText(10000, 'x');
    const std::string printed = StandardOutputOf([&] {
        IDebugLog::Open();
        IDebugLog::Message("%s", longText.c_str());
        IDebugLog::Message("%s and %d%%", "100% sure %d", 5);
    });
    // Both lines are in the file as soon as the routine returns.
    const std::string content = ReadFile(LogPath());
    const std::string cut = std::string(8191, 'x') + "\r\n";
    ASSERT_EQ(content.size(), cut.size() + 21);
    EXPECT_TRUE(content.compare(0, cut.size(), cut) == 0) << "the long line is not 8191 x's";
    EXPECT_EQ(content.substr(cut.size()), "100% sure %d and 5%\r\n");
    // The same lines on standard output.
    const std::vector<std::string> lines = corvane::common::SplitLines(printed);
    ASSERT_EQ(lines.size(), 2u) << printed.substr(0, 200);
    EXPECT_TRUE(lines[0] == std::string(8191, 'x')) << "the long line on standard output is not 8191 x's";
    EXPECT_EQ(lines[1], "100% sure %d and 5%");
}

}  // namespace
