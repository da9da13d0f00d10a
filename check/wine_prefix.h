// Paths that a program inside a Wine or Proton prefix wrote, such as the
// folders in a ModOrganizer.ini there: its drive letters are that prefix's
// (C: is the prefix's drive_c, any other letter its dosdevices link), not
// those of the Wine that runs this check.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

// The prefix that path lies in (the folder that holds drive_c and
// dosdevices), "" when it lies in none.
std::string PrefixOf(const std::string& path);
// windowsPath, written by a program in prefix, as this check opens it:
// "C:\Modding" in prefix P is P\drive_c\Modding, "D:\Mods" is
// P\dosdevices\d:\Mods (Wine follows the link). Unchanged without a prefix,
// or for a letter that the prefix does not have.
std::string InPrefix(const std::string& windowsPath, const std::string& prefix);
// The prefix's users' AppData\Local folders.
std::vector<std::string> LocalAppDataOfPrefix(const std::string& prefix);

}  // namespace corvane::check
