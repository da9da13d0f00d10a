/*
 * Loads the plugin, looks up its exports and makes the calls of a run in order, reporting what
 * they return. LoadPlugin settles the list of steps and checks the exports they need; CallPlugin
 * then carries them out through RunStep, with the module, the order and the steps kept in
 * file-wide variables between the two. Entries into the plugin are announced with EnterCall and
 * closed with LeaveCall, which is how the supervisor can tell which call hung or crashed.
 * LoadAndCallTimed is a separate path that loads and calls in one go, without reports.
 */
#include "stand_in/plugin_calls.h"

#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <vector>
#include <nlohmann/json.hpp>

#include "common/report.h"
#include "common/wide.h"
#include "stand_in/observers.h"
#include "stand_in/supervisor.h"
#include "stand_in/workspace.h"

namespace corvane::stand_in {

using common::Emit;
using common::Format;
using common::Json;
using common::Narrow;
using common::WidePath;

namespace {

using QueryFunction = bool (*)(const void* hostInterface, void* pluginInfo);
using LoadFunction = bool (*)(const void* hostInterface);
using InitFunction = int (*)();

const char kLogRelativePath[] = "\\My Games\\Fallout4\\F4SE\\Corvane.log";

const RunOrder* g_order = nullptr;
std::vector<std::string> g_steps;
bool g_hostDecidesLoad = false;  // the script extender's own sequence
HMODULE g_plugin = nullptr;
int g_serviceCalls = 0;
// The answer of the latest query; CallPlugin makes the load depend on it.
bool g_queryAccepted = false;

template <typename Function>
Function PluginExport(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(g_plugin, name)));
}

// The plugin reaches this through the pointer at offset 24 of the interface record.
std::uint32_t HostService() {
    ++g_serviceCalls;
    return g_order->serviceResult;
}

// The host's interface record: the members the plugin may use at their
// offsets, every other byte a filler that the report checks is untouched.
struct InterfaceRecord {
    alignas(8) std::uint8_t bytes[64];
};

InterfaceRecord MakeInterfaceRecord() {
    InterfaceRecord record;
    // After the three copies below, the filler remains in bytes 0 to 3, 8 to 11, 16 to 23 and 32
    // to 63.
    std::memset(record.bytes, 0x5A, sizeof record.bytes);
    auto* service = &HostService;
    std::memcpy(record.bytes + 4, &g_order->runtime, 4);
    std::memcpy(record.bytes + 12, &g_order->editor, 4);
    std::memcpy(record.bytes + 24, &service, sizeof service);
    return record;
}

// For an address within a loaded image, AllocationBase is the module handle. VirtualQuery does not
// read the memory at the address, so a null or garbage pointer can be tested.
bool InsidePlugin(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) != 0 && info.AllocationBase == g_plugin;
}

// Reads the fields at offsets 0, 8 and 16. The name is followed as a string only if it points into
// the plugin, since a plugin that left it unset leaves filler there.
std::string DescribeInfoRecord(const std::uint8_t* info) {
    std::uint32_t infoVersion = 0, version = 0;
    const char* name = nullptr;
    std::memcpy(&infoVersion, info, 4);
    std::memcpy(&name, info + 8, sizeof name);
    std::memcpy(&version, info + 16, 4);
    const std::string nameText = InsidePlugin(name) ? "\"" + std::string(name) + "\"" : "outside the plugin";
    return Format("version %u, name %s, plugin version %u", infoVersion, nameText.c_str(), version);
}

