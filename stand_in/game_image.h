// The stand-in game's code: a region of this exe's own image, at the offsets
// the plugin patches, filled with a known pattern and protected
// execute-read like real game code (or as a test asks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::stand_in {

// First and one-past-last page of the region, as offsets from the image
// base; together they cover every site of every patch set.
constexpr std::uint32_t kRegionBegin = 0xB7D000;
constexpr std::uint32_t kRegionEnd = 0xE9B000;

std::uint8_t* ImageBase();
std::uint8_t PatternAt(std::uint32_t offset);

// Fills the region with the pattern and gives it protection. False, with a
// reason, when this exe's image does not hold the region.
bool PrepareGameCode(std::uint32_t protection, std::string* error);

struct ChangedRun {
    std::uint32_t offset;
    std::vector<std::uint8_t> bytes;
};
// Every run of bytes that differs from the pattern, in address order.
std::vector<ChangedRun> ChangedRuns();

// The name of the protection that the whole region has, such as
// "execute-read", else a list of the ranges and their protections.
std::string RegionProtection();

std::string ProtectionName(std::uint32_t protection);
// The protections that a region can start with, by name; false for others.
bool ProtectionByName(const std::string& name, std::uint32_t* protection);
std::string ProtectionNames();  // those names, comma-separated

}  // namespace corvane::stand_in
