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
    EXPECT_EQ(ReadWholeFile(LogPath()), std::string(8191, 'x') + "\r\n100% sure %d and 5%\r\n");
}

}  // namespace
