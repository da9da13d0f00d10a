#include "check/settings_check.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "check/findings.h"
#include "check/installation.h"
#include "check/profile.h"
#include "common/files.h"
#include "common/report.h"
#include "common/wide.h"

namespace corvane::check {

using common::FolderExists;
using common::FolderUnlisted;
using common::Format;
using common::FullPath;
using common::ReadBounded;
using common::SameName;
using common::SplitLines;
using common::Wide;

namespace {

// Stands for "no such key" in a string read; no value looks like it.
const char kAbsent[] = "\x01";

std::string g_path;
bool g_utf8 = false;  // the file's text is UTF-8 with letters beyond ASCII

bool StartsWithUtf8Bom(const std::string& raw) { return raw.compare(0, 3, "\xEF\xBB\xBF") == 0; }

bool IsUtf8(const std::string& text) {
    if (std::none_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) return false;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) > 0;
}

// Text of the file as the findings quote it. The reader decodes the file's
// bytes in the ANSI code page, so a UTF-8 file's letters come out as the
// pairs of bytes they are; encoded in that code page again they are the
// file's own bytes, the UTF-8 that the report is in.
std::string Quoted(const std::string& text) {
    if (!g_utf8) return text;
    const std::wstring wide = Wide(text);
    const int size = static_cast<int>(wide.size());
    std::string bytes(WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), size, &bytes[0], static_cast<int>(bytes.size()), nullptr, nullptr);
    return bytes;
}

std::string ValueText(const char* key) {
    return ProfileString(kSettingsSection, key, kAbsent, g_path);
}

// One key=value line of a [Settings] section, as written in the file.
struct Occurrence {
    std::string key, value;
    int line;
};

// The file's text in single bytes: a UTF-8 byte-order mark dropped, UTF-16
// with a byte-order mark, little- or big-endian, converted (the keys are
// plain ASCII either way).
std::string PlainText(const std::string& raw) {
    if (StartsWithUtf8Bom(raw)) return raw.substr(3);
    const bool little = raw.compare(0, 2, "\xFF\xFE") == 0;
    if (!little && raw.compare(0, 2, "\xFE\xFF") != 0) return raw;
    std::string text;
    for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
        const char low = raw[little ? i : i + 1], high = raw[little ? i + 1 : i];
        text += high == '\0' ? low : '?';
    }
    return text;
}

std::vector<Occurrence> SettingsLines(const std::string& text) {
    std::vector<Occurrence> lines;
    bool inSettings = false;
    int number = 0;
    for (const std::string& rawLine : SplitLines(text)) {
        ++number;
        const std::string line = Trimmed(rawLine);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // The reader drops the blanks inside the brackets: "[ Settings ]" is [Settings].
            inSettings = SameName(Trimmed(line.substr(1, line.find(']') - 1)), kSettingsSection);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inSettings && equals != std::string::npos) {
            lines.push_back({Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)), number});
        }
    }
    return lines;
}

