#pragma once
// Internal to the platform layer: where an error box that no handler took is recorded.
#include <string>

namespace nuv::platform {

// One error entry of the system's log (syslog; the Windows event log under the executable's
// name) with the box's title and text.
void ReportDialogToSystemLog(const std::string& title, const std::string& text);

}  // namespace nuv::platform
