// The plugin runs in a worker: this program started again, with the same
// arguments, as a child process. The worker makes the calls and streams its
// report items; the supervisor, the first process, renders them and ends the
// report with an error line naming the call when the plugin crashes, does not
// end within the time limit, or ends the process. No debugger starts, and the
// worker's folder is deleted however the worker ended.
#pragma once

#include <functional>
#include <string>

#include "stand_in/run_order.h"

namespace corvane::stand_in {

// Exit status after a report that ends with such an error line.
constexpr int kPluginFailedStatus = 4;

// What the worker's run gave: the sites it wrote, and the text of the error
// line when the plugin crashed, hung or ended the process.
struct WorkerRun {
    int sitesWritten = 0;
    std::string failure;
};

// The supervisor's whole run: starts the worker, renders its report, and
// gives the exit status, the worker's own when it ended by itself. With a
// preface, the worker's report waits for the end of its run, and preface,
// given what the run gave, writes the report's first items before it.
int Supervise(const RunOrder& order, const std::function<void(const WorkerRun&)>& preface = nullptr);

// The worker's side. From here on a crash ends the process at once, without
// a debugger or a box, and leaves its exception code to the supervisor.
// False when order.worker names no state shared with a supervisor: the
// option was typed, not given by this program's own supervisor.
bool StartWorker(const RunOrder& order);
// Names the call under way: "DllMain", "query", "load", "Init", "unload", or
// the tests' "kill" step; the error line names it.
void EnterCall(const char* call);
void LeaveCall();
// After a call that failed: a crash inside it that the system caught (the
// loader catches one in DllMain and fails LoadLibrary) ends the process as
// an uncaught one would.
void EndIfCallCrashed();
// The worker's run ends by itself with status; gives status.
int WorkerEnds(int status);

}  // namespace corvane::stand_in
