// The two records that the script extender exchanges with a plugin, declared
// with only the members that Corvane uses; the rest is the host's.
#pragma once

#include <cstddef>
#include <cstdint>

// Handed to the query and the load; read-only to the plugin.
struct HostInterface {
    std::uint32_t hostOwned0;
    std::uint32_t runtimeVersion;  // the game's, in the host's encoding
    std::uint32_t hostOwned8;
    std::uint32_t isEditor;        // not zero inside the game's editor
    void* hostOwned16;
    std::uint32_t (*hostService)();  // called once by the query, result unused
};

// Filled in by the query for the host.
struct PluginInfo {
    std::uint32_t infoVersion;
    const char* name;
    std::uint32_t version;
};

static_assert(offsetof(HostInterface, runtimeVersion) == 4, "host layout");
static_assert(offsetof(HostInterface, isEditor) == 12, "host layout");
static_assert(offsetof(HostInterface, hostService) == 24, "host layout");
static_assert(offsetof(PluginInfo, infoVersion) == 0, "host layout");
static_assert(offsetof(PluginInfo, name) == 8, "host layout");
static_assert(offsetof(PluginInfo, version) == 16, "host layout");
