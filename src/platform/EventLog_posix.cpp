/*
 * Writes entries to syslog under the daemon facility, or to the test sink when one is set, all
 * under the shared lock, which also guards the identifier.
 */
#include <syslog.h>

#include <cstdlib>
#include <iostream>

#include "platform/EventLog.h"
#include "platform/EventLogSink.h"

namespace nuv::platform {
namespace {
// openlog keeps the identifier's pointer: the text must outlive the next openlog.
std::string g_ident;

bool StderrIsJournal() {
  const char* v = std::getenv("JOURNAL_STREAM");
  return v != nullptr && *v != '\0';
}
}  // namespace

void WriteEventLog(const std::string& source, TEventType type, const std::string& text, bool echoToStderr) {
  std::lock_guard<std::mutex> lock(EventLogMutex());
  if (const EventLogSink& sink = EventLogSinkForTests()) {
    sink(source, type, text);
    return;
  }
  // syslog is reopened only when the source changes; closelog comes first so the old identifier is
  // out of use before its text is replaced.
  if (g_ident != source) {
    closelog();
    g_ident = source;
    openlog(g_ident.c_str(), LOG_PID, LOG_DAEMON);
  }
  syslog(type == TEventType::Error ? LOG_ERR : LOG_INFO, "%s", text.c_str());
  if (type == TEventType::Error && echoToStderr && !StderrIsJournal()) std::cerr << source << ": " << text << std::endl;
}

}  // namespace nuv::platform
