#include "settings_notes.h"

#include <windows.h>

#include <set>
#include <vector>

#include "report.h"

namespace host {

namespace {

const char kSection[] = "Settings";

// The strings of a list that Windows' profile calls give, each ended by a
// null, the list by a second one.
std::vector<std::string> NullSeparated(const std::vector<char>& buffer, DWORD size) {
    std::vector<std::string> strings;
    for (DWORD start = 0; start < size && buffer[start] != '\0';) {
        strings.emplace_back(&buffer[start]);
        start += static_cast<DWORD>(strings.back().size()) + 1;
    }
    return strings;
}

bool IsSwitch(const std::string& key) {
    for (char letter = 'A'; letter <= 'J'; ++letter) {
        if (lstrcmpiA(key.c_str(), (std::string("iCondition") + letter).c_str()) == 0) return true;
    }
    return false;
}

std::string Lowercase(std::string text) {
    CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void NoteUnreadSettings(const std::string& path) {
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    std::vector<char> buffer(1 << 16);
    const DWORD sections = GetPrivateProfileSectionNamesA(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    for (const std::string& section : NullSeparated(buffer, sections)) {
        if (lstrcmpiA(section.c_str(), kSection) != 0) {
            Emit("note", "settings section [" + section + "] is not read; the plugin reads [Settings]");
        }
    }
    const DWORD lines = GetPrivateProfileSectionA(kSection, buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    std::set<std::string> seen;
    for (const std::string& line : NullSeparated(buffer, lines)) {
        const std::string key = Trimmed(line.substr(0, line.find('=')));
        if (!IsSwitch(key)) {
            Emit("note", "settings key " + key + " is not read; the plugin reads iConditionA to iConditionJ");
        } else if (!seen.insert(Lowercase(key)).second) {
            Emit("note", "settings key " + key + " is given more than once; the first one counts");
        }
    }
}

}  // namespace host
