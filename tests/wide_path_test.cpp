// The host's paths for the wide file functions: Windows opens a plain path
// of at most 259 UTF-16 units (MAX_PATH, 260, counts the NUL), so one of 260
// or more needs the "\\?\" prefix. Wine opens plain paths of any length, so
// no run under it shows a path left without one: the paths are looked at
// here, as the file functions get them.
#include <gtest/gtest.h>

#include <string>

#include "common/wide.h"

namespace {

using corvane::common::Wide;
using corvane::common::WidePath;

// A path of length UTF-16 units that starts with start, filled with 'x'.
std::string PathOf(std::size_t length, const std::string& start) {
    return start + std::string(length - Wide(start).size(), 'x');
}

struct PathCase {
    const char* name;
    std::string path;
    std::string given;  // what the wide function gets, in UTF-8
};

class WidePathFor : public ::testing::TestWithParam<PathCase> {};

TEST_P(WidePathFor, PrefixFromTwoHundredSixtyUnits) {
    EXPECT_EQ(WidePath(GetParam().path), Wide(GetParam().given));
}

const std::string kDrive = "C:\\Games\\";
// 100 letters of two bytes each in UTF-8, one UTF-16 unit each.
const std::string kCyrillic = [] {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\xD0\x96";
    return text;
}();

INSTANTIATE_TEST_SUITE_P(
    Host, WidePathFor,
    ::testing::Values(PathCase{"Drive259", PathOf(259, kDrive), PathOf(259, kDrive)},
                      PathCase{"Drive260", PathOf(260, kDrive), "\\\\?\\" + PathOf(260, kDrive)},
                      PathCase{"Drive300", PathOf(300, kDrive), "\\\\?\\" + PathOf(300, kDrive)},
                      PathCase{"Network260", PathOf(260, "\\\\server\\share\\"),
                               "\\\\?\\UNC\\server\\share\\" + PathOf(260, "\\\\server\\share\\").substr(15)},
                      // Counted in UTF-16 units, not in UTF-8's bytes.
                      PathCase{"LettersOfTwoBytes259", PathOf(259, kDrive + kCyrillic), PathOf(259, kDrive + kCyrillic)},
                      PathCase{"LettersOfTwoBytes260", PathOf(260, kDrive + kCyrillic),
                               "\\\\?\\" + PathOf(260, kDrive + kCyrillic)},
                      PathCase{"AlreadyPrefixed", "\\\\?\\" + PathOf(296, kDrive), "\\\\?\\" + PathOf(296, kDrive)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
