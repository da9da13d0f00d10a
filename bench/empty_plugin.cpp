// The benchmark's baseline: a plugin that answers the query and does
// nothing else, so that what it costs is the loader's and the host's share.
#include <cstdint>

struct PluginInfo {
    std::uint32_t infoVersion;
    const char* name;
    std::uint32_t version;
};

extern "C" bool F4SEPlugin_Query(const void*, PluginInfo* info) {
    info->infoVersion = 1;
    info->name = "Empty";
    info->version = 1;
    return true;
}

extern "C" bool F4SEPlugin_Load(const void*) { return true; }
