// corvane-check's command line: a player's options only.
#pragma once

#include <string>

#include "engine/run.h"
#include "programs/common/parsed.h"

namespace corvane::check_program {

struct CheckOptions {
    engine::Options engine;  // what the engine runs
    bool details = false;    // the technical part on screen too
};

programs::Parsed ParseCheckOptions(CheckOptions* options, std::string* text);

}  // namespace corvane::check_program