void CallQuery() {
    Emit("call", "query");
    const InterfaceRecord record = MakeInterfaceRecord();
    InterfaceRecord after = record;
    std::uint8_t info[32];
    // A field that the plugin does not write shows up in the report: an untouched version prints
    // as 2779096485, which is 0xA5A5A5A5.
    std::memset(info, 0xA5, sizeof info);
    auto query = PluginExport<QueryFunction>("F4SEPlugin_Query");
    EnterCall("query");
    const bool accepted = query(&after, info);
    LeaveCall();
    g_queryAccepted = accepted;
    std::string answer = accepted ? "accepted" : "refused";
    // The reason is inferred from the order, not told by the plugin. The runtime is tested first,
    // so an old runtime with the editor flag set is reported as the runtime's refusal.
    if (!accepted && g_order->runtime < kLowestAcceptedRuntime) {
        answer += ": runtime older than 1.9.4";
        if (BoxShown()) answer += ", box shown";
    } else if (!accepted && g_order->editor != 0) {
        answer += ": editor";
    }
    Emit("query", answer, Json{{"accepted", accepted}, {"answer", answer}});
    Emit("host-service", Format("%d call(s)", g_serviceCalls), g_serviceCalls);
    Emit("info", DescribeInfoRecord(info));
    // The plugin was given the copy, so any byte it wrote differs from the record kept here.
    Emit("interface", std::memcmp(&record, &after, sizeof record) == 0 ? "unchanged" : "modified");
}

// Carries out one step. False comes only from a settings file that cannot be copied, and makes
// CallPlugin skip the remaining steps.
bool RunStep(const std::string& step) {
    if (step == "query") {
        CallQuery();
    } else if (step == "load") {
        Emit("call", "load");
        const InterfaceRecord record = MakeInterfaceRecord();
        auto load = PluginExport<LoadFunction>("F4SEPlugin_Load");
        EnterCall("load");
        const bool loaded = load(&record);
        LeaveCall();
        Emit("load", loaded ? "true" : "false", loaded);
    } else if (step == "init") {
        Emit("call", "init");
        auto init = PluginExport<InitFunction>("Init");
        EnterCall("Init");
        const int result = init();
        LeaveCall();
        Emit("init", Format("%d", result), result);
    } else if (step == "probe") {
        // Tests how the log is shared while the plugin may hold it open. The probe itself shares
        // reading and writing, so a log held with read sharing alone gives "read allowed, write
        // refused". OPEN_EXISTING keeps it from creating the file; a missing log reads as refused.
        const std::string path = LogPath();
        auto opens = [&](DWORD access) {
            HANDLE file = CreateFileW(WidePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
            CloseHandle(file);
            return true;
        };
        Emit("probe", Format("read %s, write %s", opens(GENERIC_READ) ? "allowed" : "refused",
                             opens(GENERIC_WRITE) ? "allowed" : "refused"));
    } else if (step == "unload") {
        Emit("call", "unload");
        UnloadPlugin();
    } else if (step == "kill") {
        Emit("call", "kill");
        // The supervisor finds this name as the last call and does not count the abrupt end as a
        // plugin failure.
        EnterCall("kill");
        TerminateProcess(GetCurrentProcess(), 9);
    } else if (step.rfind("wait:", 0) == 0) {
        // "wait:250" sleeps 250 milliseconds. No call is entered, so the time counts as the run's
        // own, not the plugin's.
        Sleep(std::stoul(step.substr(5)));
    } else if (step == "noini") {
        Emit("call", "noini");
        RemoveSettings();
    } else {
        // Any other step is taken as a settings file whose path starts after a four-character
        // prefix.
        const std::string source = step.substr(4);
        Emit("call", "ini " + source);
        if (!ReplaceSettings(source)) {
            Emit("note", "cannot copy " + source);
            return false;
        }
    }
    return true;
}

// Takes the order and loads the plugin; false, with the line, when it
// cannot be loaded or lacks one of the exports named.
bool Load(const std::string& path, const RunOrder& order, const std::vector<const char*>& exports,
          std::string* error) {
    g_order = &order;
    EnterCall("DllMain");
    g_plugin = LoadLibraryW(WidePath(path).c_str());
    // A crash in DllMain can surface as a mere failed load. This ends the process with the noted
    // exception, and has to come before LeaveCall so that the crash is still recorded as inside
    // DllMain.
    if (g_plugin == nullptr) EndIfCallCrashed();
    LeaveCall();
    if (g_plugin == nullptr) {
        *error = Format("cannot load %s (error %lu)", order.dll.c_str(), GetLastError());
        return false;
    }
    // Checked before any call, so the steps can use their exports without testing for null.
    for (const char* name : exports) {
        if (GetProcAddress(g_plugin, name) == nullptr) {
            *error = order.dll + " does not export " + name;
            return false;
        }
    }
    return true;
}

}  // namespace

