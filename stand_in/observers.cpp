/*
 * Stands between the plugin and the system calls it imports: an observer may report the call, then
 * passes it to the real function, answers from the run order or fails it on purpose. ObservePlugin
 * stores the order and the real addresses that the observers depend on, so calls made before it go
 * unseen. A patch is recognised by two protection changes at one site, and its bytes are read
 * after the second. Message boxes are handled by a thread that looks for dialog windows of this
 * process and shares two flags with the rest.
 */
#include "stand_in/observers.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <nlohmann/json.hpp>

#include "common/report.h"
#include "common/wide.h"
#include "stand_in/game_image.h"
#include "stand_in/import_hooks.h"

namespace corvane::stand_in {

using common::Emit;
using common::Format;
using common::Json;
using common::Narrow;
using common::Wide;
using common::WidePath;

namespace {

// Borrowed from ObservePlugin's caller: the order has to outlive the plugin's last observed call.
const RunOrder* g_order = nullptr;
int g_patchCount = 0;
std::size_t g_patchedBytes = 0;
volatile bool g_boxShown = false;
volatile bool g_stopDismissing = false;
HANDLE g_dismisser = nullptr;

// A protection change that has been made and waits for its restore; address and size together
// identify it.
struct PendingChange {
    std::uint8_t* address;
    std::size_t size;
};
std::vector<PendingChange> g_pendingChanges;

// What the plugin's import slots held before they were redirected. One stays null when its import
// is absent or not hooked, and then its observer is not reached through the slot either.
decltype(&VirtualProtect) g_realVirtualProtect = nullptr;
decltype(&GetPrivateProfileIntA) g_realGetPrivateProfileIntA = nullptr;
decltype(&std::fputs) g_realFputs = nullptr;
decltype(&std::fputc) g_realFputc = nullptr;
decltype(&std::fflush) g_realFflush = nullptr;

// An address 0xB7D010 bytes above the image base reads "+0xB7D010"; one below the base has no such
// offset and is printed as a pointer.
std::string OffsetName(const void* address) {
    const auto* site = static_cast<const std::uint8_t*>(address);
    if (site < ImageBase()) return Format("%p", address);
    return Format("+0x%X", static_cast<unsigned>(site - ImageBase()));
}

}  // namespace

std::string HexBytes(const std::uint8_t* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += Format(i ? " %02X" : "%02X", bytes[i]);
    return text;
}

Json SiteJson(std::ptrdiff_t offset, const std::uint8_t* bytes, std::size_t size) {
    return {{"offset", Format("0x%X", static_cast<unsigned>(offset))}, {"bytes", HexBytes(bytes, size)}};
}

namespace {

// The first change at an address opens a patch's write, the next one at the
// same address restores it; the bytes are reported at the restore.
BOOL WINAPI ObservedVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    auto* site = static_cast<std::uint8_t*>(address);
    for (auto pending = g_pendingChanges.begin(); pending != g_pendingChanges.end(); ++pending) {
        if (pending->address != site || pending->size != size) continue;
        // The pair is complete, so a third change here opens a new patch. Erasing invalidates the
        // iterator, which does no harm because this branch returns.
        g_pendingChanges.erase(pending);
        const BOOL restored = g_realVirtualProtect(address, size, protection, previous);
        if (g_order->trace) {
            Emit("restore", Format("%s %zu %s", OffsetName(site).c_str(), static_cast<std::size_t>(size),
                                   ProtectionName(protection).c_str()));
        }
        Emit("written", OffsetName(site) + "  " + HexBytes(site, size), SiteJson(site - ImageBase(), site, size));
        // Counts completed pairs, whether or not the bytes differ from what was there before.
        ++g_patchCount;
        g_patchedBytes += size;
        return restored;
    }
    const std::uint32_t offset = static_cast<std::uint32_t>(site - ImageBase());
    for (const std::uint32_t failing : g_order->failProtect) {
        if (failing != offset) continue;
        Emit("protect", Format("%s %zu failed (injected)", OffsetName(site).c_str(), static_cast<std::size_t>(size)));
        // The plugin sees what a failing system call gives it: FALSE and a last error. Nothing is
        // added to the pending changes, so a later call at this site is not mistaken for a
        // restore.
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    const BOOL changed = g_realVirtualProtect(address, size, protection, previous);
    if (g_order->trace) {
        Emit("protect", Format("%s %zu %s (was %s)", OffsetName(site).c_str(), static_cast<std::size_t>(size),
                               ProtectionName(protection).c_str(), ProtectionName(*previous).c_str()));
    }
    g_pendingChanges.push_back({site, size});
    return changed;
}

UINT WINAPI ObservedGetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file) {
    // A mod manager's virtual Data folder shows the mod's file at the plugin's path.
    // The host's own read of it, in UTF-16: its path may hold any letters.
    const bool redirected = !g_order->settingsFile.empty();
    // Also replaces the name that the trace line below prints, so that the trace shows the file
    // really read.
    if (redirected) file = g_order->settingsFile.c_str();
    const UINT value = redirected ? GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), fallback,
                                                          WidePath(g_order->settingsFile).c_str())
                                  : g_realGetPrivateProfileIntA(section, key, fallback, file);
    if (g_order->trace) Emit("read", Format("[%s] %s = %u (default %d, file %s)", section, key, value, fallback, file));
    return value;
}

