// corvane-host: plays the script extender and the game for Corvane.dll. Its
// own image holds the game code that the plugin patches; it loads the plugin
// from a folder of its own, drives the query, the load or Init, watches the
// plugin's system calls through its import table, and reports what changed.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "game_folder.h"
#include "game_image.h"
#include "observers.h"
#include "options.h"
#include "report.h"

namespace host {
namespace {

using QueryFunction = bool (*)(const void* hostInterface, void* pluginInfo);
using LoadFunction = bool (*)(const void* hostInterface);
using InitFunction = int (*)();

const char kLogRelativePath[] = "\\My Games\\Fallout4\\F4SE\\Corvane.log";
const char kSettingsRelativePath[] = "Data\\F4se\\Plugins\\Corvane.ini";
// 1.9.4 packed as ParseRuntime does it: 1 << 24, 9 << 16 and 4 << 4. The major part sits highest,
// so a plain integer comparison orders versions. It only words the report of a refusal; the plugin
// decides by itself.
constexpr std::uint32_t kLowestAcceptedRuntime = 0x01090040;

Options g_options;
HMODULE g_plugin = nullptr;
std::string g_pluginPath;
int g_serviceCalls = 0;
bool g_queryAccepted = false;

// The host's own folder for one run, under the temp folder: the game folder
// (the current folder while the plugin runs) with its settings file, the
// plugin's folder, and the capture of the plugin's standard output.
struct Workspace {
    std::string temp, root, game, plugin, settings, capture;
    // Null until CaptureStandardOutput runs, which is how ReleaseWorkspace knows whether there is
    // an output to restore.
    std::FILE* report = nullptr;  // the host's own standard output
};
Workspace g_work;

// Gives null when the plugin lacks the export. RunStep calls the result unchecked and relies on
// Run having looked up the needed names first.
template <typename Function>
Function PluginExport(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(g_plugin, name)));
}

// The plugin reaches this through the pointer at offset 24 of the interface record; the count
// shows in the report whether it did.
std::uint32_t HostService() {
    ++g_serviceCalls;
    return 0x2A;
}

void EmitLines(const char* key, const std::string& text) {
    for (const std::string& line : SplitLines(text)) Emit(key, line);
}

std::string LogPath() {
    if (!g_options.documents.empty()) return g_options.documents + kLogRelativePath;
    char documents[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    return documents + std::string(kLogRelativePath);
}

// The host's interface record: the members the plugin may use at their
// offsets, every other byte a filler that the report checks is untouched.
struct InterfaceRecord {
    // Aligned so that the pointer at offset 24 lies on an 8-byte boundary. Being plain bytes, the
    // record has no padding, and CallQuery can compare two of them with memcmp.
    alignas(8) std::uint8_t bytes[64];
};

InterfaceRecord MakeInterfaceRecord() {
    InterfaceRecord record;
    std::memset(record.bytes, 0x5A, sizeof record.bytes);
    const std::uint32_t editor = g_options.editor ? 1 : 0;
    auto* service = &HostService;
    std::memcpy(record.bytes + 4, &g_options.runtime, 4);
    std::memcpy(record.bytes + 12, &editor, 4);
    std::memcpy(record.bytes + 24, &service, sizeof service);
    return record;
}

// For a loaded module the allocation base is the module handle, so this holds for an address
// anywhere in the plugin's image and fails for heap, stack or filler values.
bool InsidePlugin(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) != 0 && info.AllocationBase == g_plugin;
}

// Reads the version at offset 0, the name pointer at 8 and the plugin version at 16. The name is
// followed only if it points into the plugin, since a field left unwritten still holds filler. An
// unwritten version prints as 2779096485, which is 0xA5A5A5A5.
std::string DescribeInfoRecord(const std::uint8_t* info) {
    std::uint32_t infoVersion = 0, version = 0;
    const char* name = nullptr;
    std::memcpy(&infoVersion, info, 4);
    std::memcpy(&name, info + 8, sizeof name);
    std::memcpy(&version, info + 16, 4);
    const std::string nameText = InsidePlugin(name) ? "\"" + std::string(name) + "\"" : "outside the plugin";
    return Format("version %u, name %s, plugin version %u", infoVersion, nameText.c_str(), version);
}

