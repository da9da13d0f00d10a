// corvane-check's report as a player reads it: the verdict first, then what
// a player acts on (where the game was found, the findings, the game's own
// log, a plugin that failed), then the technical part under a heading.
#pragma once

#include <string>

namespace corvane::check_program {

// The kept report (KeepReport), laid out so; the technical part only with
// details. In JSON, the document.
std::string PlayerReport(bool json, bool details);

// Saves text as Corvane-check.txt beside the game's logs, with Windows'
// line ends; gives its path, or "" when it cannot be saved.
std::string SaveReport(const std::string& text);

}  // namespace corvane::check_program
