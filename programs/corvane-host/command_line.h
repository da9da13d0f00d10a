// corvane-host's command line: the options of a dry run and the tests'.
#pragma once

#include <string>

#include "common/options.h"
#include "programs/common/parsed.h"

namespace host {

Parsed ParseOptions(Options* options, std::string* text);

}  // namespace host
