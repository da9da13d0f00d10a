/*
 * Unpacks a version number into dotted text: 0x010A0A30 becomes "1.10.163", and 0x010A0A31 adds "
 * build 1".
 */
#include "common/runtime_name.h"

#include "common/report.h"

namespace corvane::common {

std::string RuntimeName(std::uint32_t runtime) {
    std::string name = Format("%u.%u.%u", runtime >> 24, (runtime >> 16) & 0xFF, (runtime >> 4) & 0xFFF);
    if ((runtime & 0xF) != 0) name += Format(" build %u", runtime & 0xF);
    return name;
}

}  // namespace corvane::common
