// What the stand-in host saw, as "key  value" lines written as they happen,
// or as one JSON object at the end.
#pragma once

#include <cstdio>
#include <string>

namespace host {

void StartReport(std::FILE* stream, bool json);
void Emit(const std::string& key, const std::string& value);
void FinishReport();

std::string Format(const char* format, ...);

}  // namespace host
