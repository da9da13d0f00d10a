// Plugins that crash, hang or end the process in one of their calls: the
// host's report keeps what it had, ends with one error line that names the
// call, the exit status is 4, the JSON report is still one valid document,
// no debugger starts, and nothing is left in the temp folder.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host_run.h"
#include "test_support.h"

namespace {

struct MisbehavingCase {
    const char* name;
    std::vector<std::string> arguments;  // the fixture plugin and the options
    std::vector<std::string> kept;       // report lines before the error, in this order
    std::string call;                    // the call that misbehaved
    std::string kind;                    // crash, exit or hang
    std::string error;                   // the error line's text
};

class Misbehaving : public ::testing::TestWithParam<MisbehavingCase> {};

constexpr DWORD kPluginFailed = 4;

std::vector<std::string> Fixture(const char* dll, std::vector<std::string> options = {}) {
    options.insert(options.begin(), {"--dll", BinaryFolder() + dll + ".dll"});
    return options;
}

// Processes of this prefix (or this Windows) that are debuggers or crash
// reporters.
std::vector<std::string> CrashHandlers() {
    std::vector<std::string> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        for (const char* name : {"winedbg.exe", "WerFault.exe", "drwtsn32.exe"}) {
            if (_stricmp(entry.szExeFile, name) == 0) found.push_back(name);
        }
    }
    CloseHandle(snapshot);
    return found;
}

std::vector<std::string> Lines(const HostRun& run) {
    std::vector<std::string> lines;
    for (const auto& item : run.items) lines.push_back(item.first + " " + item.second);
    return lines;
}

TEST_P(Misbehaving, ReportEndsWithTheCallThatFailed) {
    const MisbehavingCase& c = GetParam();
    const HostRun run = RunHost(c.arguments);
    EXPECT_EQ(run.exitCode, kPluginFailed) << run.output;
    std::vector<std::string> lines = Lines(run);
    ASSERT_FALSE(lines.empty()) << run.output;
    EXPECT_EQ(lines.back(), "error " + c.error) << run.output;
    lines.pop_back();
    EXPECT_EQ(run.Values("error").size(), 1u) << run.output;
    std::size_t next = 0;
    for (const std::string& line : lines) {
        if (next < c.kept.size() && line == c.kept[next]) ++next;
    }
    EXPECT_EQ(next, c.kept.size()) << "missing or out of order: " << (next < c.kept.size() ? c.kept[next] : "")
                                   << "\n" << run.output;
    EXPECT_EQ(CrashHandlers(), std::vector<std::string>{});
    EXPECT_EQ(run.leftInTemp, std::vector<std::string>{}) << "left in the host's temp folder";
}

TEST_P(Misbehaving, JsonIsOneDocumentWithTheError) {
    const MisbehavingCase& c = GetParam();
    const HostRun run = RunHost(c.arguments + std::vector<std::string>{"--json"});
    EXPECT_EQ(run.exitCode, kPluginFailed) << run.output;
    const nlohmann::json report = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.output;
    ASSERT_TRUE(report.contains("error")) << run.output;
    const nlohmann::json& error = report["error"];
    EXPECT_EQ(error.value("text", ""), c.error);
    EXPECT_EQ(error.value("call", ""), c.call);
    EXPECT_EQ(error.value("kind", ""), c.kind);
    // The calls made up to the failing one are kept, as in the plain report.
    std::vector<std::string> calls;
    for (const std::string& line : c.kept) {
        if (line.rfind("call ", 0) == 0) calls.push_back(line.substr(5));
    }
    EXPECT_EQ(report.value("call", std::vector<std::string>{}), calls) << run.output;
    EXPECT_EQ(CrashHandlers(), std::vector<std::string>{});
    EXPECT_EQ(run.leftInTemp, std::vector<std::string>{}) << "left in the host's temp folder";
}

const std::vector<std::string> kInputs = {"runtime 0x010A01A0 (1.10.26)", "editor no"};
const std::vector<std::string> kAcceptedQuery = {"call query", "query accepted",
                                                 "info version 1, name \"Misbehaving\", plugin version 1"};

