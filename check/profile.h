// A settings file as Windows' profile calls read it (Wine's under Wine): the
// one reader whose view the notes and findings about the file may give.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

// The section that the plugin reads, and its ten switches in the order in
// which it reads them.
extern const char kSettingsSection[];
extern const char* const kSwitchKeys[10];

std::vector<std::string> SectionNames(const std::string& path);
// The lines of section, "key=value" each, as the profile calls give them.
std::vector<std::string> SectionLines(const std::string& section, const std::string& path);
// A value as GetPrivateProfileString and GetPrivateProfileInt read it
// (fallback, or 0, when the key is missing).
std::string ProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                          const std::string& path);
unsigned ProfileInt(const std::string& section, const std::string& key, const std::string& path);
// The names of the keys in those lines, blanks around them dropped.
std::vector<std::string> KeyNames(const std::string& section, const std::string& path);
// One of the ten switches, iConditionA to iConditionJ, in any letter case.
bool IsSwitch(const std::string& key);

std::string Lowercase(std::string text);
std::string Trimmed(const std::string& text);

}  // namespace corvane::check
