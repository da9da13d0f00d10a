#pragma once

#include "log/IDebugLog.h"

// The numbers come from the CMake project's version.
inline void LogVersionLine() {
    IDebugLog::Message("Corvane: %d.%d.%d", CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR,
                       CORVANE_VERSION_PATCH);
}
