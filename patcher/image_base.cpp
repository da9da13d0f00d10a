#include "image_base.h"

#include "platform/platform.h"

namespace patcher {

namespace {
std::uint8_t* g_imageBase = nullptr;
}

void CaptureImageBase() { g_imageBase = platform::MainImageBase(); }

std::uint8_t* ImageBase() { return g_imageBase; }

}  // namespace patcher
