// The Win32 and C-runtime side of platform.h.
#include "platform.h"
#include "standard_output.h"

#include <direct.h>
#include <share.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

namespace platform {

std::uint8_t* MainImageBase() {
    return reinterpret_cast<std::uint8_t*>(GetModuleHandleA(nullptr));
}

bool ProtectMemory(void* address, std::size_t size, std::uint32_t protection,
                   std::uint32_t* previous) {
    DWORD old = 0;
    const BOOL changed = VirtualProtect(address, size, protection, &old);
    *previous = old;
    return changed != FALSE;
}

void CopyBytes(void* destination, const void* source, std::size_t size) {
    memcpy(destination, source, size);
}

std::uint32_t ReadIniInteger(const char* section, const char* key,
                             std::uint32_t fallback, const char* path) {
    return GetPrivateProfileIntA(section, key, static_cast<INT>(fallback), path);
}

void ShowMessageBox(const char* text, const char* caption) {
    MessageBoxA(nullptr, text, caption, MB_OK);
}

long DocumentsFolderPath(char* path) {
    return SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                            SHGFP_TYPE_CURRENT, path);
}

std::uint32_t LastError() { return GetLastError(); }

std::size_t TextLength(const char* text) { return strlen(text); }

bool AppendText(char* buffer, std::size_t size, const char* suffix) {
    // strcat_s ends the process on overflow; measure first.
    if (strlen(buffer) + strlen(suffix) >= size) return false;
    strcat_s(buffer, size, suffix);
    return true;
}

void FormatText(char* buffer, std::size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsprintf_s(buffer, size, format, arguments);
    va_end(arguments);
}

void FormatTextTruncated(char* buffer, std::size_t size, const char* format,
                         std::va_list arguments) {
    // vsprintf_s would end the process on an over-long message.
    _vsnprintf_s(buffer, size, _TRUNCATE, format, arguments);
}

void MakeDirectory(const char* path) { _mkdir(path); }

Stream* OpenSharedForWriting(const char* path) {
    return _fsopen(path, "w", _SH_DENYWR);
}

void WriteText(Stream* stream, const char* text) { fputs(text, stream); }

void WriteChar(Stream* stream, char character) { fputc(character, stream); }

void Flush(Stream* stream) { fflush(stream); }

void Close(Stream* stream) { fclose(stream); }

void PrintLine(const char* text) { platform_print_line(text); }

void RegisterAtExit(void (*routine)()) { atexit(routine); }

}  // namespace platform