// In letters, not in the bytes of their UTF-8.
std::size_t EditDistance(const std::string& utf8A, const std::string& utf8B) {
    const std::wstring a = Wide(utf8A);
    const std::wstring b = Wide(utf8B);
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

void CheckEncoding(const std::string& raw) {
    if (StartsWithUtf8Bom(raw)) {
        AddFinding("settings-utf8-bom", Severity::kWarning,
                   "Corvane.ini starts with a UTF-8 byte-order mark, which Windows' settings reader may take for "
                   "part of its first line: save it as plain text without a byte-order mark");
    } else if (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0) {
        AddFinding("settings-utf16", Severity::kWarning,
                   "Corvane.ini is saved as UTF-16 (\"Unicode\"); the settings reader follows it only by its "
                   "byte-order mark: save it as plain text (ANSI or UTF-8)");
    } else if (raw.find('\0') != std::string::npos) {
        AddFinding("settings-utf16", Severity::kWarning,
                   "Corvane.ini holds NUL bytes, as UTF-16 text without a byte-order mark does, and the settings "
                   "reader finds nothing in it: save it as plain text (ANSI or UTF-8)");
    }
}

// Another program's settings pasted in would give a line per name: so many
// are named, the rest in one line.
constexpr std::size_t kNamesNamed = 10;

// The letters of SectionNames' buffer (profile.cpp).
constexpr std::size_t kSectionNamesBuffer = 1 << 16;

// The reader lists the section names into a buffer of 64 Ki letters and
// cuts the last one short when they fill it (10,000 [Settings] give
// "Setti"): a last name that fills it and that no line of the file holds
// in brackets is such a stub.
bool CutShort(const std::vector<std::string>& sections, const std::string& text) {
    std::size_t letters = 0;
    for (const std::string& section : sections) letters += Wide(section).size() + 1;
    if (sections.empty() || letters + 2 < kSectionNamesBuffer - 16) return false;
    for (const std::string& line : SplitLines(text)) {
        const std::string header = Trimmed(line);
        if (!header.empty() && header[0] == '[' &&
            SameName(Trimmed(header.substr(1, header.find(']') - 1)), Quoted(sections.back()))) {
            return false;
        }
    }
    return true;
}

void CheckSections(std::vector<std::string> sections, const std::string& text) {
    if (CutShort(sections, text)) sections.pop_back();
    std::size_t named = 0;
    for (const std::string& section : sections) {
        if (SameName(section, kSettingsSection)) continue;
        if (named++ == kNamesNamed) {
            AddFinding("settings-other-section", Severity::kWarning,
                       "Corvane.ini holds more sections than these that Corvane does not read: it reads only "
                       "[Settings]; remove the others");
            return;
        }
        AddFinding("settings-other-section", Severity::kWarning,
                   "section [" + Quoted(section) + "] of Corvane.ini is not read: Corvane reads only [Settings]");
    }
}

void CheckKeyNames() {
    std::vector<std::string> reported;
    for (const std::string& name : KeyNames(kSettingsSection, g_path)) {
        const std::string lowered = Lowercase(Quoted(name));
        if (name.empty() || IsSwitch(name) || std::find(reported.begin(), reported.end(), lowered) != reported.end()) {
            continue;
        }
        if (reported.size() == kNamesNamed) {
            AddFinding("settings-unknown-key", Severity::kWarning,
                       "[Settings] holds more names than these that Corvane does not read: it reads iConditionA to "
                       "iConditionJ; remove the others");
            return;
        }
        reported.push_back(lowered);
        // The one switch nearest to it; none when several are as near
        // (iConditionK is as near to each of the ten).
        const char* nearest = kSwitchKeys[0];
        bool alone = true;
        for (const char* key : kSwitchKeys) {
            const std::size_t distance = EditDistance(lowered, Lowercase(key));
            const std::size_t best = EditDistance(lowered, Lowercase(nearest));
            if (key != nearest && distance == best) alone = false;
            if (distance < best) {
                nearest = key;
                alone = true;
            }
        }
        std::string text = Quoted(name) + " in [Settings] is not a setting that Corvane reads; ";
        if (alone && EditDistance(lowered, Lowercase(nearest)) <= 3) {
            text += Format("did you mean %s?", nearest);
        } else {
            text += "it reads iConditionA to iConditionJ";
        }
        if (name[0] == '#' || name.compare(0, 2, "//") == 0) text += " (only a line starting with ';' is a comment)";
        AddFinding("settings-unknown-key", Severity::kWarning, text);
    }
}

// So many line numbers are named, the rest counted: the line stays readable.
constexpr std::size_t kLinesNamed = 5;

std::string LineList(const std::vector<Occurrence>& lines) {
    std::string list;
    const std::size_t named = lines.size() > kLinesNamed + 1 ? kLinesNamed : lines.size();
    for (std::size_t i = 0; i < named; ++i) {
        list += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + Format("%d", lines[i].line);
    }
    if (named < lines.size()) list += Format(" and %zu more", lines.size() - named);
    return list;
}

// The value as the reader returns it: a pair of quotes around it dropped.
std::string Unquoted(const std::string& value) {
    const bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
    return quoted ? value.substr(1, value.size() - 2) : value;
}

// Which of the lines that give key the reader takes, when more than one
// does: the first whose value is the text it reads. A key that the reader
// does not see at all sits where it does not look.
void CheckOccurrences(const char* key, const std::vector<Occurrence>& all, unsigned value) {
    std::vector<Occurrence> lines;
    for (const Occurrence& line : all) {
        if (SameName(line.key, key)) lines.push_back(line);
    }
    if (lines.empty()) return;
    const std::string read = ValueText(key);
    const std::string state = value != 0 ? "on" : "off";
    if (read == kAbsent) {
        AddFinding("settings-line-not-read", Severity::kWarning,
                   Format("%s on line %s is not read (only the first [Settings] section is), so the switch is ",
                          key, LineList(lines).c_str()) + state + ": put every switch under one [Settings]");
        return;
    }
    if (lines.size() == 1) return;
    std::string taken = Format("%s=%s", key, read.c_str());
    for (const Occurrence& line : lines) {
        if (Unquoted(line.value) != read) continue;
        taken = Format("line %d, %s=%s", line.line, key, Quoted(line.value).c_str());
        break;
    }
    AddFinding("settings-duplicate-key", Severity::kWarning,
               Format("%s is given on lines %s; the reader takes ", key, LineList(lines).c_str()) + taken +
                   ", so the switch is " + state + ": keep one line per switch");
}

// A value that reads as 0 although it is no written zero: off, and surely
// meant otherwise when it says true, on or yes.
void CheckValue(const char* key, unsigned value) {
    const std::string text = Trimmed(ValueText(key));
    if (value != 0 || text == kAbsent || text.empty()) return;
    // A written zero, perhaps with more after it: the reader reads the
    // number at the start ("0 ; set to 1 to turn on" is 0, and meant so).
    const std::string number = text.substr(0, text.find_first_not_of("+-0123456789xX"));
    if (number.find('0') != std::string::npos && number.find_first_of("123456789") == std::string::npos) return;
    const std::string word = Lowercase(text);
    if (word == "true" || word == "on" || word == "yes" || word == "enabled") {
        AddFinding("settings-word-for-on", Severity::kWarning,
                   std::string(key) + "=" + Quoted(text) + " reads as 0, so the switch is off: write " + key + "=1 to turn it on");
    } else if (word != "false" && word != "off" && word != "no" && word != "disabled") {
        AddFinding("settings-not-a-number", Severity::kWarning,
                   std::string(key) + "=" + Quoted(text) + " reads as 0, so the switch is off: write 1 for on, 0 for off");
    }
}

}  // namespace

