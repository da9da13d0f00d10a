// Folders that differ only in letter case, such as Data/F4SE/Plugins and
// Data/f4se/plugins, which a Linux folder can hold side by side. Under Wine
// each path opens one of them: a part spelt exactly as asked, else the first
// of any case that the folder lists. F4SE asks for Data\F4SE\Plugins, the
// plugin for Data\F4se\Plugins\Corvane.ini, so the two may meet different
// folders.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

// Every folder under folder that relative (backslashes) names in some
// letter case, as spelt on disk.
std::vector<std::string> CaseVariants(const std::string& folder, const std::string& relative);

// With twins of Data\F4SE\Plugins in game: a finding that names the folder
// that F4SE loads the DLL from, the one that the plugin's settings path
// opens, and says to merge them. settingsFolder becomes the folder that
// the plugin's settings path opens. True when that left the plugin without
// a settings file (an error finding, in place of settings-missing).
bool CheckCaseTwins(const std::string& game, std::string* settingsFolder);

}  // namespace corvane::check
