#include "programs/corvane-check/player_report.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "check/player_log.h"
#include "common/report.h"
#include "common/wide.h"

namespace corvane::check_program {

using check::PlayerLogFolder;
using common::Json;
using common::KeptDocument;
using common::KeptLines;
using common::LineText;
using common::ReportLine;
using common::Wide;
using common::WidePath;

namespace {

// The player's items in the order shown, each with what goes before its
// text; every other item belongs to the technical part.
struct PlayerItem {
    const char* key;
    const char* label;
};
constexpr PlayerItem kPlayerItems[] = {
    {"verdict", ""}, {"game-from", "Game folder: "}, {"finding", ""}, {"game-log", ""}, {"error", ""},
};

bool IsPlayerItem(const std::string& key) {
    for (const PlayerItem& item : kPlayerItems) {
        if (key == item.key) return true;
    }
    return false;
}

// The JSON document with the verdict first, as the dry run's starts: the
// game's folder and log are found before the verdict is decided.
std::string VerdictFirst(const std::string& document) {
    const Json report = Json::parse(document, nullptr, false);
    if (!report.is_object() || !report.contains("verdict")) return document;
    Json ordered = Json::object();
    ordered["verdict"] = report["verdict"];
    for (const auto& [key, value] : report.items()) {
        if (key != "verdict") ordered[key] = value;
    }
    return ordered.dump() + "\n";
}

}  // namespace

std::string PlayerReport(bool json, bool details) {
    if (json) return VerdictFirst(KeptDocument());
    std::string text;
    for (const PlayerItem& item : kPlayerItems) {
        for (const ReportLine& line : KeptLines()) {
            if (line.key == item.key) text += item.label + line.text + "\n";
        }
        // The verdict stands apart from what explains it.
        if (std::string(item.key) == "verdict" && !text.empty()) text += "\n";
    }
    if (!details) return text;
    text += "\nDetails\n\n";
    for (const ReportLine& line : KeptLines()) {
        if (!IsPlayerItem(line.key)) text += LineText(line);
    }
    return text;
}

std::string SaveReport(const std::string& text) {
    const std::string folder = PlayerLogFolder();
    if (folder.empty()) return "";
    const int made = SHCreateDirectoryExW(nullptr, Wide(folder).c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) return "";
    const std::string path = folder + "\\Corvane-check.txt";
    std::FILE* file = _wfopen(WidePath(path).c_str(), L"wb");
    if (file == nullptr) return "";
    std::string windowsText;
    for (const char c : text) windowsText += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const bool written = std::fwrite(windowsText.data(), 1, windowsText.size(), file) == windowsText.size();
    return std::fclose(file) == 0 && written ? path : "";
}

}  // namespace corvane::check_program
