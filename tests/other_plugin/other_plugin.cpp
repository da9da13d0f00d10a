// Another F4SE plugin that, like Corvane, exports Init beside the query and
// the load, and whose version resource names it for what it is. It answers
// the query and changes nothing.
#include <cstdint>
#include <cstring>

extern "C" bool F4SEPlugin_Query(const void*, void* info) {
    const std::uint32_t one = 1;
    const char* name = "OtherPlugin";
    std::memcpy(info, &one, 4);
    std::memcpy(static_cast<char*>(info) + 8, &name, sizeof name);
    std::memcpy(static_cast<char*>(info) + 16, &one, 4);
    return true;
}

extern "C" bool F4SEPlugin_Load(const void*) { return true; }

extern "C" int Init() { return 0; }
