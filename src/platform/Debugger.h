#pragma once

namespace nuv::platform {

// True when a debugger (any tracer) is attached to the process.
bool RunningUnderDebugger();

}  // namespace nuv::platform
