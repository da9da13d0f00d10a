#include "programs/corvane-check/console.h"

#include <windows.h>

#include <cstdio>

namespace corvane::check_program {

namespace {

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}


bool UnderWine() { return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace

bool ConsoleIsOwn() {
    DWORD processes[2] = {};
    if (!IsConsole(GetStdHandle(STD_INPUT_HANDLE)) || GetConsoleProcessList(processes, 2) != 1) return false;
    // Wine gives a program started from a Linux terminal a console of its
    // own too, with a hidden window; its own console windows show. (Windows
    // Terminal hides the window of the consoles it shows.)
    HWND window = GetConsoleWindow();
    return !UnderWine() || (window != nullptr && IsWindowVisible(window));
}

void Show(const std::string& text) {
    std::fflush(stdout);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsConsole(output)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    const int size = static_cast<int>(text.size());
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], static_cast<int>(wide.size()));
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

void WaitForEnter() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    FlushConsoleInputBuffer(input);  // a key pressed while the check ran does not count
    Show("\nPress Enter to close\n");
    char line[256];
    DWORD got = 0;
    ReadConsoleA(input, line, sizeof line, &got, nullptr);
}

}  // namespace corvane::check_program
