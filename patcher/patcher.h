#pragma once

#include <cstdint>

namespace patcher {

// Reads the ten switches from the settings file, in order, and writes the
// patches of each switch that is on before reading the next. A runtime
// without a patch set gets nothing.
void ApplyPatchSet(std::uint32_t runtime);

}  // namespace patcher
