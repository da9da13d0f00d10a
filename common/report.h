// What the stand-in host saw, as "key  value" lines written as they happen,
// or as one JSON document at the end. Both are UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Only the declarations: a file that builds a Json value includes
// <nlohmann/json.hpp> itself, which is slow to compile.
#include <nlohmann/json_fwd.hpp>

namespace corvane::common {

using Json = nlohmann::ordered_json;

void StartReport(std::FILE* stream, bool json);
// text is the report line's value, in UTF-8 like all of the host's text; it
// stands for itself in the JSON document.
void Emit(const std::string& key, const std::string& text);
// As above, with json standing for it in the JSON document.
void Emit(const std::string& key, const std::string& text, Json json);
// key is in the JSON document, as a list, even when nothing is emitted for it.
void DeclareList(const std::string& key);
void FinishReport();

// For a program that lays the report out itself: from now on the report is
// kept instead of written, each text line with its key, and in JSON the
// document that FinishReport makes.
void KeepReport();
struct ReportLine {
    std::string key;
    std::string text;  // UTF-8
};
const std::vector<ReportLine>& KeptLines();
const std::string& KeptDocument();
// A text line as the report writes it, with its line feed.
std::string LineText(const ReportLine& line);

// In the process that runs the plugin: each item goes to stream as one JSON
// line, [key, text, json], and each list declared as [key], for the
// supervising process to render.
void StartItemStream(std::FILE* stream);
// In the supervising process, after StartReport: renders one such line,
// and nothing for a line that is not one.
void EmitItemLine(const std::string& line);

std::string Format(const char* format, ...);

}  // namespace corvane::common
