// corvane-host's command line: the options of a dry run and the tests'.
#pragma once

#include <string>

#include "common/options.h"

namespace host {

enum class Parsed {
    kRun,      // options are filled in
    kHelp,     // text is the usage, for standard output
    kRefused,  // text is one line naming what is wrong
};
Parsed ParseOptions(int argc, char** argv, Options* options, std::string* text);

}  // namespace host
