/*
 * Turns part of this exe's own image into game code that a plugin can patch, and tells afterwards
 * what was changed. A large static array stretches the image over the region; PrepareGameCode
 * fills the region with bytes computed from their offsets and then sets its protection.
 * ChangedRuns computes the same bytes again to compare, so no copy is kept, and its result means
 * something only after PrepareGameCode has succeeded. One table links protections and names in
 * both directions.
 */
#include "stand_in/game_image.h"

#include <windows.h>

#include <cstdio>

namespace corvane::stand_in {

namespace {

// Uninitialised, so it costs the exe no file size; the image places it above
// the code and data, which are far smaller than kRegionBegin.
alignas(4096) std::uint8_t g_image_space[16 << 20];

struct NamedProtection {
    std::uint32_t protection;
    const char* name;
    // The region can start with it: the host must read the region afterwards,
    // and in an image Wine turns a writable protection into a write-copy one.
    bool canStart;
};
const NamedProtection kProtections[] = {
    {PAGE_EXECUTE_READ, "execute-read", true},
    {PAGE_EXECUTE, "execute", true},
    {PAGE_READONLY, "read-only", true},
    {PAGE_EXECUTE_WRITECOPY, "execute-write-copy", true},
    {PAGE_EXECUTE_READWRITE, "execute-read-write", false},
    {PAGE_READWRITE, "read-write", false},
    {PAGE_WRITECOPY, "write-copy", false},
    {PAGE_NOACCESS, "no-access", false},
};

}  // namespace

std::uint8_t* ImageBase() { return reinterpret_cast<std::uint8_t*>(GetModuleHandleA(nullptr)); }

// The product wraps at 32 bits and its top byte is kept: offset 1 gives 0x9E, offset 2 gives 0x3C.
std::uint8_t PatternAt(std::uint32_t offset) {
    return static_cast<std::uint8_t>((offset * 2654435761u) >> 24);
}

bool PrepareGameCode(std::uint32_t protection, std::string* error) {
    std::uint8_t* begin = ImageBase() + kRegionBegin;
    std::uint8_t* end = ImageBase() + kRegionEnd;
    // Outside the array, the fill below would overwrite the exe's own code or data.
    if (begin < g_image_space || end > g_image_space + sizeof g_image_space) {
        *error = "this exe's image does not span the game code region";
        return false;
    }
    // Filled before the protection changes, since a write to a read-only page would fault.
    for (std::uint32_t offset = kRegionBegin; offset < kRegionEnd; ++offset) {
        ImageBase()[offset] = PatternAt(offset);
    }
    DWORD previous = 0;
    if (!VirtualProtect(begin, end - begin, protection, &previous)) {
        *error = "cannot protect the game code region " + ProtectionName(protection);
        return false;
    }
    return true;
}

// If only 0x10, 0x11 and 0x13 past some offset differ, the result is two runs, of two bytes and of
// one. A byte rewritten with its own pattern value counts as unchanged and ends a run.
std::vector<ChangedRun> ChangedRuns() {
    std::vector<ChangedRun> runs;
    bool inRun = false;
    for (std::uint32_t offset = kRegionBegin; offset < kRegionEnd; ++offset) {
        const std::uint8_t value = ImageBase()[offset];
        if (value == PatternAt(offset)) {
            inRun = false;
            continue;
        }
        if (!inRun) runs.push_back({offset, {}});
        runs.back().bytes.push_back(value);
        inRun = true;
    }
    return runs;
}

std::string ProtectionName(std::uint32_t protection) {
    for (const NamedProtection& named : kProtections) {
        if (named.protection == protection) return named.name;
    }
    // The match is exact, so a protection with a modifier bit, such as PAGE_GUARD, is shown as
    // hex.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(protection));
    return text;
}

bool ProtectionByName(const std::string& name, std::uint32_t* protection) {
    for (const NamedProtection& named : kProtections) {
        // A protection that cannot start is refused just like an unknown name.
        if (!named.canStart || name != named.name) continue;
        *protection = named.protection;
        return true;
    }
    return false;
}

std::string ProtectionNames() {
    std::string names;
    for (const NamedProtection& named : kProtections) {
        if (named.canStart) names += (names.empty() ? "" : ", ") + std::string(named.name);
    }
    return names;
}

std::string RegionProtection() {
    std::string ranges;
    bool uniform = true;
    DWORD first = 0;
    std::uint8_t* address = ImageBase() + kRegionBegin;
    std::uint8_t* const end = ImageBase() + kRegionEnd;
    while (address < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(address, &info, sizeof info) == 0) return "unknown";
        // The stretch that VirtualQuery reports can reach past the region, so it is cut at the
        // end.
        std::uint8_t* next = static_cast<std::uint8_t*>(info.BaseAddress) + info.RegionSize;
        if (next > end) next = end;
        if (address == ImageBase() + kRegionBegin) first = info.Protect;
        if (info.Protect != first) uniform = false;
        char range[64];
        std::snprintf(range, sizeof range, "+0x%X..+0x%X ",
                      static_cast<unsigned>(address - ImageBase()),
                      static_cast<unsigned>(next - ImageBase()));
        ranges += range + ProtectionName(info.Protect) + "; ";
        address = next;
    }
    // Several stretches with one protection still give the bare name; otherwise the list is
    // returned without its last separator.
    if (uniform) return ProtectionName(first);
    return ranges.substr(0, ranges.size() - 2);
}

}  // namespace corvane::stand_in