// The plugin's stream calls, in the order made: what a file gets and when
// it reaches the system, which the C runtime under Wine does not show.
int ObservedFputs(const char* text, std::FILE* stream) {
    // Reported before the real call is made, as in the two observers below, so the order of the
    // items is the order of the calls.
    Emit("stream-call", std::string("fputs ") + text);
    return g_realFputs(text, stream);
}

int ObservedFputc(int character, std::FILE* stream) {
    Emit("stream-call", Format("fputc 0x%02X", static_cast<unsigned>(character)));
    return g_realFputc(character, stream);
}

int ObservedFflush(std::FILE* stream) {
    Emit("stream-call", "fflush");
    return g_realFflush(stream);
}

// Answers in place of the system without asking it; whichever folder the plugin requests, it gets
// the one from the order.
HRESULT WINAPI StandInDocumentsFolder(HWND, int folder, HANDLE, DWORD type, LPSTR path) {
    if (g_order->trace) Emit("documents", Format("folder 0x%X type %lu", static_cast<unsigned>(folder), type));
    if (g_order->documentsFail) {
        // The last error and the returned result are set separately, so an order can combine them
        // freely.
        SetLastError(g_order->documentsLastError);
        return g_order->documentsResult;
    }
    // The plugin takes the folder in the ANSI code page, as Windows gives it.
    const std::wstring documents = Wide(g_order->documents);
    // The length of -1 makes the conversion include the terminating null. A path that does not fit
    // in MAX_PATH bytes comes back as an empty string, still with S_OK.
    if (WideCharToMultiByte(CP_ACP, 0, documents.c_str(), -1, path, MAX_PATH, nullptr, nullptr) == 0) path[0] = '\0';
    return S_OK;
}

// EnumWindows passes the windows of other processes too, hence the process check; #32770 is the
// system's class for dialog boxes. FALSE ends the search at the first match, and with no match the
// caller's handle stays null.
BOOL CALLBACK FindOwnBox(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (process != GetCurrentProcessId() || std::strcmp(className, "#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

DWORD WINAPI DismissBoxes(LPVOID) {
    while (!g_stopDismissing) {
        HWND box = nullptr;
        EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&box));
        // A box that is not visible yet is left for a later round.
        if (box != nullptr && IsWindowVisible(box)) {
            wchar_t wideText[512] = {}, wideCaption[128] = {};
            GetDlgItemTextW(box, 0xFFFF, wideText, 512);
            GetWindowTextW(box, wideCaption, 128);
            const std::string text = Narrow(wideText), caption = Narrow(wideCaption);
            Emit("box", "\"" + text + "\" (caption \"" + caption + "\") shown and dismissed",
                 Json{{"text", text}, {"caption", caption}, {"dismissed", true}});
            // Set before the box is told to close, so that code which resumes when the box returns
            // already finds BoxShown true.
            g_boxShown = true;
            // Posted, not sent, so the box's own thread handles it. Waiting until the window is
            // gone keeps the next round from reporting the same box twice.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            while (IsWindow(box)) Sleep(5);
        }
        Sleep(10);
    }
    return 0;
}

}  // namespace

void ObservePlugin(HMODULE plugin, const RunOrder& order) {
    // Comes before the hooks because the observers read the order without checking for null.
    g_order = &order;
    g_realVirtualProtect = reinterpret_cast<decltype(g_realVirtualProtect)>(
        HookImport(plugin, "KERNEL32.dll", "VirtualProtect", reinterpret_cast<void*>(&ObservedVirtualProtect)));
    g_realGetPrivateProfileIntA = reinterpret_cast<decltype(g_realGetPrivateProfileIntA)>(HookImport(
        plugin, "KERNEL32.dll", "GetPrivateProfileIntA", reinterpret_cast<void*>(&ObservedGetPrivateProfileIntA)));
    // Without tracing, the stream calls go straight to the C runtime.
    if (order.trace) {
        g_realFputs = reinterpret_cast<decltype(g_realFputs)>(
            HookImport(plugin, "msvcrt.dll", "fputs", reinterpret_cast<void*>(&ObservedFputs)));
        g_realFputc = reinterpret_cast<decltype(g_realFputc)>(
            HookImport(plugin, "msvcrt.dll", "fputc", reinterpret_cast<void*>(&ObservedFputc)));
        g_realFflush = reinterpret_cast<decltype(g_realFflush)>(
            HookImport(plugin, "msvcrt.dll", "fflush", reinterpret_cast<void*>(&ObservedFflush)));
    }
    if (order.documentsFail || !order.documents.empty()) {
        HookImport(plugin, "SHELL32.dll", "SHGetFolderPathA", reinterpret_cast<void*>(&StandInDocumentsFolder));
    }
}

int PatchCount() { return g_patchCount; }

std::size_t PatchedBytes() { return g_patchedBytes; }

// Serves one start and one stop per process: the stop flag is not cleared again.
void StartDismissingBoxes() { g_dismisser = CreateThread(nullptr, 0, DismissBoxes, nullptr, 0, nullptr); }

// Does nothing when no thread was started. Otherwise it waits for the thread, which looks at the
// flag between rounds, so a box being dismissed is finished and reported first.
void StopDismissingBoxes() {
    if (g_dismisser == nullptr) return;
    g_stopDismissing = true;
    WaitForSingleObject(g_dismisser, INFINITE);
    CloseHandle(g_dismisser);
    g_dismisser = nullptr;
}

bool BoxShown() { return g_boxShown; }

}  // namespace corvane::stand_in
