#include <windows.h>

#include "platform/Debugger.h"

namespace nuv::platform {

bool RunningUnderDebugger() { return ::IsDebuggerPresent() != FALSE; }

}  // namespace nuv::platform
