/*
 * Finds the most recently written Corvane log under the player's documents folder and turns it
 * into a single "game-log" report item. The report is a chain of early exits: no documents folder,
 * no log, a log that cannot be read, and last a log whose lines are judged. Folder and name are
 * settled first, then the text is read once and split; the small helpers work on those lines and
 * on the file time that the search took along.
 */
#include "check/player_log.h"

#include <windows.h>
#include <shlobj.h>
#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/report.h"
#include "common/wide.h"

namespace corvane::check {

using common::Emit;
using common::Format;
using common::Json;
using common::Narrow;
using common::ReadBounded;
using common::SplitLines;
using common::WidePath;

namespace {

struct LogFile {
    std::string name;  // Corvane.log, or one of its fallbacks Corvane.log0 to Corvane.log4
    FILETIME written{};
};

// The newest of the log's names that exist; name "" when none does. The
// plugin falls back to a numbered name when another writer holds the log.
LogFile NewestLog(const std::string& folder) {
    LogFile newest;
    for (const char* suffix : {"", "0", "1", "2", "3", "4"}) {
        const std::string name = std::string("Corvane.log") + suffix;
        WIN32_FILE_ATTRIBUTE_DATA data;
        // A missing file and a folder of that name are passed over alike, so a name that comes
        // back belonged to a file when it was looked at.
        if (!GetFileAttributesExW(WidePath(folder + "\\" + name).c_str(), GetFileExInfoStandard, &data) ||
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            continue;
        }
        // An empty name marks that nothing was found yet, so the first existing file is taken
        // whatever its time. After that only a strictly later time wins: with equal times the
        // earlier suffix stays, so Corvane.log is kept over Corvane.log0.
        if (newest.name.empty() || CompareFileTime(&data.ftLastWriteTime, &newest.written) > 0) {
            newest = {name, data.ftLastWriteTime};
        }
    }
    return newest;
}

// "2026-12-28 21:14", in local time.
std::string LocalTime(const FILETIME& time) {
    FILETIME local;
    SYSTEMTIME parts{};
    FileTimeToLocalFileTime(&time, &local);
    FileTimeToSystemTime(&local, &parts);
    return Format("%04u-%02u-%02u %02u:%02u", parts.wYear, parts.wMonth, parts.wDay, parts.wHour, parts.wMinute);
}

// The version of the plugin's first line, "Corvane: 1.3.0"; "" when the
// first line is not one.
std::string VersionLine(const std::vector<std::string>& lines) {
    unsigned major = 0, minor = 0, patch = 0;
    char rest = 0;
    // The fourth field catches trailing text: "Corvane: 1.3.0" fills three fields and passes,
    // "Corvane: 1.3.0b" fills four and is refused, "Corvane: 1.3" fills two and is refused too.
    // The emptiness test must come first, since an empty log has no lines[0].
    if (lines.empty() || std::sscanf(lines[0].c_str(), "Corvane: %u.%u.%u%c", &major, &minor, &patch, &rest) != 3) {
        return "";
    }
    return Format("%u.%u.%u", major, minor, patch);
}

bool LoadedInEditor(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        // The whole line must match, exactly as spelled; a line that merely contains these words
        // does not count.
        if (line == "loaded in editor, marking as incompatible") return true;
    }
    return false;
}

}  // namespace

std::string PlayerLogFolder() {
    wchar_t documents[MAX_PATH] = {};
    // No CSIDL_FLAG_CREATE: the check makes no folder of the player's.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) return "";
    return Narrow(documents) + "\\My Games\\Fallout4\\F4SE";
}

void ReportPlayerLog() {
    const std::string folder = PlayerLogFolder();
    if (folder.empty()) {
        Emit("game-log", "the documents folder cannot be found, so neither can the game's Corvane.log",
             Json{{"found", false}});
        return;
    }
    const LogFile log = NewestLog(folder);
    if (log.name.empty()) {
        Emit("game-log",
             "no Corvane.log in " + folder +
                 ": F4SE has not loaded Corvane with this documents folder (or the log was removed)",
             Json{{"found", false}, {"folder", folder}});
        return;
    }
    const std::string path = folder + "\\" + log.name;
    std::string text;
    const std::string unread = ReadBounded(path, &text);
    if (!unread.empty()) {
        Emit("game-log", path + " " + unread + ", so this check does not read it: Corvane writes a log of a few "
                         "lines; delete this one, and the game writes it anew when F4SE loads Corvane",
             Json{{"found", true}, {"path", path}, {"read", false}});
        return;
    }
    const std::vector<std::string> lines = SplitLines(text);
    const std::string version = VersionLine(lines);
    const std::string when = LocalTime(log.written);
    std::string what;
    // The version is tested before the editor line, so both later texts can rely on a version that
    // is not empty.
    if (version.empty()) {
        what = "it does not start with Corvane's version line, so it is not a log that Corvane wrote at a start";
    } else if (LoadedInEditor(lines)) {
        what = "the editor loaded Corvane " + version + ", which does not run there";
    } else {
        what = "the game loaded Corvane " + version;
    }
    Json json{{"found", true}, {"path", path}, {"written", when}};
    // Left out rather than given empty: its absence tells a reader of the report that the first
    // line was no version line.
    if (!version.empty()) json["version"] = version;
    Emit("game-log", log.name + " of " + when + ": " + what, json);
}

}  // namespace corvane::check
