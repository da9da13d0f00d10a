#include "stand_in/supervisor.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/report.h"
#include "stand_in/workspace.h"

namespace corvane::stand_in {

using common::Emit;
using common::EmitItemLine;
using common::FinishReport;
using common::Format;
using common::Json;
using common::ProgramName;
using common::RemoveTree;
using common::StartReport;

namespace {

// What the worker leaves for the supervisor in memory they share: plain
// stores, cheap enough for the timed calls, read once the worker is gone;
// only the clock is read while the worker runs.
struct WorkerState {
    char call[16];  // the last call entered
    LONG inCall;
    LONG ended;     // the worker's run returned by itself
    DWORD status;   // with this exit status
    LONG crashed;
    DWORD exceptionCode;
    // In one word, so that it reads whole: in a call, kInCallClock and the
    // tick (GetTickCount64) at which the call began; between calls, the
    // tick from which the run's time outside the calls counts.
    volatile LONGLONG clock;
};

constexpr LONGLONG kInCallClock = LONGLONG{1} << 62;
// The run's own time outside the plugin's calls (Wine starting the worker,
// the host's checks and report) does not count against the plugin; only a
// run stuck there this long is stopped.
constexpr double kOutsideCallsLimit = 120;
// How often the supervisor looks at the clock.
constexpr DWORD kClockPollMilliseconds = 50;

LONGLONG g_outsideCallsSpent = 0;  // the worker's: milliseconds outside calls up to the current call

DWORD g_callException = 0;  // the first system error raised in the current call

WorkerState g_ownState;  // until the shared one is mapped
WorkerState* g_state = &g_ownState;

constexpr UINT kErrorMode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
constexpr DWORD kStoppedExitCode = 0xC0DE0004;  // the worker that the supervisor stopped

void EndCrashed(DWORD code) {
    g_state->exceptionCode = code;
    g_state->crashed = 1;
    TerminateProcess(GetCurrentProcess(), code);
}

// Ends the process with the exception's code before Windows or Wine looks
// for a debugger; it needs little stack, which matters after a stack overflow.
LONG WINAPI RecordCrash(EXCEPTION_POINTERS* exception) {
    EndCrashed(exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Ends the process at a stack overflow, before the search for a handler
// takes more stack than is left (Wine then ends the thread silently). Else
// notes the first system error (an access violation, say; not a C++
// exception) of a call, for a loader that catches it in DllMain.
LONG WINAPI NoteCallException(EXCEPTION_POINTERS* exception) {
    const DWORD code = exception->ExceptionRecord->ExceptionCode;
    if (code == EXCEPTION_STACK_OVERFLOW) EndCrashed(code);
    if (g_state->inCall && g_callException == 0 && (code & 0xE0000000) == 0xC0000000) g_callException = code;
    return EXCEPTION_CONTINUE_SEARCH;
}

std::string ExceptionName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "access violation";
        case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
        case EXCEPTION_BREAKPOINT: return "breakpoint";
        case 0xC0000409: return "fast fail or stack buffer overrun";
        case 0xC0000374: return "heap corruption";
        case 0xE06D7363: return "C++ exception not caught";
        case 0xC000013A: return "Ctrl-C";
        default: return "";
    }
}

// What the error line calls the call.
std::string CallText(const std::string& call) {
    if (call == "DllMain") return "DllMain, loading the DLL";
    if (call == "unload") return "DllMain, unloading the DLL";
    return call;
}

// The duplicate of handle that a child process can inherit; null for none.
HANDLE Inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// The worker's items, when they wait for the end of its run.
bool g_holdItems = false;
std::vector<std::string> g_heldItems;

// Renders (or holds) the worker's report items as they arrive, until the
// pipe ends.
DWORD WINAPI RenderItems(LPVOID pipe) {
    std::string pending;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
        pending.append(chunk, got);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            if (g_holdItems) {
                g_heldItems.push_back(pending.substr(0, end));
            } else {
                EmitItemLine(pending.substr(0, end));
            }
        }
    }
    return 0;
}

int WrittenItems() {
    int written = 0;
    for (const std::string& line : g_heldItems) written += line.rfind("[\"written\",", 0) == 0 ? 1 : 0;
    return written;
}

// One argument as a Windows command line gives it to a program's argv.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    return quoted.append(2 * backslashes, L'\\') + L"\"";
}

// This program's arguments as it got them, each quoted again: the command
// line as typed may end inside a quote ("C:\Fallout 4\" leaves one open),
// which would swallow an argument added after it.
std::wstring WorkerCommandLine() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) return GetCommandLineW();
    std::wstring line;
    for (int i = 0; i < count; ++i) line += (i == 0 ? L"" : L" ") + Quoted(arguments[i]);
    LocalFree(arguments);
    return line;
}

// A job that ends the worker, and whatever the plugin started, when the
// supervisor ends or is killed.
HANDLE KillOnCloseJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

// The supervisor's hold on the worker.
struct Worker {
    HANDLE stateMapping = nullptr;
    WorkerState* state = nullptr;
    HANDLE pipe = nullptr;  // the worker's report items
    PROCESS_INFORMATION process{};
    HANDLE job = nullptr;
    HANDLE renderer = nullptr;
};

