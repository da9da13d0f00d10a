// corvane-host: plays the script extender and the game for Corvane.dll. Its
// own image holds the game code that the plugin patches; it loads the plugin
// from a folder of its own, drives the query, the load or Init, watches the
// plugin's system calls through its import table, and reports what changed.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "engine/run.h"
#include "programs/corvane-host/command_line.h"

namespace corvane::host_program {

using engine::Options;
using engine::Fail;
using engine::RunPlugin;
using programs::Parsed;
namespace {

Options g_options;

int Run() {
    // Plain line feeds, so that the report reads the same through Wine on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::string error;
    switch (ParseOptions(&g_options, &error)) {
        case Parsed::kHelp: std::fputs(error.c_str(), stdout); return 0;
        case Parsed::kRefused: return Fail(error);
        case Parsed::kRun: break;
    }
    return RunPlugin(&g_options);
}

}  // namespace
}  // namespace corvane::host_program

int main() { return corvane::host_program::Run(); }
