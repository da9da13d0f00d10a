// A plugin that answers like a well-behaved one until one call, where it
// misbehaves: MISBEHAVING_CALL names the call (kDllMain, kQuery, kLoad,
// kInit) and MISBEHAVIOUR what it does there. The kPatchThen ones first
// write a site of the game as a patch does, and then crash or hang;
// kWaitForSign returns once a file named "go" stands beside the DLL, which a
// test creates when it has done what it does while the call runs.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum Call { kDllMain, kQuery, kLoad, kInit };
enum Behaviour {
    kWriteToNull, kExitProcess, kLoopForever, kAbort, kTerminateProcess, kExit, kOverflowStack,
    kPatchThenWriteToNull, kPatchThenLoopForever, kWaitForSign
};

const char kName[] = "Misbehaving";

// More frames than any stack holds: the limit is out of the compiler's
// sight, and the frame's use after the call keeps it from becoming a loop.
volatile unsigned g_depthLimit = ~0u;

int Deeper(volatile char* caller, unsigned depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(caller[0] + 1);
    return depth == g_depthLimit ? 0 : Deeper(frame, depth + 1) + frame[0];
}

// The site of switch A in 1.10.26, given a jump as Corvane's patch gives it:
// the protection opened, the byte written, the protection restored.
void PatchASite() {
    auto* site = reinterpret_cast<std::uint8_t*>(GetModuleHandleA(nullptr)) + 0xB94ADB;
    DWORD previous = 0;
    VirtualProtect(site, 1, PAGE_EXECUTE_READWRITE, &previous);
    *site = 0xE9;
    VirtualProtect(site, 1, previous, &previous);
}

// The test's sign, beside this DLL's file: wherever the host installed it.
void WaitForSign() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&WaitForSign), &self);
    wchar_t path[MAX_PATH + 3] = {};
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    while (length > 0 && path[length - 1] != L'\\') --length;
    lstrcpyW(path + length, L"go");
    // Polled: a file is a sign that any test can give, from Linux too.
    while (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) Sleep(10);
}

void Misbehave() {
    if (MISBEHAVIOUR == kPatchThenWriteToNull || MISBEHAVIOUR == kPatchThenLoopForever) PatchASite();
    switch (MISBEHAVIOUR) {
        case kWriteToNull:
        case kPatchThenWriteToNull: *static_cast<volatile int*>(nullptr) = 1; break;
        case kExitProcess: ExitProcess(7); break;
        case kLoopForever:
        // Asleep in the loop: a hung plugin of the suite's takes its slot,
        // not a core, for the seconds until the host stops it.
        case kPatchThenLoopForever: for (volatile bool forever = true; forever;) Sleep(50); break;
        case kAbort: std::abort(); break;
        case kTerminateProcess: TerminateProcess(GetCurrentProcess(), 5); break;
        case kExit: std::exit(6); break;
        case kWaitForSign: WaitForSign(); break;
        case kOverflowStack: {
            volatile char start[1] = {0};
            Deeper(start, 0);
            break;
        }
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH && MISBEHAVING_CALL == kDllMain) Misbehave();
    return TRUE;
}

// The info record as the script extender reads it: its version, the name
// and the plugin's version.
extern "C" bool F4SEPlugin_Query(const void*, void* info) {
    const std::uint32_t one = 1;
    const char* name = kName;
    std::memcpy(info, &one, 4);
    std::memcpy(static_cast<char*>(info) + 8, &name, sizeof name);
    std::memcpy(static_cast<char*>(info) + 16, &one, 4);
    if (MISBEHAVING_CALL == kQuery) Misbehave();
    return true;
}

extern "C" bool F4SEPlugin_Load(const void*) {
    if (MISBEHAVING_CALL == kLoad) Misbehave();
    return true;
}

extern "C" int Init() {
    if (MISBEHAVING_CALL == kInit) Misbehave();
    return 0;
}
