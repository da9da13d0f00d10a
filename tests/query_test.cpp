// The host's query and load, against the shipped DLL.
#include <gtest/gtest.h>

#include <algorithm>

#include "host_run.h"
#include "test_support.h"

namespace {

const char kInfo[] = "version 1, name \"Corvane\", plugin version 1";

struct GateCase {
    std::uint32_t runtime;
    std::size_t patches;  // with every switch on
};

class AcceptedRuntimes : public ::testing::TestWithParam<GateCase> {};

// Every runtime from 1.9.4 up passes the gate; only the three with a patch
// set get patches.
TEST_P(AcceptedRuntimes, QueryAcceptsAndLoadPatchesItsSet) {
    const HostRun run = RunHost(std::vector<std::string>{"--runtime", Hex(GetParam().runtime)} + Switches(AllKeys()));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("query"), "accepted");
    EXPECT_EQ(run.Value("host-service"), "1 call(s)");
    EXPECT_EQ(run.Value("info"), kInfo);
    EXPECT_EQ(run.Value("interface"), "unchanged");
    EXPECT_EQ(run.Value("load"), "true");
    EXPECT_EQ(run.Values("written").size(), GetParam().patches);
    EXPECT_EQ(run.Values("log-line"), std::vector<std::string>{VERSION_LINE});
}

INSTANTIATE_TEST_SUITE_P(Gate, AcceptedRuntimes,
                         ::testing::Values(GateCase{0x01090040, 12}, GateCase{0x010A0140, 12},
                                           GateCase{0x010A01A0, 12}, GateCase{0x01090041, 0},
                                           GateCase{0x010A01A1, 0}, GateCase{0x010A0A30, 0},
                                           GateCase{0xFFFFFFFF, 0}),
                         [](const auto& info) { return Hex(info.param.runtime); });

struct EditorCase {
    std::uint32_t value;  // the interface record's editor flag
    bool refused;
};

class EditorFlag : public ::testing::TestWithParam<EditorCase> {};

// Any editor flag that is not zero means the editor, not only 1.
TEST_P(EditorFlag, AnyValueButZeroRefuses) {
    const HostRun run = RunHost({"--editor-value", Hex(GetParam().value)});
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("query"), GetParam().refused ? "refused: editor" : "accepted");
    const std::vector<std::string> refusedLines = {VERSION_LINE, "loaded in editor, marking as incompatible"};
    const std::vector<std::string> acceptedLines = {VERSION_LINE};
    EXPECT_EQ(run.Values("log-line"), GetParam().refused ? refusedLines : acceptedLines);
}

INSTANTIATE_TEST_SUITE_P(Gate, EditorFlag,
                         ::testing::Values(EditorCase{0, false}, EditorCase{1, true}, EditorCase{2, true},
                                           EditorCase{0x100, true}, EditorCase{0x80000000, true},
                                           EditorCase{0xFFFFFFFF, true}),
                         [](const auto& info) { return Hex(info.param.value); });

class ServiceResult : public ::testing::TestWithParam<std::uint32_t> {};

// The query calls the host service once and relies on nothing it returns.
TEST_P(ServiceResult, ChangesNoAnswer) {
    const HostRun run =
        RunHost(std::vector<std::string>{"--service-result", Hex(GetParam())} + Switches({"iConditionA"}));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("query"), "accepted");
    EXPECT_EQ(run.Value("host-service"), "1 call(s)");
    EXPECT_EQ(run.Value("info"), kInfo);
    EXPECT_EQ(run.Value("load"), "true");
    EXPECT_EQ(run.Values("written"), std::vector<std::string>{"+0xB94ADB  E9 F2 00 00 00 90"});
    EXPECT_EQ(run.Values("log-line"), std::vector<std::string>{VERSION_LINE});
}

INSTANTIATE_TEST_SUITE_P(Gate, ServiceResult, ::testing::Values(0u, 1u, 0x100u, 0x80000000u, 0xFFFFFFFFu),
                         [](const auto& info) { return Hex(info.param); });

struct Box {
    std::string caption, text;
    std::vector<std::string> visibleButtons;
    HWND ok = nullptr;
};

// The processes whose boxes are wanted, and the box found.
using BoxSearch = std::pair<std::vector<DWORD>, HWND>;

BOOL CALLBACK FindBoxOf(HWND window, LPARAM found) {
    auto* wanted = reinterpret_cast<BoxSearch*>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::find(wanted->first.begin(), wanted->first.end(), process) == wanted->first.end() ||
        std::string(className) != "#32770" || !IsWindowVisible(window)) {
        return TRUE;
    }
    wanted->second = window;
    return FALSE;
}