// The plugin is handed the copy, after, while record stays as built, so comparing the two at the
// end shows any write to the interface.
void CallQuery() {
    Emit("call", "query");
    const InterfaceRecord record = MakeInterfaceRecord();
    InterfaceRecord after = record;
    std::uint8_t info[32];
    std::memset(info, 0xA5, sizeof info);
    auto query = PluginExport<QueryFunction>("F4SEPlugin_Query");
    const bool accepted = query(&after, info);
    g_queryAccepted = accepted;
    std::string answer = accepted ? "accepted" : "refused";
    // The reason is worked out from the options, not told by the plugin. The runtime is tested
    // first, so an old runtime with --editor is reported as the runtime; a refusal that fits
    // neither stays a bare "refused".
    if (!accepted && g_options.runtime < kLowestAcceptedRuntime) {
        answer += ": runtime older than 1.9.4";
        if (BoxShown()) answer += ", box shown";
    } else if (!accepted && g_options.editor) {
        answer += ": editor";
    }
    Emit("query", answer, Json{{"accepted", accepted}, {"answer", answer}});
    Emit("host-service", Format("%d call(s)", g_serviceCalls), g_serviceCalls);
    Emit("info", DescribeInfoRecord(info));
    Emit("interface", std::memcmp(&record, &after, sizeof record) == 0 ? "unchanged" : "modified");
}

// Runs one named step. Only a settings file that cannot be copied gives false, which makes Run
// skip the remaining steps but still finish the report.
bool RunStep(const std::string& step) {
    if (step == "query") {
        CallQuery();
    } else if (step == "load") {
        Emit("call", "load");
        const InterfaceRecord record = MakeInterfaceRecord();
        auto load = PluginExport<LoadFunction>("F4SEPlugin_Load");
        const bool loaded = load(&record);
        Emit("load", loaded ? "true" : "false", loaded);
    } else if (step == "init") {
        Emit("call", "init");
        auto init = PluginExport<InitFunction>("Init");
        const int result = init();
        Emit("init", Format("%d", result), result);
    } else if (step == "probe") {
        const std::string path = LogPath();
        // Opens the log as another program would, while the plugin may still hold it, so the
        // answer reflects the sharing that the plugin allows. OPEN_EXISTING never creates the
        // file; a log that does not exist reads as refused.
        auto opens = [&](DWORD access) {
            HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
            CloseHandle(file);
            return true;
        };
        Emit("probe", Format("read %s, write %s", opens(GENERIC_READ) ? "allowed" : "refused",
                             opens(GENERIC_WRITE) ? "allowed" : "refused"));
    } else if (step == "unload") {
        Emit("call", "unload");
        FreeLibrary(g_plugin);
        // Cleared so that ReleaseWorkspace does not free the library a second time.
        g_plugin = nullptr;
    } else if (step == "kill") {
        Emit("call", "kill");
        // Ends the process at once with status 9: no later step, cleanup or FinishReport runs.
        // Lines of a text report survive because Emit flushes each one.
        TerminateProcess(GetCurrentProcess(), 9);
    } else if (step == "noini") {
        Emit("call", "noini");
        DeleteFileA(g_work.settings.c_str());
    } else {
        // ParseOptions lets no other step through, so this is ini:FILE and dropping four
        // characters leaves the file name. The copy replaces the current settings file, so a list
        // of steps can change settings between calls.
        const std::string source = step.substr(4);
        Emit("call", "ini " + source);
        if (!CopyFileA(source.c_str(), g_work.settings.c_str(), FALSE)) {
            Emit("note", "cannot copy " + source);
            return false;
        }
    }
    return true;
}

