// Findings about the settings file that the plugin will read. Every value is
// read as the plugin reads it, with GetPrivateProfileIntA on that very file,
// so that a finding never disagrees with what the plugin will see.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

// path: the settings file, "" when there is none; folder: where it belongs,
// for the finding that says it is missing. Gives the switches that read as
// on, in the order in which the plugin reads them.
std::vector<std::string> CheckSettings(const std::string& path, const std::string& folder);

}  // namespace corvane::check