void CloseWorker(Worker* worker) {
    if (worker->state != nullptr) UnmapViewOfFile(worker->state);
    for (HANDLE handle : {worker->stateMapping, worker->pipe, worker->process.hThread, worker->process.hProcess,
                          worker->job, worker->renderer}) {
        if (handle != nullptr) CloseHandle(handle);
    }
}

// Starts this program again as the worker, suspended, in a job, with the
// state they share and a pipe for its report; false with the reason.
bool StartWorkerProcess(Worker* worker, std::string* error) {
    SetErrorMode(kErrorMode);  // the worker inherits it
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    worker->stateMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(WorkerState), nullptr);
    if (worker->stateMapping != nullptr) {
        worker->state = static_cast<WorkerState*>(MapViewOfFile(worker->stateMapping, FILE_MAP_WRITE, 0, 0, 0));
    }
    // Wine's start of the worker is the run's time outside the calls.
    if (worker->state != nullptr) worker->state->clock = static_cast<LONGLONG>(GetTickCount64());
    HANDLE pipeIn = nullptr;
    if (worker->state == nullptr || !CreatePipe(&worker->pipe, &pipeIn, &inherit, 0) ||
        !SetHandleInformation(worker->pipe, HANDLE_FLAG_INHERIT, 0)) {
        *error = Format("cannot set up the worker process (error %lu)", GetLastError());
        return false;
    }
    std::wstring commandLine = WorkerCommandLine();
    commandLine += L" --worker=" + std::to_wstring(reinterpret_cast<std::uintptr_t>(worker->stateMapping));
    HANDLE input = Inheritable(GetStdHandle(STD_INPUT_HANDLE));
    HANDLE errors = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = pipeIn;
    startup.hStdError = errors;
    BOOL started = FALSE;
    // Now and then Wine's CreateProcess fails with ERROR_INTERNAL_ERROR and
    // starts nothing; another try works.
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                 nullptr, &startup, &worker->process);
        if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) *error = Format("cannot start the worker process (error %lu)", GetLastError());
    // From here the pipe ends when the worker and its children are gone.
    for (HANDLE handle : {input, errors, pipeIn}) {
        if (handle != nullptr) CloseHandle(handle);
    }
    if (!started) return false;
    worker->job = KillOnCloseJob();
    if (worker->job != nullptr) AssignProcessToJobObject(worker->job, worker->process.hProcess);
    return true;
}

// The error item for a worker that did not end by itself: its text, and
// the JSON that stands for it.
std::pair<std::string, Json> ErrorItem(const WorkerState& state, bool stopped, DWORD exitCode, double timeLimit) {
    const std::string call = state.call;
    const std::string where = call.empty()  ? "before the DLL was loaded"
                              : state.inCall ? "in " + CallText(call)
                                             : "after " + CallText(call);
    Json error{{"call", call}, {"in-call", state.inCall != 0}};
    std::string text;
    if (stopped) {
        const double limit = state.inCall ? timeLimit : kOutsideCallsLimit;
        text = state.inCall ? Format("the plugin did not return from %s within %g s: stopped", CallText(call).c_str(), limit)
                            : Format("the run spent %g s outside the plugin's calls, %s: stopped", limit, where.c_str());
        error["kind"] = "hang";
        error["time-limit"] = limit;
    } else if (state.crashed || exitCode >= 0xC0000000) {
        // A crash that bypassed the filter still ends the process with its code.
        const DWORD code = state.crashed ? state.exceptionCode : exitCode;
        const std::string name = ExceptionName(code);
        text = Format("the plugin crashed %s: exception 0x%08lX", where.c_str(), code) + (name.empty() ? "" : " (" + name + ")");
        error["kind"] = "crash";
        error["exception"] = Format("0x%08lX", code);
    } else {
        text = Format("the plugin ended the process %s: exit code %lu", where.c_str(), exitCode);
        error["kind"] = "exit";
        error["exit-code"] = exitCode;
    }
    error["text"] = text;
    return {text, error};
}

// Waits for the worker to end; false when it had to be stopped: a call of
// the plugin ran past the time limit, or the run stayed outside the calls
// past kOutsideCallsLimit. Each call has the whole limit from its start.
bool AwaitWorker(const Worker& worker, double timeLimit) {
    for (;;) {
        const LONGLONG clock = worker.state->clock;
        const bool inCall = (clock & kInCallClock) != 0;
        const double limit = 1000 * (inCall ? timeLimit : kOutsideCallsLimit);
        const double spent = static_cast<double>(static_cast<LONGLONG>(GetTickCount64()) - (clock & ~kInCallClock));
        if (spent >= limit) return false;
        const DWORD wait = static_cast<DWORD>(std::min<double>(limit - spent, kClockPollMilliseconds)) + 1;
        if (WaitForSingleObject(worker.process.hProcess, wait) != WAIT_TIMEOUT) return true;
    }
}

// The worker of a run under way, for the console's control handler.
Worker* g_running = nullptr;
volatile LONG g_interrupted = 0;

