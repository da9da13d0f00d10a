#include "programs/common/command_line_parts.h"

#include <windows.h>
#include <shellapi.h>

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

std::vector<std::string> ArgumentsInUtf8() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = count - 1; i >= 1; --i) arguments.push_back(Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace corvane::programs
