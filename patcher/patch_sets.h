#pragma once

#include <cstddef>
#include <cstdint>

namespace patcher {

// Runtime versions in the host's encoding, (major << 24) | (minor << 16) | (patch << 4).
constexpr std::uint32_t kRuntime_1_9_4 = 0x01090040;
constexpr std::uint32_t kRuntime_1_10_20 = 0x010A0140;
constexpr std::uint32_t kRuntime_1_10_26 = 0x010A01A0;

constexpr int kRuntimeCount = 3;
constexpr int kSwitchCount = 10;

struct Bytes {
    const std::uint8_t* data;
    std::size_t length;  // 0: the switch has no second site
};

// One switch: its settings key, the bytes for its first and second site, and
// for each runtime the offsets of those sites from the image base.
struct SwitchRow {
    const char* key;
    Bytes first;
    Bytes second;
    std::uint32_t offsets[kRuntimeCount][2];
};

extern const std::uint32_t kPatchedRuntimes[kRuntimeCount];
extern const SwitchRow kPatchSets[kSwitchCount];

}  // namespace patcher
