/*
 * Redirects one function that a loaded module imports, by walking the import directory of the
 * module's image in memory. A DLL's name table and address table run in parallel, so the index at
 * which the function's name is found is also the index of the slot that the module calls through.
 */
#include "stand_in/import_hooks.h"

#include <cstdint>
#include <cstring>

namespace corvane::stand_in {

void* HookImport(HMODULE module, const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return nullptr;
    for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         import->Name != 0; ++import) {
        if (_stricmp(reinterpret_cast<char*>(base + import->Name), dll) != 0) continue;
        // The loader has overwritten the FirstThunk entries with addresses, so the names are read
        // through OriginalFirstThunk.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + import->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + import->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) != 0) continue;
            void* original = reinterpret_cast<void*>(slots->u1.Function);
            DWORD previous = 0;
            // The table may lie on a read-only page: the slot is made writable for the store, then
            // gets its former protection back.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &previous);
            slots->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, previous, &previous);
            return original;
        }
    }
    return nullptr;
}

}  // namespace corvane::stand_in