bool LoadPlugin(const std::string& path, const RunOrder& order, std::string* error) {
    g_steps = order.steps;
    if (g_steps.empty()) g_steps.push_back(order.init ? "init" : "query");
    // Computed after the default is filled in, so an order that lists "query" as its single step
    // is treated like an empty one: the load follows if the query accepts, and its export is
    // required too.
    g_hostDecidesLoad = g_steps.size() == 1 && g_steps[0] == "query";
    std::vector<const char*> exports;
    for (const std::string& step : g_steps) {
        if (step == "query") exports.push_back("F4SEPlugin_Query");
        if (step == "load" || (step == "query" && g_hostDecidesLoad)) exports.push_back("F4SEPlugin_Load");
        if (step == "init") exports.push_back("Init");
    }
    return Load(path, order, exports, error);
}

bool LoadAndCallTimed(const std::string& path, const RunOrder& order, double* microseconds, std::string* error) {
    // The game has both loaded long before F4SE loads a plugin.
    LoadLibraryA("user32.dll");
    LoadLibraryA("shell32.dll");
    // Needed before MakeInterfaceRecord, which reads the runtime and the editor flag through it.
    g_order = &order;
    g_steps = {"query", "load"};  // the calls that it makes
    const InterfaceRecord record = MakeInterfaceRecord();
    InterfaceRecord copy = record;
    std::uint8_t info[32] = {};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!Load(path, order, {"F4SEPlugin_Query", "F4SEPlugin_Load"}, error)) return false;
    auto query = PluginExport<QueryFunction>("F4SEPlugin_Query");
    auto load = PluginExport<LoadFunction>("F4SEPlugin_Load");
    EnterCall("query");
    // A refused query skips the load; the function still returns true, with the time of loading
    // and query alone.
    if (query(&copy, info)) {
        EnterCall("load");
        load(&record);
    }
    // Taken before LeaveCall to keep that out of the measurement. At a frequency of 10,000,000, a
    // difference of 25,000 ticks gives 2,500 microseconds.
    QueryPerformanceCounter(&end);
    LeaveCall();
    *microseconds = 1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    return true;
}

HMODULE Plugin() { return g_plugin; }

void CallPlugin() {
    for (const std::string& step : g_steps) {
        if (!RunStep(step)) break;
    }
    if (g_hostDecidesLoad && g_queryAccepted) RunStep("load");
}

// Depends on the steps that LoadPlugin or LoadAndCallTimed stored; before either it returns false.
bool CallsGetInterface() {
    for (const std::string& step : g_steps) {
        if (step == "query" || step == "load") return true;
    }
    return false;
}

void UnloadPlugin() {
    // Lets the host unload at the end even if an "unload" step has already done so.
    if (g_plugin == nullptr) return;
    EnterCall("unload");
    FreeLibrary(g_plugin);
    LeaveCall();
    g_plugin = nullptr;
}

std::string LogPath() {
    // Needs the order to be set. The relative path starts with a backslash, so the folder is given
    // without one at its end.
    if (!g_order->documents.empty()) return g_order->documents + kLogRelativePath;
    wchar_t documents[MAX_PATH] = {};
    // The host's own lookup, which the hook on the plugin's import does not affect.
    SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
    return Narrow(documents) + kLogRelativePath;
}

}  // namespace corvane::stand_in
