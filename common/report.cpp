/*
 * Collects report items and writes them as text lines, as one JSON document or as a stream of
 * items for another process. Emit either sends an item on as a JSON line or passes it to Render,
 * and EmitItemLine feeds such a line to Render on the receiving side. The mode lives in globals
 * without a lock, so StartReport or StartItemStream has to come before the first item that is
 * written. FinishReport matters only in JSON mode, as text lines are out or kept by then.
 */
#include "common/report.h"

#include <windows.h>

#include <cstdarg>
#include <nlohmann/json.hpp>

namespace corvane::common {

namespace {

std::FILE* g_stream = nullptr;
bool g_json = false;
bool g_items = false;  // items go to the supervising process
bool g_keep = false;
std::vector<ReportLine> g_keptLines;
std::string g_keptDocument;
// An ordered object keeps its keys in the order in which they were first emitted or declared.
Json g_document = Json::object();

// Keys that may occur more than once; they become arrays in JSON.
bool IsListKey(const std::string& key) {
    for (const char* list : {"call", "written", "changed", "log-line", "stdout-line", "read",
                             "protect", "restore", "documents", "probe", "box", "note", "finding"}) {
        if (key == list) return true;
    }
    return false;
}

// text is UTF-8 already.
void Render(const std::string& key, const std::string& text, Json json) {
    if (g_json) {
        if (IsListKey(key)) {
            // push_back turns a key not seen before into an array; for a key that is no list, a
            // later item replaces the earlier one.
            g_document[key].push_back(std::move(json));
        } else {
            g_document[key] = std::move(json);
        }
        return;
    }
    if (g_keep) return g_keptLines.push_back({key, text});
    std::fputs(LineText({key, text}).c_str(), g_stream);
    std::fflush(g_stream);
}

}  // namespace

std::string Format(const char* format, ...) {
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    // A result longer than 4095 bytes is cut off there.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

void StartReport(std::FILE* stream, bool json) {
    g_stream = stream;
    g_json = json;
}

void Emit(const std::string& key, const std::string& text) { Emit(key, text, Json(text)); }

void Emit(const std::string& key, const std::string& text, Json json) {
    if (!g_items) return Render(key, text, std::move(json));
    // Invalid UTF-8 is replaced, where a plain dump would throw. A line feed inside the text is
    // escaped, so each item stays on one line.
    std::fprintf(g_stream, "%s\n", Json::array({key, text, std::move(json)}).dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
    // Flushed at once, so an item already sent is not lost if this process ends abruptly.
    std::fflush(g_stream);
}

void DeclareList(const std::string& key) {
    if (g_items) {
        std::fprintf(g_stream, "%s\n", Json::array({key}).dump().c_str());
        std::fflush(g_stream);
    } else if (!g_document.contains(key)) {
        g_document[key] = Json::array();
    }
}

void StartItemStream(std::FILE* stream) {
    g_stream = stream;
    g_items = true;
}

void EmitItemLine(const std::string& line) {
    const Json item = Json::parse(line, nullptr, false);
    if (!item.is_array() || item.empty() || !item[0].is_string()) return;
    // The length tells the two kinds apart: one element declares a list, three make an item, and
    // other lengths are ignored.
    if (item.size() == 1) DeclareList(item[0]);
    if (item.size() == 3 && item[1].is_string()) Render(item[0], item[1], item[2]);
}

void FinishReport() {
    if (!g_json) return;
    const std::string document = g_document.dump() + "\n";
    if (g_keep) {
        g_keptDocument = document;
        return;
    }
    std::fputs(document.c_str(), g_stream);
    std::fflush(g_stream);
}

void KeepReport() { g_keep = true; }

const std::vector<ReportLine>& KeptLines() { return g_keptLines; }

const std::string& KeptDocument() { return g_keptDocument; }

std::string LineText(const ReportLine& line) {
    std::string key = line.key;
    // "dll" is padded with nine blanks and followed by one more, so the text of short keys starts
    // in one column; a key over 12 characters pushes its text to the right.
    if (key.size() < 12) key.resize(12, ' ');
    return key + " " + line.text + "\n";
}

}  // namespace corvane::common
