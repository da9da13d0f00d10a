// A DLL file as the script extender meets it in F4SE\Plugins: whether the
// 64-bit game can load it at all, and whether it is Corvane, known by its
// version resource and its exports, not by its file name.
#pragma once

#include <string>

#include "check/installation.h"

namespace corvane::check {

enum class DllKind {
    kCorvane,       // Corvane, of this check's version or another
    kForeign,       // a loadable 64-bit DLL that is not Corvane
    kEmpty,         // zero bytes
    kCutShort,      // its headers promise more bytes than the file has
    kNotADll,       // not a Windows DLL at all (random bytes, a program, ...)
    kOtherMachine,  // a DLL for 32-bit Windows or another processor
    kUnreadable,    // cannot be opened for reading
};

struct DllFile {
    DllKind kind = DllKind::kUnreadable;
    FileVersion version;  // its version resource, when it has one
    // What it is, in a player's words, to follow the file's path: "is empty
    // (0 bytes): ...", "is a 32-bit DLL: ...", "is Corvane 1.3.0".
    std::string what;
};

DllFile InspectDll(const std::string& path);
// Whether its version resource names it Corvane.dll: cheap, for a look at
// every plugin in a folder.
bool NamesItselfCorvane(const std::string& path);

// Why the 64-bit game could not load path as a DLL, to follow its path
// ("is empty (0 bytes): ...", "has no ending ..."); "" when it could.
std::string LoadProblem(const std::string& path);

// This check's own version of Corvane, a.b.c.
std::string CheckedCorvaneVersion();
bool IsCheckedVersion(const FileVersion& version);

}  // namespace corvane::check
