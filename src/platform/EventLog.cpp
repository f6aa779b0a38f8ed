/*
 * Holds the process-wide lock and test sink that the event-log writers share, and reports
 * unexpected errors under the executable's name.
 */
#include "platform/EventLog.h"

#include "platform/EventLogSink.h"
#include "platform/ExePath.h"

namespace nuv::platform {

std::mutex& EventLogMutex() {
  static std::mutex mutex;
  return mutex;
}

EventLogSink& EventLogSinkForTests() {
  static EventLogSink sink;
  return sink;
}

void SetEventLogSinkForTests(EventLogSink sink) {
  std::lock_guard<std::mutex> lock(EventLogMutex());
  EventLogSinkForTests() = std::move(sink);
}

void ReportUnexpectedError(const std::string& message, bool echoToStderr) {
  std::string source = ExeFileName();
  // With no executable name known, a fixed source name is used.
  if (source.empty()) source = "NUVDOWService";
  WriteEventLog(source, TEventType::Error, message, echoToStderr);
}

}  // namespace nuv::platform
