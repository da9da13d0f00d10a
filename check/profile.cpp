/*
 * Wraps the Windows profile calls so that callers pass and get narrow strings while the calls
 * themselves work on wide ones. The functions that open the file pass its path through Readable
 * first, so they treat a long path alike. Lists come back as one buffer that NullSeparated takes
 * apart, and KeyNames builds on SectionLines and Trimmed instead of parsing the file itself.
 */
#include "check/profile.h"

#include <windows.h>

#include "check/seen_copy.h"
#include "common/wide.h"

namespace corvane::check {

using common::Narrow;
using common::Wide;
using common::WidePath;

// These constants get external linkage from the extern declarations in the header; without that
// include, const would keep them private to this file.
const char kSettingsSection[] = "Settings";
const char* const kSwitchKeys[10] = {"iConditionA", "iConditionB", "iConditionC", "iConditionD", "iConditionE",
                                     "iConditionF", "iConditionG", "iConditionH", "iConditionI", "iConditionJ"};

namespace {

// The strings of a list that the profile calls give, each ended by a null,
// the list by a second one.
std::vector<std::string> NullSeparated(const std::vector<wchar_t>& buffer, DWORD size) {
    std::vector<std::string> strings;
    // For "A", null, "BC", null the size is 5: start goes from 0 to 2 to 5 and the loop ends. An
    // empty list stops at once, on size 0 or on the leading null.
    for (DWORD start = 0; start < size && buffer[start] != L'\0';) {
        const std::wstring string = &buffer[start];
        strings.push_back(Narrow(string));
        start += static_cast<DWORD>(string.size()) + 1;
    }
    return strings;
}

// The reader's path for path: a short copy of a file whose own path is too
// long for it.
std::wstring Readable(const std::string& path) { return WidePath(ReadableSettingsPath(path)); }

}  // namespace

std::vector<std::string> SectionNames(const std::string& path) {
    std::vector<wchar_t> buffer(1 << 16);
    // The buffer is taken by reference, so it does not matter which argument is evaluated first:
    // the call has filled it before NullSeparated reads it.
    return NullSeparated(buffer, GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()),
                                                                Readable(path).c_str()));
}

std::vector<std::string> SectionLines(const std::string& section, const std::string& path) {
    std::vector<wchar_t> buffer(1 << 16);
    return NullSeparated(buffer, GetPrivateProfileSectionW(Wide(section).c_str(), buffer.data(),
                                                           static_cast<DWORD>(buffer.size()), Readable(path).c_str()));
}

std::string ProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                          const std::string& path) {
    // Room for 1023 characters and the ending null; a longer value is cut to that.
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(fallback).c_str(), value, 1024,
                             Readable(path).c_str());
    return Narrow(value);
}

unsigned ProfileInt(const std::string& section, const std::string& key, const std::string& path) {
    // A missing key and a stored 0 look the same here; KeyNames can tell them apart.
    return GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), 0, Readable(path).c_str());
}

std::vector<std::string> KeyNames(const std::string& section, const std::string& path) {
    std::vector<std::string> names;
    for (const std::string& line : SectionLines(section, path)) {
        // "iConditionA = 1" gives "iConditionA". A line without "=" is taken whole, as find gives
        // npos, and repeated keys stay repeated.
        names.push_back(Trimmed(line.substr(0, line.find('='))));
    }
    return names;
}

bool IsSwitch(const std::string& key) {
    for (const char* known : kSwitchKeys) {
        if (lstrcmpiA(key.c_str(), known) == 0) return true;
    }
    return false;
}

std::string Lowercase(std::string text) {
    if (!text.empty()) CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // For "  a b " first is 2 and the last non-blank is 4, so 3 characters, "a b", remain. The
    // second search cannot fail once the first has found something.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace corvane::check
