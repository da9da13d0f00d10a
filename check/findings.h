// What stands between Corvane and a player's game, found before the run: one
// line each, saying what is wrong and what to do.
#pragma once

#include <string>
#include <vector>

namespace corvane::check {

// An error means Corvane will change nothing in that game as it stands; a
// warning, that it will probably not do what the player meant.
enum class Severity { kError, kWarning };

struct Finding {
    std::string code;  // stable, for scripts
    Severity severity;
    std::string text;  // what is wrong, ": ", what to do; the verdict quotes what is wrong
    // For a finding that keeps the stand-in's run from being the game's:
    // how the run differs, such as "once F4SE for 1.10.26 loads it".
    std::string runAsIf;
};

void AddFinding(const std::string& code, Severity severity, const std::string& text,
                const std::string& runAsIf = "");
const std::vector<Finding>& Findings();
bool AnyErrorFound();
// One "finding" report item per finding, in the order found.
void EmitFindings();

}  // namespace corvane::check