std::vector<std::string> CheckSettings(const std::string& path, const std::string& folder) {
    std::vector<std::string> on;
    const std::string unlisted = path.empty() ? FolderUnlisted(folder) : "";
    if (!unlisted.empty()) {
        AddFinding("settings-unreadable", Severity::kError,
                   "the folder " + folder + " " + unlisted + ", so the settings reader reads every switch as 0 and "
                   "Corvane will change nothing: give your account permission to read that folder (its Properties, "
                   "Security)");
        return on;
    }
    if (path.empty()) {
        // Notepad saves "Corvane.ini" as Corvane.ini.txt, and Explorer hides the ending.
        const std::string saved = FindCaseless(folder, "Corvane.ini.txt");
        AddFinding("settings-missing", Severity::kError,
                   "there is no Corvane.ini in " + folder +
                       ": every switch is off and Corvane will change nothing; " +
                       (saved.empty() ? "put Corvane.ini beside Corvane.dll and set the switches you want to 1"
                                      : saved + " is there: rename it to Corvane.ini (Windows hides the ending .txt)"));
        return on;
    }
    g_path = FullPath(path);
    // A folder of that name reads as no file at all.
    if (FolderExists(g_path)) {
        AddFinding("settings-missing", Severity::kError,
                   g_path + " is a folder, not a file, so the settings reader reads every switch as 0 and Corvane "
                   "will change nothing: put the file Corvane.ini there in its place, with the switches you want "
                   "set to 1");
        return on;
    }
    std::string raw;
    const std::string unread = ReadBounded(g_path, &raw);
    if (unread.rfind("is larger", 0) == 0) {
        // The settings reader may still read it: the run shows what it gives.
        AddFinding("settings-too-large", Severity::kWarning,
                   g_path + " " + unread + ", far more than a settings file holds, so this check reads no more of "
                   "it and the run below shows what the plugin reads: put the few lines of Corvane.ini in a file "
                   "of their own");
        return on;
    }
    // Held by another program without sharing, without read permission, or
    // a FIFO or device: the settings reader gets nothing, as from no file.
    if (!unread.empty()) {
        const bool held = unread.find("another program") != std::string::npos;
        const bool denied = unread.find("permission") != std::string::npos;
        // "cannot be read: why" says its cause before the colon; a FIFO or a device gets one.
        const std::string what = held || denied ? g_path + " " + unread + ", so"
                                                : g_path + " " + unread + ": the settings reader reads nothing from it, so";
        AddFinding("settings-unreadable", Severity::kError,
                   what + " every switch reads as 0 and Corvane will change nothing" +
                       (held     ? ": close the program that holds it open"
                        : denied ? ": give your account permission to read it (its Properties, Security)"
                                 : "; put a plain Corvane.ini file in its place"));
        return on;
    }
    // Behind a UTF-8 byte-order mark the reader decodes UTF-8 itself.
    g_utf8 = !StartsWithUtf8Bom(raw) && IsUtf8(raw);
    CheckEncoding(raw);
    const std::vector<std::string> sections = SectionNames(g_path);
    CheckSections(sections, PlainText(raw));
    const auto isSettings = [](const std::string& section) { return SameName(section, kSettingsSection); };
    if (std::none_of(sections.begin(), sections.end(), isSettings)) {
        AddFinding("settings-no-section", Severity::kError,
                   "Corvane.ini has no [Settings] section that the settings reader can see: every switch reads as "
                   "0 and Corvane will change nothing; put the line [Settings] above the switches");
        return on;
    }
    CheckKeyNames();
    const std::vector<Occurrence> lines = SettingsLines(PlainText(raw));
    for (const char* key : kSwitchKeys) {
        const unsigned value = ProfileInt(kSettingsSection, key, g_path);
        if (value != 0) on.push_back(key);
        CheckOccurrences(key, lines, value);
        CheckValue(key, value);
    }
    if (on.empty()) {
        AddFinding("no-switch-on", Severity::kError,
                   "every switch in " + g_path + " reads as 0: Corvane will change nothing; set the switches you "
                   "want to 1 in that file");
    }
    return on;
}

}  // namespace corvane::check
