#include "programs/common/command_line_parts.h"

#include <windows.h>

#include <vector>

#include "common/files.h"
#include "common/wide.h"

namespace corvane::programs {

using common::FolderUnusable;
using common::Narrow;
using common::WhyUnreadable;

std::string FileProblem(const std::string& what, const std::string& path) {
    const std::string why = WhyUnreadable(path);
    return why.empty() ? "" : what + " " + path + " " + why;
}

std::string FolderProblem(const std::string& what, const std::string& path) {
    const std::string why = FolderUnusable(path);
    return why.empty() ? "" : what + " " + path + " " + why;
}

std::function<void(const std::string&)> Refuse(std::function<std::string(const std::string&)> problem) {
    return [problem](const std::string& value) {
        const std::string line = problem(value);
        if (!line.empty()) throw BadValue(line);
    };
}

namespace {

// The program's one line for an argument that CLI11 turned away.
std::string RefusalLine(const CLI::App& app, const CLI::ParseError& error) {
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

// The arguments as Windows holds them, in UTF-16, as UTF-8: main's argv
// holds only the letters of the ANSI code page. CLI11 takes them last first.
std::vector<std::string> ArgumentsInUtf8() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = count - 1; i >= 1; --i) arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace

Parsed Parse(CLI::App& app, std::string* text) {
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
