#include <windows.h>

#include <iostream>

#include "platform/EventLog.h"
#include "platform/EventLogSink.h"
#include "platform/WideText.h"

namespace nuv::platform {

// An entry of the Application log: category 0, event identifier 0, the text as its one string.
void WriteEventLog(const std::string& source, TEventType type, const std::string& text, bool echoToStderr) {
  std::lock_guard<std::mutex> lock(EventLogMutex());
  if (const EventLogSink& sink = EventLogSinkForTests()) {
    sink(source, type, text);
    return;
  }
  const std::wstring wsource = Widen(source);
  const std::wstring wtext = Widen(RepairUtf8(text));
  if (const HANDLE log = ::RegisterEventSourceW(nullptr, wsource.c_str())) {
    const wchar_t* strings[] = {wtext.c_str()};
    ::ReportEventW(log, type == TEventType::Error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr,
                   1, 0, strings, nullptr);
    ::DeregisterEventSource(log);
  }
  // A service has no console: the text then goes nowhere.
  if (type == TEventType::Error && echoToStderr) std::cerr << source << ": " << text << std::endl;
}

}  // namespace nuv::platform
