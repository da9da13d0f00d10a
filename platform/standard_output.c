// The C-runtime side of platform::PrintLine; see standard_output.h.
#include "standard_output.h"

#include <stdio.h>

void platform_print_line(const char* text) { printf("%s\n", text); }
