// The module's only start-up work, in one initialiser so that its order does
// not depend on the order of linking: the image base first, so that it is set
// before anything can patch, then the log's exit routine. The entry point is
// the C runtime's own and reports success for every notification.
#include "log/IDebugLog.h"
#include "patcher/image_base.h"

namespace {

bool InitialiseModule() {
    patcher::CaptureImageBase();
    IDebugLog::RegisterExitRoutine();
    return true;
}

const bool g_moduleInitialised = InitialiseModule();

}  // namespace
