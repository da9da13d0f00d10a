/*
 * Collects the report's entries and writes them as text lines at once or as one JSON object at the
 * end. StartReport must come before the first Emit, which uses the stream it sets. Emit stores
 * each entry, and FinishReport groups the stored entries by key.
 */
#include "report.h"

#include <cstdarg>
#include <utility>
#include <vector>

namespace host {

namespace {

std::FILE* g_stream = nullptr;
bool g_json = false;
struct Item {
    std::string key, text, json;
};
std::vector<Item> g_items;

// Keys that may occur more than once; they become arrays in JSON.
bool IsListKey(const std::string& key) {
    // A repeatable key missing from this list would show only its last value in JSON.
    for (const char* list : {"call", "written", "changed", "log-line", "stdout-line", "read",
                             "protect", "restore", "documents", "probe", "box", "note", "finding"}) {
        if (key == list) return true;
    }
    return false;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += Format("\\u%04X", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string Format(const char* format, ...) {
    // Longer results are cut to 4095 characters.
    char text[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

void StartReport(std::FILE* stream, bool json) {
    g_stream = stream;
    g_json = json;
}

void Emit(const std::string& key, const std::string& text, const std::string& json) {
    // A json argument goes into the output as it is, so it must be valid JSON; an empty one means
    // the quoted text.
    g_items.push_back({key, text, json.empty() ? JsonString(text) : json});
    if (g_json) return;
    std::fprintf(g_stream, "%-12s %s\n", key.c_str(), text.c_str());
    std::fflush(g_stream);
}

void FinishReport() {
    if (!g_json) return;
    std::vector<std::string> order;
    auto add = [&order](const std::string& key) {
        for (const auto& known : order) {
            if (known == key) return;
        }
        order.push_back(key);
    };
    for (const Item& item : g_items) add(item.key);
    // Scripts can count on these, empty or not.
    for (const char* key : {"written", "changed", "log-line", "stdout-line", "finding"}) add(key);
    std::string out = "{";
    for (const auto& key : order) {
        if (out.size() > 1) out += ", ";
        out += JsonString(key) + ": ";
        std::vector<std::string> values;
        for (const Item& item : g_items) {
            if (item.key == key) values.push_back(item.json);
        }
        if (!IsListKey(key)) {
            // Never empty here: the keys added without an entry are all list keys and come out as
            // [].
            out += values.back();
            continue;
        }
        out += "[";
        for (std::size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
        out += "]";
    }
    std::fprintf(g_stream, "%s}\n", out.c_str());
    std::fflush(g_stream);
}

}  // namespace host
