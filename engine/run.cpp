#include "engine/run.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <nlohmann/json.hpp>

#include "check/findings.h"
#include "check/game_folder.h"
#include "check/settings_notes.h"
#include "check/verdict.h"
#include "common/files.h"
#include "common/report.h"
#include "common/runtime_name.h"
#include "stand_in/game_image.h"
#include "stand_in/observers.h"
#include "stand_in/plugin_calls.h"
#include "stand_in/supervisor.h"
#include "stand_in/workspace.h"

namespace corvane::engine {

namespace {

// Undoes the setup in reverse, the plugin before the workspace; WorkerEnds comes last and gives
// the status to return.
int Release(int exitCode) {
    stand_in::UnloadPlugin();
    stand_in::ReleaseWorkspace();
    return stand_in::WorkerEnds(exitCode);
}

int ReleaseAndFail(const std::string& message) {
    // The status that Release returns is dropped, since Fail gives the same 2.
    Release(2);
    return Fail(message);
}

// The inputs, each only where a call takes it.
void ReportInputs(const stand_in::RunOrder& run) {
    common::Emit("dll", common::FullPath(run.dll));
    // The runtime and the editor flag reach a plugin through the interface, so without that call a
    // note says that they had no effect.
    if (stand_in::CallsGetInterface()) {
        const std::string hex = common::Format("0x%08X", run.runtime);
        common::Emit("runtime", hex + " (" + common::RuntimeName(run.runtime) + ")",
             common::Json{{"hex", hex}, {"version", common::RuntimeName(run.runtime)}});
        common::Emit("editor", run.editor != 0 ? "yes" : "no", run.editor != 0);
    } else {
        common::Emit("note", "Init is given no runtime and no editor flag: --runtime and --editor do not apply");
    }
    check::NoteUnreadSettings(stand_in::SettingsFile());
}

void EmitLines(const char* key, const std::string& text) {
    // Declared first, so that empty text still leaves an empty list in the JSON document.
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
    // ReadFile gives empty text for a log that was not written, so log-line is then an empty list.
    EmitLines("log-line", common::ReadFile(logPath));
    EmitLines("stdout-line", stand_in::CapturedOutput());
}

// A game folder's run, in the supervisor: the checks once, before the
// worker starts (they do not count against its time limit), the run, and
// a report that starts with the verdict. Without a DLL to run, the report
// has no run.
int SuperviseGame(const stand_in::RunOrder& order, const check::GameChoice& choice) {
    check::CheckGameSettings();
    const check::GameFacts facts = check::FactsOfGame(choice);
    const bool runs = !order.dll.empty();
    // Taken from the findings as they stand before the run; the verdict in preface is decided with
    // the run's outcome.
    const check::RunStanding standing = check::StandingOfRun(check::Findings(), facts, runs);
    check::Verdict verdict;
    // Captures by reference: it fills verdict while the report is being made, and the return
    // statements below read it afterwards.
    const auto preface = [&](const stand_in::WorkerRun& run) {
        verdict = check::DecideVerdict(check::Findings(), facts, check::RunOutcome{runs, run.sitesWritten, run.failure});
        check::EmitVerdict(verdict);
        check::ReportGame(choice);
        check::EmitRunStanding(standing);
    };
    if (!runs) {
        common::StartReport(stdout, order.json);
        // An empty WorkerRun stands for the run that did not take place. Supervise is not called
        // on this path, so the report is started and finished here.
        preface(stand_in::WorkerRun());
        common::FinishReport();
        return check::VerdictExitStatus(verdict);
    }
    const int status = stand_in::Supervise(order, preface);
    // These two statuses say that the run itself failed and are passed on; otherwise the verdict
    // sets the exit status.
    return status == 2 || status == stand_in::kPluginFailedStatus ? status : check::VerdictExitStatus(verdict);
}

}  // namespace

int Fail(const std::string& message) {
    // Goes to stderr, so that it does not mix with a report on stdout.
    std::fprintf(stderr, "%s: %s\n", common::ProgramName().c_str(), message.c_str());
    return 2;
}

int RunPlugin(Options* options) {
    stand_in::RunOrder& run = options->run;
    check::GameChoice choice{run.dll, run.runtime, options->runtimeGiven, ""};
    const bool inGame = !options->doors.game.empty();
    std::string error;
    if (inGame) {
        if (!check::InspectGame(&options->doors, &choice, &error)) return Fail(error);
        // InspectGame works on choice, so what it settled is copied back into the order before
        // either role uses it.
        run.dll = choice.dll;
        run.runtime = choice.runtime;
        run.settingsFile = choice.settingsFile;
        run.gameFolder = options->doors.game;
    }
    if (run.worker.empty()) return inGame ? SuperviseGame(run, choice) : stand_in::Supervise(run);
    // Typed by hand, --worker is no option of the player's.
    if (!stand_in::StartWorker(run)) return Fail("unknown option --worker");

    stand_in::CreateWorkspace();
    // The workspace's own Documents folder can be asked for only after CreateWorkspace.
    if (run.documentsOfTheRun) run.documents = stand_in::WorkspaceDocuments();
    const std::string plugin = stand_in::InstallPlugin(run.dll);
    if (plugin.empty()) return ReleaseAndFail("cannot copy " + run.dll);
    if (!stand_in::InstallSettings(run)) return ReleaseAndFail("cannot write the settings file into " + stand_in::SettingsFile());
    // Done before the plugin is loaded, so that whatever it prints while loading is captured too.
    common::StartItemStream(stand_in::CaptureStandardOutput());
    if (!stand_in::PrepareGameCode(run.codeProtection, &error)) return ReleaseAndFail(error);

    stand_in::EnterGameFolder(run);
    // Started before the load, because a plugin can open a message box as early as its DllMain. It
    // is stopped on the failure path as well as the normal one.
    if (run.dismissBox) stand_in::StartDismissingBoxes();
    double elapsed = 0;
    // The timed variant loads and calls in one go, so the branch for an untimed run further down
    // is the one that observes and calls.
    const bool loaded = run.time ? stand_in::LoadAndCallTimed(plugin, run, &elapsed, &error)
                                 : stand_in::LoadPlugin(plugin, run, &error);
    if (!loaded) {
        stand_in::StopDismissingBoxes();
        return ReleaseAndFail(error);
    }
    ReportInputs(run);
    if (run.time) {
        common::Emit("elapsed", common::Format("%.1f us from LoadLibrary to the end of the load", elapsed),
             std::round(elapsed * 10) / 10);
        common::Emit("note", "--time watches no calls: no sites written and no patch count; changed shows the bytes");
    } else {
        common::DeclareList("written");
        // The observers have to be in place before CallPlugin, or the first calls would go unseen.
        stand_in::ObservePlugin(stand_in::Plugin(), run);
        stand_in::CallPlugin();
    }
    stand_in::StopDismissingBoxes();
    ReportOutcome(!run.time);
    common::FinishReport();
    return Release(0);
}

}  // namespace corvane::engine
