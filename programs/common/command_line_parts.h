// What the two programs' command lines share: the value checks that turn an
// option's value away with one line, the usage's layout, and the one line
// for an argument that CLI11 turned away. Only the command-line files
// include this, as it brings in CLI11, which is slow to compile.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <stdexcept>
#include <string>

#include "programs/common/parsed.h"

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

// The usage shows each option's value name and nothing more: the help texts
// say which options exclude which.
class Formatter : public CLI::Formatter {
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_option_text().empty() ? "" : " " + option->get_option_text();
    }
};

// Parses this program's command line, as UTF-8, with app's options.
Parsed Parse(CLI::App& app, std::string* text);

}  // namespace corvane::programs