// Ctrl-C, Ctrl-Break, or the console window closing (or the user logging
// off): the worker and whatever the plugin started end, and the worker's
// folder goes, before this process ends as Ctrl-C ends a program.
BOOL WINAPI EndRunOnInterrupt(DWORD) {
    InterlockedExchange(&g_interrupted, 1);
    Worker* worker = g_running;
    if (worker != nullptr) {
        if (worker->job != nullptr) TerminateJobObject(worker->job, kStoppedExitCode);
        TerminateProcess(worker->process.hProcess, kStoppedExitCode);
        WaitForSingleObject(worker->process.hProcess, 5000);
        RemoveTree(WorkspaceOf(worker->process.dwProcessId));
    }
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

int Supervise(const RunOrder& order, const std::function<void(const WorkerRun&)>& preface) {
    g_holdItems = preface != nullptr;
    Worker worker;
    std::string error;
    if (!StartWorkerProcess(&worker, &error)) {
        CloseWorker(&worker);
        std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), error.c_str());
        return 2;
    }
    StartReport(stdout, order.json);
    worker.renderer = CreateThread(nullptr, 0, RenderItems, worker.pipe, 0, nullptr);
    g_running = &worker;
    SetConsoleCtrlHandler(EndRunOnInterrupt, TRUE);
    ResumeThread(worker.process.hThread);

    const bool stopped = !AwaitWorker(worker, order.timeLimit);
    if (stopped) TerminateProcess(worker.process.hProcess, kStoppedExitCode);
    WaitForSingleObject(worker.process.hProcess, INFINITE);
    // An interrupt's handler ends this process once the worker's folder is gone.
    if (g_interrupted) Sleep(INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(worker.process.hProcess, &exitCode);
    if (worker.job != nullptr) TerminateJobObject(worker.job, kStoppedExitCode);  // what the plugin left running
    // Outside the job a process that the plugin started may hold the pipe:
    // the report goes on without what it still holds.
    if (WaitForSingleObject(worker.renderer, 5000) == WAIT_TIMEOUT) {
        CancelSynchronousIo(worker.renderer);
        WaitForSingleObject(worker.renderer, 1000);
    }
    RemoveTree(WorkspaceOf(worker.process.dwProcessId));
    SetConsoleCtrlHandler(EndRunOnInterrupt, FALSE);
    g_running = nullptr;

    int status = static_cast<int>(exitCode);
    const WorkerState& ended = *worker.state;
    // The tests' kill step ends the worker as a kill would end the game.
    // A worker that failed before it could start (its line on standard
    // error) ended by itself as much as one that returned.
    const bool failedToStart = exitCode == 2 && ended.call[0] == '\0';
    const bool endedByItself = (ended.ended && ended.status == exitCode) || failedToStart;
    const bool failed = !endedByItself && std::strcmp(ended.call, "kill") != 0;
    const std::pair<std::string, Json> errorItem = failed ? ErrorItem(ended, stopped, exitCode, order.timeLimit)
                                                          : std::pair<std::string, Json>();
    if (failed) status = kPluginFailedStatus;
    if (preface != nullptr && status != 2) {
        preface(WorkerRun{WrittenItems(), errorItem.first});
        for (const std::string& line : g_heldItems) EmitItemLine(line);
    }
    if (failed) Emit("error", errorItem.first, errorItem.second);
    // A failure has its line on standard error and no report.
    if (status != 2) FinishReport();
    CloseWorker(&worker);
    return status;
}

bool StartWorker(const RunOrder& order) {
    auto mapping = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(order.worker.c_str(), nullptr, 10)));
    void* shared = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(WorkerState));
    if (shared == nullptr) return false;
    g_state = static_cast<WorkerState*>(shared);
    SetErrorMode(kErrorMode);
    // Ctrl-C reaches every process of the console: the supervisor ends this
    // one and removes its folder.
    SetConsoleCtrlHandler(nullptr, TRUE);
    SetUnhandledExceptionFilter(RecordCrash);
    AddVectoredExceptionHandler(1, NoteCallException);
    // Room on the stack for the handlers after a stack overflow, where the
    // system keeps it (Windows does; Wine keeps one page).
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    return true;
}

void EnterCall(const char* call) {
    const auto now = static_cast<LONGLONG>(GetTickCount64());
    if ((g_state->clock & kInCallClock) == 0) g_outsideCallsSpent = now - g_state->clock;
    std::strncpy(g_state->call, call, sizeof g_state->call - 1);
    g_callException = 0;
    g_state->inCall = 1;
    g_state->clock = kInCallClock | now;
}

void EndIfCallCrashed() {
    if (g_callException != 0) EndCrashed(g_callException);
}

void LeaveCall() {
    g_state->inCall = 0;
    g_state->clock = static_cast<LONGLONG>(GetTickCount64()) - g_outsideCallsSpent;
}

int WorkerEnds(int status) {
    g_state->status = static_cast<DWORD>(status);
    g_state->ended = 1;
    return status;
}

}  // namespace corvane::stand_in
