#include "patcher.h"

#include "image_base.h"
#include "log/IDebugLog.h"
#include "patch_sets.h"
#include "platform/platform.h"

namespace patcher {

namespace {

const char kSettingsPath[] = "Data\\F4se\\Plugins\\Corvane.ini";
const char kSettingsSection[] = "Settings";

void WritePatch(std::uint32_t offset, const Bytes& bytes) {
    std::uint8_t* site = ImageBase() + offset;
    std::uint32_t previous = 0;
    if (!platform::ProtectMemory(site, bytes.length, platform::kPageExecuteReadWrite,
                                 &previous)) {
        // The site is still read-only: writing would fault and kill the game.
        IDebugLog::Message("patch at +0x%X skipped: its protection could not be changed",
                           offset);
        return;
    }
    platform::CopyBytes(site, bytes.data, bytes.length);
    platform::ProtectMemory(site, bytes.length, previous, &previous);
}

int ColumnOf(std::uint32_t runtime) {
    for (int column = 0; column < kRuntimeCount; ++column) {
        if (kPatchedRuntimes[column] == runtime) return column;
    }
    return -1;
}

}  // namespace

void ApplyPatchSet(std::uint32_t runtime) {
    const int column = ColumnOf(runtime);
    if (column < 0) return;
    for (const SwitchRow& row : kPatchSets) {
        if (platform::ReadIniInteger(kSettingsSection, row.key, 0, kSettingsPath) == 0) continue;
        WritePatch(row.offsets[column][0], row.first);
        if (row.second.length != 0) WritePatch(row.offsets[column][1], row.second);
    }
}

}  // namespace patcher
