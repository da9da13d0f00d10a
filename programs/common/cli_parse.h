// CLI11's side of what the two programs' command lines share: the usage's
// layout, the parse, and the one line for an argument that CLI11 turned
// away. Header only, and included by each program's one command-line file
// alone: CLI11 2.1 has no compiled mode, and every file that includes it
// compiles its global validators again, which is slow.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "programs/common/command_line_parts.h"
#include "programs/common/parsed.h"

namespace corvane::programs {

// The usage shows each option's value name and nothing more: the help texts
// say which options exclude which.
class Formatter : public CLI::Formatter {
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_option_text().empty() ? "" : " " + option->get_option_text();
    }
};

// The program's one line for an argument that CLI11 turned away.
inline std::string RefusalLine(const CLI::App& app, const CLI::ParseError& error) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::string first = app.remaining().front();
        return (first.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") + first;
    }
    // CLI11 words these "NAME: 1 required TYPE missing" and "NAME: At Most 1
    // required but received N".
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) == nullptr) return text;
    const std::string name = text.substr(0, text.find(": "));
    if (text.find(" missing", name.size()) != std::string::npos) return name + " needs a value";
    if (text.find(": At Most ", name.size()) != std::string::npos) return name + " given more than once";
    return text;
}

// Parses this program's command line, as UTF-8, with app's options.
inline Parsed Parse(CLI::App& app, std::string* text) {
    try {
        std::vector<std::string> arguments = ArgumentsInUtf8();
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        *text = app.help();
        return Parsed::kHelp;
    } catch (const CLI::CallForVersion&) {
        *text = app.version() + "\n";
        return Parsed::kHelp;
    } catch (const CLI::ParseError& error) {
        *text = RefusalLine(app, error);
        return Parsed::kRefused;
    } catch (const BadValue& error) {
        *text = error.what();
        return Parsed::kRefused;
    }
    return Parsed::kRun;
}

}  // namespace corvane::programs
