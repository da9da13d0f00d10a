#include "engine/run.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "check/findings.h"
#include "check/game_folder.h"
#include "check/settings_notes.h"
#include "check/verdict.h"
#include "common/files.h"
#include "common/report.h"
#include "stand_in/game_image.h"
#include "stand_in/observers.h"
#include "stand_in/plugin_calls.h"
#include "stand_in/supervisor.h"
#include "stand_in/workspace.h"

namespace host {
namespace {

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
void ReportInputs(const Options& options) {
    Emit("dll", FullPath(options.dll));
    if (CallsGetInterface()) {
        const std::string hex = Format("0x%08X", options.runtime);
        Emit("runtime", hex + " (" + RuntimeName(options.runtime) + ")",
             Json{{"hex", hex}, {"version", RuntimeName(options.runtime)}});
        Emit("editor", options.editor != 0 ? "yes" : "no", options.editor != 0);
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
         Json{{"path", logPath}, {"written", logWritten}});
    EmitLines("log-line", ReadFile(logPath));
    EmitLines("stdout-line", CapturedOutput());
}

// A game folder's run, in the supervisor: the checks once, before the
// worker starts (they do not count against its time limit), the run, and
// a report that starts with the verdict. Without a DLL to run, the report
// has no run.
int SuperviseGame(const Options& options) {
    CheckGameSettings();
    const GameFacts facts = FactsOfGame(options);
    const bool runs = !options.dll.empty();
    const RunStanding standing = StandingOfRun(Findings(), facts, runs);
    Verdict verdict;
    const auto preface = [&](const WorkerRun& run) {
        verdict = DecideVerdict(Findings(), facts, RunOutcome{runs, run.sitesWritten, run.failure});
        EmitVerdict(verdict);
        ReportGame(options);
        EmitRunStanding(standing);
    };
    if (!runs) {
        StartReport(stdout, options.json);
        preface(WorkerRun());
        FinishReport();
        return VerdictExitStatus(verdict);
    }
    const int status = Supervise(options, preface);
    return status == 2 || status == kPluginFailedStatus ? status : VerdictExitStatus(verdict);
}

}  // namespace

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), message.c_str());
    return 2;
}

int RunPlugin(Options* options) {
    std::string error;
    if (!options->game.empty() && !InspectGame(options, &error)) return Fail(error);
    if (options->worker.empty()) return options->game.empty() ? Supervise(*options) : SuperviseGame(*options);
    StartWorker(*options);

    CreateWorkspace();
    if (options->documentsOfTheRun) options->documents = WorkspaceDocuments();
    const std::string plugin = InstallPlugin(options->dll);
    if (plugin.empty()) return ReleaseAndFail("cannot copy " + options->dll);
    if (!InstallSettings(*options)) return ReleaseAndFail("cannot write the settings file into " + SettingsFile());
    StartItemStream(CaptureStandardOutput());
    if (!PrepareGameCode(options->codeProtection, &error)) return ReleaseAndFail(error);

    EnterGameFolder(*options);
    if (options->dismissBox) StartDismissingBoxes();
    double elapsed = 0;
    const bool loaded = options->time ? LoadAndCallTimed(plugin, *options, &elapsed, &error)
                                      : LoadPlugin(plugin, *options, &error);
    if (!loaded) {
        StopDismissingBoxes();
        return ReleaseAndFail(error);
    }
    ReportInputs(*options);
    if (options->time) {
        Emit("elapsed", Format("%.1f us from LoadLibrary to the end of the load", elapsed),
             std::round(elapsed * 10) / 10);
        Emit("note", "--time watches no calls: no sites written and no patch count; changed shows the bytes");
    } else {
        DeclareList("written");
        ObservePlugin(Plugin(), *options);
        CallPlugin();
    }
    StopDismissingBoxes();
    ReportOutcome(!options->time);
    FinishReport();
    return Release(0);
}

}  // namespace host