BOOL CALLBACK CollectButton(HWND child, LPARAM box) {
    char className[32] = {}, text[64] = {};
    GetClassNameA(child, className, sizeof className);
    if (std::string(className) != "Button" || !IsWindowVisible(child)) return TRUE;
    GetWindowTextA(child, text, sizeof text);
    auto* found = reinterpret_cast<Box*>(box);
    found->visibleButtons.push_back(text);
    if (GetDlgCtrlID(child) == IDOK) found->ok = child;
    return TRUE;
}

// Waits for a message box of the host process or of the worker that it
// runs the plugin in; null after two minutes (a loaded machine's Wine can
// take tens of seconds to show one).
HWND WaitForBox(HANDLE process) {
    BoxSearch wanted{{}, nullptr};
    for (int tries = 0; tries < 12000 && wanted.second == nullptr; ++tries) {
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) break;
        wanted.first = ChildProcesses(GetProcessId(process));
        wanted.first.push_back(GetProcessId(process));
        EnumWindows(FindBoxOf, reinterpret_cast<LPARAM>(&wanted));
    }
    return wanted.second;
}

Box ReadBox(HWND window) {
    Box box;
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    box.caption = text;
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);  // a message box's text control
    box.text = text;
    EnumChildWindows(window, CollectButton, reinterpret_cast<LPARAM>(&box));
    return box;
}

// Too old: the box, modal until the user answers, then a refusal. Nothing
// is logged, the editor flag is not looked at and no runtime is stored, so
// a load afterwards patches nothing.
TEST(Gate, RuntimeBelow194ShowsTheBoxThenRefuses) {
    TempFolder documents;
    Box box;
    bool queryReturnedEarly = true;
    const HostRun run = RunHost(
        std::vector<std::string>{"--documents", documents.path, "--runtime", "0x0109003F", "--editor", "--steps",
                                 "query,load"} +
            Switches(AllKeys()),
        [&](HANDLE process, const std::function<std::string()>& reportSoFar) {
            const HWND window = WaitForBox(process);
            ASSERT_NE(window, nullptr) << "no message box appeared";
            box = ReadBox(window);
            Sleep(200);
            const std::string report = reportSoFar();
            queryReturnedEarly = WaitForSingleObject(process, 0) != WAIT_TIMEOUT ||
                                 report.find("call         query") == std::string::npos ||
                                 report.find("\nquery ") != std::string::npos;
            ASSERT_NE(box.ok, nullptr);
            SendMessageA(box.ok, BM_CLICK, 0, 0);
        });
    EXPECT_EQ(box.caption, "Corvane");
    EXPECT_EQ(box.text, "UNSUPPORTED GAME VERSION.");
    EXPECT_EQ(box.visibleButtons, std::vector<std::string>{"OK"});
    EXPECT_FALSE(queryReturnedEarly);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("query"), "refused: runtime older than 1.9.4");
    EXPECT_EQ(run.Value("info"), kInfo);
    EXPECT_EQ(run.Value("host-service"), "1 call(s)");
    EXPECT_EQ(run.Value("load"), "true");
    EXPECT_TRUE(run.Values("written").empty());
    EXPECT_EQ(ReadFile(LogPathIn(documents.path)), VERSION_LINE "\r\n");
}

// Inside the editor the query refuses after storing the runtime, so a load
// that comes anyway applies that runtime's set.
TEST(Gate, EditorRefusesButStoresTheRuntime) {
    const HostRun run = RunHost(std::vector<std::string>{"--runtime", "0x01090040", "--editor", "--steps", "query,load"} +
                                Switches({"iConditionA"}));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("query"), "refused: editor");
    EXPECT_EQ(run.Value("info"), kInfo);
    EXPECT_EQ(run.Values("log-line"),
              (std::vector<std::string>{VERSION_LINE, "loaded in editor, marking as incompatible"}));
    EXPECT_EQ(run.Value("load"), "true");
    EXPECT_EQ(run.Values("written"), std::vector<std::string>{"+0xB7D0EB  E9 F2 00 00 00 90"});
}

TEST(Gate, LoadBeforeAnyQueryPatchesNothing) {
    TempFolder documents;
    const HostRun run = RunHost(std::vector<std::string>{"--documents", documents.path, "--steps", "load", "--trace"} +
                                Switches(AllKeys()));
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.Value("load"), "true");
    EXPECT_TRUE(run.Values("read").empty());
    EXPECT_TRUE(run.Values("changed").empty());
    EXPECT_FALSE(PathExists(LogPathIn(documents.path)));
}

}  // namespace
