// A game version as F4SE numbers it, in words.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::common {

// F4SE's number for a game version: (a << 24) | (b << 16) | (c << 4).
std::string RuntimeName(std::uint32_t runtime);

}  // namespace corvane::common
