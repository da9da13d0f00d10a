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

namespace corvane::engine {

namespace {

int Release(int exitCode) {
    stand_in::UnloadPlugin();
    stand_in::ReleaseWorkspace();
    return stand_in::WorkerEnds(exitCode);
}

int ReleaseAndFail(const std::string& message) {
    Release(2);
    return Fail(message);
}

// The inputs, each only where a call takes it.
void ReportInputs(const common::Options& options) {
    common::Emit("dll", common::FullPath(options.dll));
    if (stand_in::CallsGetInterface()) {
        const std::string hex = common::Format("0x%08X", options.runtime);
        common::Emit("runtime", hex + " (" + common::RuntimeName(options.runtime) + ")",
             common::Json{{"hex", hex}, {"version", common::RuntimeName(options.runtime)}});
        common::Emit("editor", options.editor != 0 ? "yes" : "no", options.editor != 0);
    } else {
        common::Emit("note", "Init is given no runtime and no editor flag: --runtime and --editor do not apply");
    }
    check::NoteUnreadSettings(stand_in::SettingsFile());
}

void EmitLines(const char* key, const std::string& text) {
    common::DeclareList(key);
    for (const std::string& line : common::SplitLines(text)) common::Emit(key, line);
}

// The game's code, the log and the plugin's standard output after the calls;
// the patch count only where the calls were watched.
void ReportOutcome(bool callsWatched) {
    if (callsWatched) {
        common::Emit("patches", common::Format("%d (%zu bytes)", stand_in::PatchCount(), stand_in::PatchedBytes()),
             common::Json{{"count", stand_in::PatchCount()}, {"bytes", stand_in::PatchedBytes()}});
    }
    common::DeclareList("changed");
    for (const stand_in::ChangedRun& run : stand_in::ChangedRuns()) {
        common::Emit("changed", common::Format("+0x%X  ", static_cast<unsigned>(run.offset)) + stand_in::HexBytes(run.bytes.data(), run.bytes.size()),
             stand_in::SiteJson(run.offset, run.bytes.data(), run.bytes.size()));
    }
    common::Emit("protection", stand_in::RegionProtection());
    const std::string logPath = stand_in::LogPath();
    const bool logWritten = common::FileExists(logPath);
    common::Emit("log", logPath + (logWritten ? "" : " (not written)"),
         common::Json{{"path", logPath}, {"written", logWritten}});
    EmitLines("log-line", common::ReadFile(logPath));
    EmitLines("stdout-line", stand_in::CapturedOutput());
}

// A game folder's run, in the supervisor: the checks once, before the
// worker starts (they do not count against its time limit), the run, and
// a report that starts with the verdict. Without a DLL to run, the report
// has no run.
int SuperviseGame(const common::Options& options) {
    check::CheckGameSettings();
    const check::GameFacts facts = check::FactsOfGame(options);
    const bool runs = !options.dll.empty();
    const check::RunStanding standing = check::StandingOfRun(check::Findings(), facts, runs);
    check::Verdict verdict;
    const auto preface = [&](const stand_in::WorkerRun& run) {
        verdict = check::DecideVerdict(check::Findings(), facts, check::RunOutcome{runs, run.sitesWritten, run.failure});
        check::EmitVerdict(verdict);
        check::ReportGame(options);
        check::EmitRunStanding(standing);
    };
    if (!runs) {
        common::StartReport(stdout, options.json);
        preface(stand_in::WorkerRun());
        common::FinishReport();
        return check::VerdictExitStatus(verdict);
    }
    const int status = stand_in::Supervise(options, preface);
    return status == 2 || status == stand_in::kPluginFailedStatus ? status : check::VerdictExitStatus(verdict);
}

}  // namespace

int Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", common::ProgramName().c_str(), message.c_str());
    return 2;
}

int RunPlugin(common::Options* options) {
    std::string error;
    if (!options->game.empty() && !check::InspectGame(options, &error)) return Fail(error);
    if (options->worker.empty()) return options->game.empty() ? stand_in::Supervise(*options) : SuperviseGame(*options);
    // Typed by hand, --worker is no option of the player's.
    if (!stand_in::StartWorker(*options)) return Fail("unknown option --worker");

    stand_in::CreateWorkspace();
    if (options->documentsOfTheRun) options->documents = stand_in::WorkspaceDocuments();
    const std::string plugin = stand_in::InstallPlugin(options->dll);
    if (plugin.empty()) return ReleaseAndFail("cannot copy " + options->dll);
    if (!stand_in::InstallSettings(*options)) return ReleaseAndFail("cannot write the settings file into " + stand_in::SettingsFile());
    common::StartItemStream(stand_in::CaptureStandardOutput());
    if (!stand_in::PrepareGameCode(options->codeProtection, &error)) return ReleaseAndFail(error);

    stand_in::EnterGameFolder(*options);
    if (options->dismissBox) stand_in::StartDismissingBoxes();
    double elapsed = 0;
    const bool loaded = options->time ? stand_in::LoadAndCallTimed(plugin, *options, &elapsed, &error)
                                      : stand_in::LoadPlugin(plugin, *options, &error);
    if (!loaded) {
        stand_in::StopDismissingBoxes();
        return ReleaseAndFail(error);
    }
    ReportInputs(*options);
    if (options->time) {
        common::Emit("elapsed", common::Format("%.1f us from LoadLibrary to the end of the load", elapsed),
             std::round(elapsed * 10) / 10);
        common::Emit("note", "--time watches no calls: no sites written and no patch count; changed shows the bytes");
    } else {
        common::DeclareList("written");
        stand_in::ObservePlugin(stand_in::Plugin(), *options);
        stand_in::CallPlugin();
    }
    stand_in::StopDismissingBoxes();
    ReportOutcome(!options->time);
    common::FinishReport();
    return Release(0);
}

}  // namespace corvane::engine
