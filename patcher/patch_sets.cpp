#include "patch_sets.h"

namespace patcher {

namespace {

// jmp rel32 +0xF2, nop: lands 0xF7 bytes past the site.
const std::uint8_t kNearJump[] = {0xE9, 0xF2, 0x00, 0x00, 0x00, 0x90};
// jmp rel8 +0x49, four nops: lands 0x4B bytes past the site.
const std::uint8_t kShortJumpWithFill[] = {0xEB, 0x49, 0x90, 0x90, 0x90, 0x90};
// The opcode of jmp rel8 alone: turns a conditional short jump into an
// unconditional one and keeps the game's displacement byte.
const std::uint8_t kShortJumpOpcode[] = {0xEB};

constexpr Bytes NearJump = {kNearJump, sizeof kNearJump};
constexpr Bytes ShortJumpWithFill = {kShortJumpWithFill, sizeof kShortJumpWithFill};
constexpr Bytes ShortJumpOpcode = {kShortJumpOpcode, sizeof kShortJumpOpcode};
constexpr Bytes None = {nullptr, 0};

}  // namespace

// The columns of kPatchSets, in this order.
const std::uint32_t kPatchedRuntimes[kRuntimeCount] = {
    kRuntime_1_9_4, kRuntime_1_10_20, kRuntime_1_10_26};

// Switches in the order they are read; a row's two sites in the order written.
const SwitchRow kPatchSets[kSwitchCount] = {
    //  key            first site          second site        1.9.4                   1.10.20                 1.10.26
    {"iConditionA", NearJump,          None,            {{0xB7D0EB},           {0xB94A8B},           {0xB94ADB}}},
    {"iConditionB", ShortJumpOpcode,   ShortJumpOpcode, {{0xE82BB3, 0xE82BC4}, {0xE9A953, 0xE9A964}, {0xE9AA13, 0xE9AA24}}},
    {"iConditionC", ShortJumpOpcode,   None,            {{0xE8294A},           {0xE9A6EA},           {0xE9A7AA}}},
    {"iConditionD", ShortJumpOpcode,   None,            {{0xE82994},           {0xE9A734},           {0xE9A7F4}}},
    {"iConditionE", ShortJumpOpcode,   None,            {{0xE829BE},           {0xE9A75E},           {0xE9A81E}}},
    {"iConditionF", ShortJumpOpcode,   None,            {{0xE82A36},           {0xE9A7D6},           {0xE9A896}}},
    {"iConditionG", ShortJumpOpcode,   None,            {{0xE82A55},           {0xE9A7F5},           {0xE9A8B5}}},
    {"iConditionH", ShortJumpOpcode,   None,            {{0xE82BEB},           {0xE9A98B},           {0xE9AA4B}}},
    {"iConditionI", ShortJumpOpcode,   None,            {{0xE829ED},           {0xE9A78D},           {0xE9A84D}}},
    {"iConditionJ", ShortJumpWithFill, ShortJumpOpcode, {{0xE82A8C, 0xE82B22}, {0xE9A82C, 0xE9A8C2}, {0xE9A8EC, 0xE9A982}}},
};

}  // namespace patcher
