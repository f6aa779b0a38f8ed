#include "platform/EventLog.h"

#include <syslog.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "platform/ExePath.h"

namespace nuv::platform {
namespace {
std::mutex g_mutex;
EventLogSink g_sink;
// openlog keeps the identifier's pointer: the text must outlive the next openlog.
std::string g_ident;

bool StderrIsJournal() {
  const char* v = std::getenv("JOURNAL_STREAM");
  return v != nullptr && *v != '\0';
}
}  // namespace

void SetEventLogSinkForTests(EventLogSink sink) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sink = std::move(sink);
}

void WriteEventLog(const std::string& source, TEventType type, const std::string& text, bool echoToStderr) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_sink) {
    g_sink(source, type, text);
    return;
  }
  if (g_ident != source) {
    closelog();
    g_ident = source;
    openlog(g_ident.c_str(), LOG_PID, LOG_DAEMON);
  }
  syslog(type == TEventType::Error ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  if (type == TEventType::Error && echoToStderr && !StderrIsJournal()) std::cerr << source << ": " << text << std::endl;
}

void ReportUnexpectedError(const std::string& message, bool echoToStderr) {
  std::string source = ExeFileName();
  if (source.empty()) source = "NUVDOWService";
  WriteEventLog(source, TEventType::Error, message, echoToStderr);
}

}  // namespace nuv::platform
