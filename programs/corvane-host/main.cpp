// corvane-host: plays the script extender and the game for Corvane.dll. Its
// own image holds the game code that the plugin patches; it loads the plugin
// from a folder of its own, drives the query, the load or Init, watches the
// plugin's system calls through its import table, and reports what changed.
#include <fcntl.h>
#include <io.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "check/findings.h"
#include "check/game_folder.h"
#include "check/settings_notes.h"
#include "check/verdict.h"
#include "common/files.h"
#include "common/report.h"
#include "programs/corvane-host/command_line.h"
#include "stand_in/game_image.h"
#include "stand_in/observers.h"
#include "stand_in/plugin_calls.h"
#include "stand_in/supervisor.h"
#include "stand_in/workspace.h"

namespace host {
namespace {

Options g_options;

int Fail(const std::string& message) {
    std::fprintf(stderr, "corvane-host: %s\n", Utf8(message).c_str());
    return 2;
}

int Release(int exitCode) {
    UnloadPlugin();
    ReleaseWorkspace();
    return WorkerEnds(exitCode);
}

int ReleaseAndFail(const std::string& message) {
    Release(2);
    return Fail(message);
}

// The inputs, each only where a call takes it.
void ReportInputs() {
    Emit("dll", FullPath(g_options.dll));
    if (CallsGetInterface()) {
        const std::string hex = Format("0x%08X", g_options.runtime);
        Emit("runtime", hex + " (" + RuntimeName(g_options.runtime) + ")",
             Json{{"hex", hex}, {"version", RuntimeName(g_options.runtime)}});
        Emit("editor", g_options.editor != 0 ? "yes" : "no", g_options.editor != 0);
    } else {
        Emit("note", "Init is given no runtime and no editor flag: --runtime and --editor do not apply");
    }
    NoteUnreadSettings(SettingsFile());
}

void EmitLines(const char* key, const std::string& text) {
    DeclareList(key);
    for (const std::string& line : SplitLines(text)) Emit(key, line);
}

// The game's code, the log and the plugin's standard output after the calls;
// the patch count only where the calls were watched.
void ReportOutcome(bool callsWatched) {
    if (callsWatched) {
        Emit("patches", Format("%d (%zu bytes)", PatchCount(), PatchedBytes()),
             Json{{"count", PatchCount()}, {"bytes", PatchedBytes()}});
    }
    DeclareList("changed");
    for (const ChangedRun& run : ChangedRuns()) {
        Emit("changed", Format("+0x%X  ", static_cast<unsigned>(run.offset)) + HexBytes(run.bytes.data(), run.bytes.size()),
             SiteJson(run.offset, run.bytes.data(), run.bytes.size()));
    }
    Emit("protection", RegionProtection());
    const std::string logPath = LogPath();
    const bool logWritten = FileExists(logPath);
    Emit("log", logPath + (logWritten ? "" : " (not written)"),
         Json{{"path", Utf8(logPath)}, {"written", logWritten}});
    EmitLines("log-line", ReadFile(logPath));
    EmitLines("stdout-line", CapturedOutput());
}

// A game folder's run, in the supervisor: the checks once, before the
// worker starts (they do not count against its time limit), the run, and
// a report that starts with the verdict. Without a DLL to run, the report
// has no run.
int SuperviseGame() {
    CheckGameSettings();
    const GameFacts facts = FactsOfGame(g_options);
    const bool runs = !g_options.dll.empty();
    const RunStanding standing = StandingOfRun(Findings(), facts, runs);
    Verdict verdict;
    const auto preface = [&](const WorkerRun& run) {
        verdict = DecideVerdict(Findings(), facts, RunOutcome{runs, run.sitesWritten, run.failure});
        EmitVerdict(verdict);
        ReportGame(g_options);
        EmitRunStanding(standing);
    };
    if (!runs) {
        StartReport(stdout, g_options.json);
        preface(WorkerRun());
        FinishReport();
        return VerdictExitStatus(verdict);
    }
    const int status = Supervise(g_options, preface);
    return status == 2 || status == kPluginFailedStatus ? status : VerdictExitStatus(verdict);
}

int Run(int argc, char** argv) {
    // Plain line feeds, so that the report reads the same through Wine on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::string error;
    switch (ParseOptions(argc, argv, &g_options, &error)) {
        case Parsed::kHelp: std::fputs(error.c_str(), stdout); return 0;
        case Parsed::kRefused: return Fail(error);
        case Parsed::kRun: break;
    }
    if (!g_options.game.empty() && !InspectGame(&g_options, &error)) return Fail(error);
    if (g_options.worker.empty()) return g_options.game.empty() ? Supervise(g_options) : SuperviseGame();
    StartWorker(g_options);

    CreateWorkspace();
    const std::string plugin = InstallPlugin(g_options.dll);
    if (plugin.empty()) return ReleaseAndFail("cannot copy " + g_options.dll);
    if (!InstallSettings(g_options)) return ReleaseAndFail("cannot write the settings file into " + SettingsFile());
    StartItemStream(CaptureStandardOutput());
    if (!PrepareGameCode(g_options.codeProtection, &error)) return ReleaseAndFail(error);

    EnterGameFolder(g_options);
    if (g_options.dismissBox) StartDismissingBoxes();
    double elapsed = 0;
    const bool loaded = g_options.time ? LoadAndCallTimed(plugin, g_options, &elapsed, &error)
                                       : LoadPlugin(plugin, g_options, &error);
    if (!loaded) {
        StopDismissingBoxes();
        return ReleaseAndFail(error);
    }
    ReportInputs();
    if (g_options.time) {
        Emit("elapsed", Format("%.1f us from LoadLibrary to the end of the load", elapsed),
             std::round(elapsed * 10) / 10);
        Emit("note", "--time watches no calls: no sites written and no patch count; changed shows the bytes");
    } else {
        DeclareList("written");
        ObservePlugin(Plugin(), g_options);
        CallPlugin();
    }
    StopDismissingBoxes();
    ReportOutcome(!g_options.time);
    FinishReport();
    return Release(0);
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) { return host::Run(argc, argv); }