// LoadLibrary, the query and, if it accepts, the load, timed with the
// high-resolution counter and nothing else in between: no hooks, no report.
double LoadAndCallTimed() {
    // The game has both loaded long before F4SE loads a plugin.
    LoadLibraryA("user32.dll");
    // Loading both libraries before the clock starts keeps their loading time out of the measured
    // span.
    LoadLibraryA("shell32.dll");
    const InterfaceRecord record = MakeInterfaceRecord();
    InterfaceRecord copy = record;
    std::uint8_t info[32] = {};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    g_plugin = LoadLibraryA(g_pluginPath.c_str());
    // Both early returns leave the message to Run: a null g_plugin is reported as a failed load,
    // and a missing export is caught by its check of the needed names.
    if (g_plugin == nullptr) return 0;
    auto query = PluginExport<QueryFunction>("F4SEPlugin_Query");
    auto load = PluginExport<LoadFunction>("F4SEPlugin_Load");
    if (query == nullptr || load == nullptr) return 0;
    if (query(&copy, info)) load(&record);
    QueryPerformanceCounter(&end);
    // Counter ticks to microseconds: at a frequency of 10,000,000 per second, 2500 ticks give 250.
    return 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "corvane-host: %s\n", Utf8(message).c_str());
    return 2;
}

void CreateWorkspace() {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    g_work.temp = temp;
    // GetTempPathA ends its path with a backslash, so none is added here. The process id keeps
    // hosts that run at the same time in separate folders.
    g_work.root = Format("%scorvane-host-%lu", temp, GetCurrentProcessId());
    g_work.game = g_work.root + "\\game";
    g_work.plugin = g_work.root + "\\plugin";
    g_work.settings = g_work.game + "\\" + kSettingsRelativePath;
    g_work.capture = g_work.root + "\\stdout.txt";
    // Parents come before children, because CreateDirectoryA makes only the last folder of a path.
    for (const std::string& folder : {g_work.root, g_work.game, g_work.game + "\\Data", g_work.game + "\\Data\\F4se",
                                      g_work.game + "\\Data\\F4se\\Plugins", g_work.plugin}) {
        CreateDirectoryA(folder.c_str(), nullptr);
    }
}

// The plugin's copy of each log line goes to standard output; collect it
// apart from the report.
void CaptureStandardOutput() {
    // Flushed first so that text already buffered goes to the real output, not into the capture
    // file.
    std::fflush(stdout);
    // The duplicate must be taken before _dup2 below points the standard descriptor at the capture
    // file; after that it is the way back to the real output.
    g_work.report = _fdopen(_dup(_fileno(stdout)), "wb");
    const int capture = _open(g_work.capture.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, 0600);
    _dup2(capture, _fileno(stdout));
    _close(capture);
}

// The order matters on Windows: an open capture file, a loaded plugin or the process's current
// folder would each keep the tree from being removed. It also serves failures part way, when there
// may be no report or plugin yet.
void ReleaseWorkspace() {
    std::fflush(stdout);
    if (g_work.report != nullptr) {
        std::fflush(g_work.report);
        _dup2(_fileno(g_work.report), _fileno(stdout));  // lets the capture file go
    }
    if (g_plugin != nullptr) FreeLibrary(g_plugin);
    g_plugin = nullptr;
    SetCurrentDirectoryA(g_work.temp.c_str());
    RemoveTree(g_work.root);
}

int ReleaseWorkspaceAndFail(const std::string& message) {
    ReleaseWorkspace();
    return Fail(message);
}

