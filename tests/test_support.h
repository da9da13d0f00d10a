// Small helpers shared by the tests that drive corvane-host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "expected_patches.h"

// The log's first line, "Corvane: %d.%d.%d" with the version that this build
// carries (tests/CMakeLists.txt passes project()'s three numbers), as a
// string literal.
#define CORVANE_TEST_DIGITS_OF(number) #number
#define CORVANE_TEST_DIGITS(number) CORVANE_TEST_DIGITS_OF(number)
#define VERSION_LINE                                                         \
    "Corvane: " CORVANE_TEST_DIGITS(CORVANE_TEST_VERSION_MAJOR) "."          \
        CORVANE_TEST_DIGITS(CORVANE_TEST_VERSION_MINOR) "."                  \
            CORVANE_TEST_DIGITS(CORVANE_TEST_VERSION_PATCH)

inline std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

inline std::string SiteName(std::uint32_t offset) {
    char text[16];
    std::snprintf(text, sizeof text, "+0x%X", offset);
    return text;
}

// "--set KEY=VALUE" for each key.
inline std::vector<std::string> Switches(const std::vector<std::string>& keys, const std::string& value = "1") {
    std::vector<std::string> arguments;
    for (const std::string& key : keys) {
        arguments.push_back("--set");
        arguments.push_back(key + "=" + value);
    }
    return arguments;
}

inline std::vector<std::string> operator+(std::vector<std::string> left, const std::vector<std::string>& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

// The "written" lines a run must report for sites, in order.
inline std::vector<std::string> WrittenLines(const std::vector<ExpectedSite>& sites) {
    std::vector<std::string> lines;
    for (const ExpectedSite& site : sites) lines.push_back(SiteName(site.offset) + "  " + site.bytes);
    return lines;
}

// Offset to byte, from "+0xOFFSET  AA BB ..." lines or from expected sites.
using ByteMap = std::map<std::uint32_t, unsigned>;

inline ByteMap BytesOf(const std::vector<std::string>& lines) {
    ByteMap bytes;
    for (const std::string& line : lines) {
        std::istringstream in(line.substr(1));
        std::uint32_t offset = 0;
        in >> std::hex >> offset;
        for (unsigned value; in >> std::hex >> value;) bytes[offset++] = value;
    }
    return bytes;
}

inline ByteMap BytesOf(const std::vector<ExpectedSite>& sites) { return BytesOf(WrittenLines(sites)); }

inline std::vector<ExpectedSite> SitesOf(std::uint32_t runtime, const std::vector<std::string>& keys) {
    std::vector<ExpectedSite> sites;
    for (const ExpectedSite& site : ExpectedSites(runtime)) {
        for (const std::string& key : keys) {
            if (site.key == key) sites.push_back(site);
        }
    }
    return sites;
}
