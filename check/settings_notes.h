// What of a settings file the plugin does not read, as notes in the report.
// It reads the ten switches, iConditionA to iConditionJ, in [Settings]; of
// a key given twice, Windows gives it the first line.
#pragma once

#include <string>

namespace corvane::check {

void NoteUnreadSettings(const std::string& path);

}  // namespace corvane::check
