#include "platform/ApplicationLog.h"
#include "platform/EventLog.h"
#include "platform/ExePath.h"

namespace nuv::platform {

// The event log is the system's log on Windows; the text already went to stderr.
void ReportDialogToSystemLog(const std::string& title, const std::string& text) {
  WriteEventLog(ExeFileName(), TEventType::Error, title + ": " + text, /*echoToStderr=*/false);
}

}  // namespace nuv::platform
