// What each runtime's patch set must write, column by column, in the order
// of writing. Kept apart from the plugin's own table on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ExpectedSite {
    std::string key;
    std::uint32_t offset;
    std::string bytes;
};

constexpr std::uint32_t kRuntime194 = 0x01090040;
constexpr std::uint32_t kRuntime11020 = 0x010A0140;
constexpr std::uint32_t kRuntime11026 = 0x010A01A0;

inline const std::vector<ExpectedSite>& ExpectedSites(std::uint32_t runtime) {
    static const char kNear[] = "E9 F2 00 00 00 90";
    static const char kFill[] = "EB 49 90 90 90 90";
    static const char kOp[] = "EB";
    static const std::vector<ExpectedSite> k194 = {
        {"iConditionA", 0xB7D0EB, kNear}, {"iConditionB", 0xE82BB3, kOp}, {"iConditionB", 0xE82BC4, kOp},
        {"iConditionC", 0xE8294A, kOp},   {"iConditionD", 0xE82994, kOp}, {"iConditionE", 0xE829BE, kOp},
        {"iConditionF", 0xE82A36, kOp},   {"iConditionG", 0xE82A55, kOp}, {"iConditionH", 0xE82BEB, kOp},
        {"iConditionI", 0xE829ED, kOp},   {"iConditionJ", 0xE82A8C, kFill}, {"iConditionJ", 0xE82B22, kOp},
    };
    static const std::vector<ExpectedSite> k11020 = {
        {"iConditionA", 0xB94A8B, kNear}, {"iConditionB", 0xE9A953, kOp}, {"iConditionB", 0xE9A964, kOp},
        {"iConditionC", 0xE9A6EA, kOp},   {"iConditionD", 0xE9A734, kOp}, {"iConditionE", 0xE9A75E, kOp},
        {"iConditionF", 0xE9A7D6, kOp},   {"iConditionG", 0xE9A7F5, kOp}, {"iConditionH", 0xE9A98B, kOp},
        {"iConditionI", 0xE9A78D, kOp},   {"iConditionJ", 0xE9A82C, kFill}, {"iConditionJ", 0xE9A8C2, kOp},
    };
    static const std::vector<ExpectedSite> k11026 = {
        {"iConditionA", 0xB94ADB, kNear}, {"iConditionB", 0xE9AA13, kOp}, {"iConditionB", 0xE9AA24, kOp},
        {"iConditionC", 0xE9A7AA, kOp},   {"iConditionD", 0xE9A7F4, kOp}, {"iConditionE", 0xE9A81E, kOp},
        {"iConditionF", 0xE9A896, kOp},   {"iConditionG", 0xE9A8B5, kOp}, {"iConditionH", 0xE9AA4B, kOp},
        {"iConditionI", 0xE9A84D, kOp},   {"iConditionJ", 0xE9A8EC, kFill}, {"iConditionJ", 0xE9A982, kOp},
    };
    static const std::vector<ExpectedSite> kNone;
    switch (runtime) {
        case kRuntime194: return k194;
        case kRuntime11020: return k11020;
        case kRuntime11026: return k11026;
        default: return kNone;
    }
}

inline const std::vector<std::string>& AllKeys() {
    static const std::vector<std::string> keys = {"iConditionA", "iConditionB", "iConditionC", "iConditionD",
                                                  "iConditionE", "iConditionF", "iConditionG", "iConditionH",
                                                  "iConditionI", "iConditionJ"};
    return keys;
}
