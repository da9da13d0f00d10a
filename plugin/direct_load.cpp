// Init: for loaders that call the plugin without the host's records. It
// patches for runtime 1.10.20 whatever the game's version.
#include "patcher/patch_sets.h"
#include "patcher/patcher.h"
#include "version_line.h"

extern "C" int Init() {
    IDebugLog::Open();
    LogVersionLine();
    patcher::ApplyPatchSet(patcher::kRuntime_1_10_20);
    return 0;
}
