// corvane-host's command line: the options of a dry run and the tests'.
#pragma once

#include <string>

#include "engine/run.h"
#include "programs/common/parsed.h"

namespace corvane::host_program {

programs::Parsed ParseOptions(engine::Options* options, std::string* text);

}  // namespace corvane::host_program
