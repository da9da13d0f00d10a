#pragma once

#include <cstdint>

namespace patcher {

// Captured once, before any export can run; every patch site is an offset
// from it.
void CaptureImageBase();
std::uint8_t* ImageBase();

}  // namespace patcher
