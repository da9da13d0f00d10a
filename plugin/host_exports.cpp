// The host's two entry points: the query, which gates on the game's runtime,
// and the load, which applies that runtime's patch set.
#include "host_records.h"
#include "log/IDebugLog.h"
#include "patcher/patch_sets.h"
#include "patcher/patcher.h"
#include "platform/platform.h"
#include "version_line.h"

namespace {

const char kPluginName[] = "Corvane";
constexpr std::uint32_t kInfoVersion = 1;
constexpr std::uint32_t kPluginVersion = 1;
constexpr std::uint32_t kLowestRuntime = patcher::kRuntime_1_9_4;

// Zero until a query passes the version gate; the load patches by it.
std::uint32_t g_runtimeVersion = 0;

}  // namespace

extern "C" bool F4SEPlugin_Query(const HostInterface* host, PluginInfo* info) {
    IDebugLog::Open();
    LogVersionLine();

    info->infoVersion = kInfoVersion;
    info->name = kPluginName;
    info->version = kPluginVersion;

    host->hostService();

    if (host->runtimeVersion < kLowestRuntime) {
        platform::ShowMessageBox("UNSUPPORTED GAME VERSION.", kPluginName);
        return false;
    }
    g_runtimeVersion = host->runtimeVersion;

    if (host->isEditor != 0) {
        IDebugLog::Message("loaded in editor, marking as incompatible");
        return false;
    }
    return true;
}

extern "C" bool F4SEPlugin_Load(const HostInterface*) {
    patcher::ApplyPatchSet(g_runtimeVersion);
    return true;
}
