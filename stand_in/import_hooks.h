// Rewrites entries of a loaded module's import address table, so that the
// stand-in host can observe or fail the plugin's system calls without any
// test code inside the plugin.
#pragma once

#include <windows.h>

namespace corvane::stand_in {

// Points module's import of function from dll (matched without regard to
// case) at replacement and returns the address it held; null when the
// module does not import it.
void* HookImport(HMODULE module, const char* dll, const char* function, void* replacement);

}  // namespace corvane::stand_in
