// What stands between Corvane and a player's game, found before the run: one
// line each, saying what is wrong and what to do.
#pragma once

#include <string>
#include <vector>

namespace host {

// An error means Corvane will change nothing in that game as it stands; a
// warning, that it will probably not do what the player meant.
enum class Severity { kError, kWarning };

struct Finding {
    std::string code;  // stable, for scripts
    Severity severity;
    std::string text;
};

void AddFinding(const std::string& code, Severity severity, const std::string& text);
const std::vector<Finding>& Findings();
bool AnyErrorFound();
// One "finding" report item per finding, in the order found.
void EmitFindings();

}  // namespace host
