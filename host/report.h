// What the stand-in host saw, as "key  value" lines written as they happen,
// or as one JSON object at the end.
#pragma once

#include <cstdio>
#include <string>

namespace host {

void StartReport(std::FILE* stream, bool json);
// text is the report line's value; json, when given, stands for it in the
// JSON object (a JSON value), else text does, as a string.
void Emit(const std::string& key, const std::string& text, const std::string& json = "");
void FinishReport();

std::string JsonString(const std::string& text);
std::string JsonBool(bool value);
std::string Format(const char* format, ...);

}  // namespace host
