#include "report.h"

#include <cstdarg>
#include <utility>
#include <vector>

namespace host {

namespace {

std::FILE* g_stream = nullptr;
bool g_json = false;
std::vector<std::pair<std::string, std::string>> g_items;

// Keys that may occur more than once; they become arrays in JSON.
bool IsListKey(const std::string& key) {
    for (const char* list : {"call", "written", "changed", "log-line", "stdout-line", "read",
                             "protect", "restore", "documents", "probe", "box", "note"}) {
        if (key == list) return true;
    }
    return false;
}

std::string Quoted(const std::string& text) {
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

}  // namespace

std::string Format(const char* format, ...) {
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

void Emit(const std::string& key, const std::string& value) {
    g_items.emplace_back(key, value);
    if (g_json) return;
    std::fprintf(g_stream, "%-12s %s\n", key.c_str(), value.c_str());
    std::fflush(g_stream);
}

void FinishReport() {
    if (!g_json) return;
    std::vector<std::string> order;
    for (const auto& item : g_items) {
        bool seen = false;
        for (const auto& key : order) seen = seen || key == item.first;
        if (!seen) order.push_back(item.first);
    }
    std::string out = "{";
    for (const auto& key : order) {
        if (out.size() > 1) out += ", ";
        out += Quoted(key) + ": ";
        std::vector<std::string> values;
        for (const auto& item : g_items) {
            if (item.first == key) values.push_back(Quoted(item.second));
        }
        if (!IsListKey(key)) {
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