// Parses the options, builds the workspace, redirects the output, loads the plugin, runs the steps
// and then reports what changed. From CreateWorkspace on, a failure has to leave through
// ReleaseWorkspaceAndFail, or the temporary folder stays behind.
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
    if (g_options.steps.empty()) g_options.steps.push_back(g_options.init ? "init" : "query");
    // True for a lone query, by default or from --steps: the load then follows only if the query
    // accepts. With query,load the list rules, and the load is called whatever the query answered.
    const bool hostDecidesLoad = g_options.steps.size() == 1 && g_options.steps[0] == "query";

    CreateWorkspace();
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so a bare file name is kept
    // whole.
    const std::string dllName = g_options.dll.substr(g_options.dll.find_last_of("\\/") + 1);
    g_pluginPath = g_work.plugin + "\\" + dllName;
    if (!CopyFileA(g_options.dll.c_str(), g_pluginPath.c_str(), FALSE)) {
        return ReleaseWorkspaceAndFail("cannot copy " + g_options.dll);
    }
    if (!g_options.ini.empty()) {
        CopyFileA(g_options.ini.c_str(), g_work.settings.c_str(), FALSE);
    } else if (!g_options.sets.empty()) {
        // --set A=1 gives the two lines [Settings] and A=1. With neither --ini nor --set, no
        // settings file is written.
        std::string text = "[Settings]\r\n";
        for (const std::string& line : g_options.sets) text += line + "\r\n";
        std::FILE* file = std::fopen(g_work.settings.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    // Comes before StartReport, which needs the stream that this call creates, and before the
    // plugin is loaded and can print.
    CaptureStandardOutput();
    StartReport(g_work.report, g_options.json);
    if (!g_options.game.empty()) ReportGame(g_options);
    if (!PrepareGameCode(&error)) return ReleaseWorkspaceAndFail(error);

    // In a real game folder the plugin's relative settings path resolves as in the game.
    SetCurrentDirectoryA(g_options.game.empty() ? g_work.game.c_str() : FullPath(g_options.game).c_str());
    double elapsed = 0;
    if (g_options.time) {
        elapsed = LoadAndCallTimed();
    } else {
        g_plugin = LoadLibraryA(g_pluginPath.c_str());
    }
    if (g_plugin == nullptr) {
        // Read before the cleanup, whose own system calls could replace the error code.
        const DWORD code = GetLastError();
        return ReleaseWorkspaceAndFail(Format("cannot load %s (error %lu)", g_options.dll.c_str(), code));
    }
    // Every export that the steps will call is looked up before the first call, so a missing one
    // fails the run early. A lone query also needs the load, which may follow it.
    std::vector<std::string> needed;
    for (const std::string& step : g_options.steps) {
        if (step == "query") needed.push_back("F4SEPlugin_Query");
        if (step == "load" || (step == "query" && hostDecidesLoad)) needed.push_back("F4SEPlugin_Load");
        if (step == "init") needed.push_back("Init");
    }
    for (const std::string& name : needed) {
        if (GetProcAddress(g_plugin, name.c_str()) == nullptr) {
            return ReleaseWorkspaceAndFail(g_options.dll + " does not export " + name);
        }
    }
    Emit("dll", FullPath(g_options.dll));
    const std::string hex = Format("0x%08X", g_options.runtime);
    Emit("runtime", hex + " (" + RuntimeName(g_options.runtime) + ")",
         Json{{"hex", hex}, {"version", RuntimeName(g_options.runtime)}});
    Emit("editor", g_options.editor ? "yes" : "no", g_options.editor);
    if (g_options.time) {
        // Text and JSON carry the same one decimal: 1234.56 appears as 1234.6 in both.
        Emit("elapsed", Format("%.1f us from LoadLibrary to the end of the load", elapsed),
             std::round(elapsed * 10) / 10);
        g_options.steps.clear();  // the timed run has made the calls
    } else {
        ObservePlugin(g_plugin, g_options);
    }
    // Started before the steps because a message box holds up the plugin's call until it is
    // closed.
    if (g_options.dismissBox) StartDismissingBoxes();

    for (const std::string& step : g_options.steps) {
        if (!RunStep(step)) break;
    }
    if (hostDecidesLoad && g_queryAccepted && !g_options.time) RunStep("load");
    StopDismissingBoxes();

    Emit("patches", Format("%d (%zu bytes)", PatchCount(), PatchedBytes()),
         Json{{"count", PatchCount()}, {"bytes", PatchedBytes()}});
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
    // Pushes buffered output into the capture file before the next line reads that file back.
    std::fflush(stdout);
    EmitLines("stdout-line", ReadFile(g_work.capture));
    FinishReport();
    ReleaseWorkspace();
    return g_options.game.empty() ? 0 : GameExitStatus(PatchCount());
}

}  // namespace
}  // namespace host

int main(int argc, char** argv) { return host::Run(argc, argv); }
