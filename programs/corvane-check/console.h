// The console that a player meets: one that Windows made for this program
// alone (started from Explorer, or a folder dropped on it) closes with the
// program, so the program waits before it ends; one shared with a command
// prompt, or an input that is no console, never waits.
#pragma once

#include <string>

namespace corvane::check_program {

// Whether the console is this program's own and its input a console; to be
// asked before any other process shares the console.
bool ConsoleIsOwn();

// Text in UTF-8, to standard output: as wide characters on a console, so
// that letters outside its code page show, else as the bytes.
void Show(const std::string& text);

// "Press Enter to close", then waits for a line (or the input's end).
void WaitForEnter();

}  // namespace corvane::check_program
