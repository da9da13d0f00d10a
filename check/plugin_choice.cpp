/*
 * Picks the one DLL that counts as Corvane by inspecting files rather than trusting their names,
 * and reports what is odd about the candidates. The named file is inspected first and, if it is
 * Corvane, heads the list; renamed copies from the folders follow in the order of the folders. The
 * findings then depend on that list and on whether the named file made it in. The first entry is
 * the answer, so the order of the list matters.
 */
#include "check/plugin_choice.h"

#include <windows.h>

#include <algorithm>

#include "check/dll_file.h"
#include "check/findings.h"
#include "check/installation.h"
#include "common/files.h"

namespace corvane::check {

namespace {

bool SameName(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name comes back
// whole.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

bool EndsWithDll(const std::string& name) {
    // "a.dll" passes with five characters, ".dll" alone does not. The length test also keeps the
    // subtraction from wrapping on shorter names.
    return name.size() > 4 && SameName(name.substr(name.size() - 4), ".dll");
}

// The DLLs that the game sees: each name once, from the first folder that
// holds it.
std::vector<std::string> SeenDlls(const std::vector<std::string>& folders) {
    std::vector<std::string> paths, names;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        for (const std::string& name : FileNames(folder)) {
            const auto seen = [&](const std::string& other) { return SameName(other, name); };
            // With X.dll in the first folder and x.DLL in the second, just the first path is
            // listed: names holds what earlier folders gave, compared without regard to case.
            if (!EndsWithDll(name) || std::any_of(names.begin(), names.end(), seen)) continue;
            names.push_back(name);
            paths.push_back(folder + "\\" + name);
        }
    }
    return paths;
}

// Meant for files that are not Corvane: kCorvane would fall to the default and be called damaged,
// so callers rule it out first.
const char* CodeOf(DllKind kind) {
    switch (kind) {
        case DllKind::kForeign: return "dll-not-corvane";
        case DllKind::kOtherMachine: return "dll-not-64-bit";
        case DllKind::kUnreadable: return "dll-unreadable";
        default: return "dll-damaged";
    }
}

}  // namespace

std::string ChooseCorvane(const std::vector<std::string>& folders, const std::string& named,
                          const std::string& foreignAdvice) {
    std::vector<std::string> corvanes;
    const DllFile namedFile = named.empty() ? DllFile() : InspectDll(named);
    if (!named.empty() && namedFile.kind == DllKind::kCorvane) corvanes.push_back(named);
    // A file called Corvane.dll is skipped in this loop, since named stands for it, and so cannot
    // enter the list twice.
    for (const std::string& path : SeenDlls(folders)) {
        // A renamed Corvane says so in its version resource; reading that
        // much of every other plugin is cheap, unlike reading all of it.
        if (SameName(FileName(path), "Corvane.dll") || !NamesItselfCorvane(path)) continue;
        // The version resource is only a first sieve; a renamed copy that fails the full
        // inspection is dropped without a finding.
        if (InspectDll(path).kind != DllKind::kCorvane) continue;
        corvanes.push_back(path);
    }
    // With foreignAdvice, a foreign file's text is cut at its first ": " and the advice put after
    // it: "is X: do Y" with the advice "do Z" becomes "is X: do Z". Text without ": " is kept
    // whole.
    if (!named.empty() && namedFile.kind != DllKind::kCorvane) {
        // What the file is, without the advice after it.
        const std::string what = foreignAdvice.empty() || namedFile.kind != DllKind::kForeign
                                     ? namedFile.what
                                     : namedFile.what.substr(0, namedFile.what.find(": ")) + ": " + foreignAdvice;
        if (corvanes.empty()) {
            AddFinding(CodeOf(namedFile.kind), Severity::kError, named + " " + what + "; F4SE will not load Corvane from it",
                       "once a good Corvane.dll is in its place");
        } else {
            AddFinding(CodeOf(namedFile.kind), Severity::kWarning,
                       named + " " + what + "; Corvane itself loads from " + corvanes.front() +
                           ", so delete " + named + " instead");
        }
    }
    if (corvanes.empty()) return "";
    if (corvanes.size() > 1) {
        std::string list;
        for (const std::string& path : corvanes) list += (list.empty() ? "" : ", ") + path;
        AddFinding("dll-twice", Severity::kWarning,
                   "F4SE loads Corvane more than once, from " + list +
                       ": each copy writes the same sites and a log of its own; keep one of them");
    }
    // Inspected here because the first entry may be a renamed copy, whose earlier inspection was
    // not kept.
    const DllFile chosen = InspectDll(corvanes.front());
    if (!IsCheckedVersion(chosen.version)) {
        AddFinding("dll-other-version", Severity::kWarning,
                   corvanes.front() + " " + chosen.what + ", and this check is Corvane " + CheckedCorvaneVersion() +
                       "'s: the run below is that DLL's own, but the findings about Corvane.ini are " +
                       CheckedCorvaneVersion() + "'s; install Corvane " + CheckedCorvaneVersion() +
                       " to be sure of them");
    }
    return corvanes.front();
}

}  // namespace corvane::check