INSTANTIATE_TEST_SUITE_P(
    Host, Misbehaving,
    ::testing::Values(
        MisbehavingCase{"DllMainWritesToNull", Fixture("DllMainWritesToNull"), {}, "DllMain", "crash",
                        "the plugin crashed in DllMain, loading the DLL: exception 0xC0000005 (access violation)"},
        MisbehavingCase{"QueryWritesToNull", Fixture("QueryWritesToNull"), kInputs + std::vector<std::string>{"call query"},
                        "query", "crash", "the plugin crashed in query: exception 0xC0000005 (access violation)"},
        MisbehavingCase{"QueryCallsExitProcess", Fixture("QueryCallsExitProcess"),
                        kInputs + std::vector<std::string>{"call query"}, "query", "exit",
                        "the plugin ended the process in query: exit code 7"},
        MisbehavingCase{"QueryOverflowsStack", Fixture("QueryOverflowsStack"),
                        kInputs + std::vector<std::string>{"call query"}, "query", "crash",
                        "the plugin crashed in query: exception 0xC00000FD (stack overflow)"},
        // The timed calls report nothing before their end.
        MisbehavingCase{"TimedQueryOverflowsStack", Fixture("QueryOverflowsStack", {"--time"}), {}, "query", "crash",
                        "the plugin crashed in query: exception 0xC00000FD (stack overflow)"},
        MisbehavingCase{"LoadLoopsForever", Fixture("LoadLoopsForever", {"--time-limit", "3"}),
                        kInputs + kAcceptedQuery + std::vector<std::string>{"call load"}, "load", "hang",
                        "the plugin did not return from load within 3 s: stopped"},
        // The limit is the call's own: the host's time before it does not count.
        MisbehavingCase{"LoadLoopsForeverAfterTheHostWaited",
                        Fixture("LoadLoopsForever", {"--time-limit", "1", "--steps", "query,wait:2000,load"}),
                        kInputs + kAcceptedQuery + std::vector<std::string>{"call load"}, "load", "hang",
                        "the plugin did not return from load within 1 s: stopped"},
        MisbehavingCase{"LoadCallsExit", Fixture("LoadCallsExit"),
                        kInputs + kAcceptedQuery + std::vector<std::string>{"call load"}, "load", "exit",
                        "the plugin ended the process in load: exit code 6"},
        // msvcrt's abort ends the process with exit code 3.
        MisbehavingCase{"InitAborts", Fixture("InitAborts", {"--init"}), {"call init"},
                        "Init", "exit", "the plugin ended the process in Init: exit code 3"},
        MisbehavingCase{"InitTerminatesProcess", Fixture("InitTerminatesProcess", {"--init"}), {"call init"}, "Init", "exit",
                        "the plugin ended the process in Init: exit code 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// The host killed from outside while its worker runs the plugin: the worker
// ends too, instead of running on with nobody to report to.
TEST(Host, KillingTheHostEndsItsWorker) {
    HANDLE worker = nullptr;
    DWORD workerId = 0;
    RunHost(Fixture("LoadLoopsForever"), [&](HANDLE host, const std::function<std::string()>& reportSoFar) {
        // (However long a loaded machine takes to get there: the load never
        // returns, so the host runs until it is killed.)
        while (reportSoFar().find("call         load") == std::string::npos &&
               WaitForSingleObject(host, 10) == WAIT_TIMEOUT) {
        }
        const std::vector<DWORD> children = ChildProcesses(GetProcessId(host));
        ASSERT_EQ(children.size(), 1u) << reportSoFar();
        workerId = children[0];
        worker = OpenProcess(SYNCHRONIZE, FALSE, workerId);
        TerminateProcess(host, 1);
    });
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0) << "the worker outlived its host";
    CloseHandle(worker);
    // Nobody was left to delete the worker's folder.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    RemoveTree(std::string(temp) + "corvane-host-" + std::to_string(workerId));
}

}  // namespace
