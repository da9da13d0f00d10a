// The host's text is UTF-8; Windows takes and gives UTF-16 through its wide
// functions, which also open paths of any letters and any length. Only the
// plugin keeps to the ANSI calls.
#pragma once

#include <string>

namespace corvane::common {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// path for a wide file function: a full path of MAX_PATH (260) characters
// or more gets the "\\?\" prefix, which lifts Windows' limit.
std::wstring WidePath(const std::string& path);
// Letter case ignored, as Windows compares names.
bool SameName(const std::string& a, const std::string& b);

}  // namespace corvane::common
