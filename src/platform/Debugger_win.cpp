/*
 * Asks the system whether a debugger is attached.
 */
#include <windows.h>

#include "platform/Debugger.h"

namespace nuv::platform {

bool RunningUnderDebugger() { return ::IsDebuggerPresent() != 0; }

}  // namespace nuv::platform
