// The message routine of the log module, called directly: texts that the
// plugin's own messages never reach.
#include <gtest/gtest.h>

#include <string>

#include "host_run.h"
#include "log/IDebugLog.h"

namespace {

TEST(Message, TextIsCutAt8191CharactersAndPercentSignsInArgumentsStay) {
    RemoveLogFolders();
    IDebugLog::Open();
    const std::string longText(10000, 'x');
    IDebugLog::Message("%s", longText.c_str());
    IDebugLog::Message("%s and %d%%", "100% sure %d", 5);
    // Both lines are in the file as soon as the routine returns.
    const std::string content = ReadFile(LogPath());
    const std::string cut = std::string(8191, 'x') + "\r\n";
    ASSERT_EQ(content.size(), cut.size() + 21);
    EXPECT_TRUE(content.compare(0, cut.size(), cut) == 0) << "the long line is not 8191 x's";
    EXPECT_EQ(content.substr(cut.size()), "100% sure %d and 5%\r\n");
}

}  // namespace
