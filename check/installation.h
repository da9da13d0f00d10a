// A player's game folder as the script extender and the plugin meet it: its
// files found without regard to letter case (as Windows and Wine find them,
// also in a Linux folder named Data/F4SE/Plugins), and the version
// resources of Fallout4.exe and Corvane.dll.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::check {

struct FileVersion {
    bool read = false;
    unsigned part[4] = {};  // a.b.c.d
    bool fromProduct = false;  // the file version is 0.0.0.0: this is the product version
};

// The path of folder\relative as it is on disk, found as Windows (and Wine,
// without regard to letter case) finds it; "" when it is not there.
// relative uses backslashes.
std::string FindCaseless(const std::string& folder, const std::string& relative);
// Whether a and b, both there, are one file or folder, links followed.
bool SamePlace(const std::string& a, const std::string& b);
// Names of the files in folder.
std::vector<std::string> FileNames(const std::string& folder);

FileVersion ReadFileVersion(const std::string& path);
std::string VersionText(const FileVersion& version);  // "1.10.26.0"
// The script extender's encoding: (a << 24) | (b << 16) | (c << 4) | (d & 0xF).
std::uint32_t RuntimeOf(const FileVersion& version);

}  // namespace corvane::check
