// What a program's command line came to.
#pragma once

namespace corvane::programs {

enum class Parsed {
    kRun,      // options are filled in
    kHelp,     // text is the usage (or the version), for standard output
    kRefused,  // text is one line naming what is wrong
};

}  // namespace corvane::programs
