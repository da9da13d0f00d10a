// platform::AppendText at the edge of its buffer: a result that needs every
// byte fits, one that needs a byte more is refused and leaves the buffer as
// it was. The C runtime's strcat_s, which it guards, ends the process on
// Windows and empties the buffer under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct AppendCase {
    const char* name;
    std::size_t size;  // the buffer's
    std::string start, suffix;
    bool fits;  // start + suffix and the NUL within size bytes
};

class AppendText : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendText, FitsOnlyWithRoomForTheNul) {
    const AppendCase& c = GetParam();
    // Guard bytes past the buffer's size show a write beyond it.
    const char kGuard = '#';
    std::vector<char> buffer(c.size + 8, kGuard);
    std::copy(c.start.begin(), c.start.end(), buffer.begin());
    buffer[c.start.size()] = '\0';

    EXPECT_EQ(platform::AppendText(buffer.data(), c.size, c.suffix.c_str()), c.fits);
    EXPECT_EQ(std::string(buffer.data()), c.fits ? c.start + c.suffix : c.start);
    EXPECT_EQ(std::string(buffer.begin() + c.size, buffer.end()), std::string(8, kGuard));
}

// The log's own figures: a documents path of 224 characters and the 35 of
// \My Games\Fallout4\F4SE\Corvane.log fill MAX_PATH, 260, with the NUL.
const std::string kLogPath = "\\My Games\\Fallout4\\F4SE\\Corvane.log";

INSTANTIATE_TEST_SUITE_P(
    Platform, AppendText,
    ::testing::Values(AppendCase{"EveryByteUsed", 8, "abc", "defg", true},
                      AppendCase{"OneByteShort", 8, "abc", "defgh", false},
                      AppendCase{"TwoBytesShort", 8, "abc", "defghi", false},
                      AppendCase{"EmptySuffixIntoAFullBuffer", 4, "abc", "", true},
                      AppendCase{"NothingIntoOneByte", 1, "", "", true},
                      AppendCase{"OneCharacterIntoOneByte", 1, "", "a", false},
                      AppendCase{"LogPathFits", 260, std::string(224, 'd'), kLogPath, true},
                      AppendCase{"LogPathOneOver", 260, std::string(225, 'd'), kLogPath, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
