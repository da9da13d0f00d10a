// The plugin's standard-output line, kept in a C file: wherever a C++
// header is included, MinGW's libstdc++ turns printf into MinGW's own
// formatter, and this line goes through the C runtime's own printf.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void platform_print_line(const char* text);

#ifdef __cplusplus
}
#endif
