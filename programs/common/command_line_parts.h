// What the two programs' command lines share and that needs no CLI11: the
// value checks that turn an option's value away with one line, and the
// arguments as UTF-8. CLI11's side is in programs/common/cli_parse.h.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::programs {

// A value that its option's check turns away; what() is the whole line.
// Not a CLI11 error, so that CLI11 passes it on unchanged.
struct BadValue : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "" when path names a file that can be read, else the line that says why not.
std::string FileProblem(const std::string& what, const std::string& path);
std::string FolderProblem(const std::string& what, const std::string& path);

// A check for an option: problem gives "" for a good value, else the line.
std::function<void(const std::string&)> Refuse(std::function<std::string(const std::string&)> problem);

// The arguments as Windows holds them, in UTF-16, as UTF-8: main's argv
// holds only the letters of the ANSI code page. Last first, as CLI11 takes them.
std::vector<std::string> ArgumentsInUtf8();

}  // namespace corvane::programs
