#pragma once
#include <exception>
#include <functional>
#include <string>

namespace nuv::platform {

enum class TEventType { Information, Error };

// One entry of the system log (syslog; journald picks it up) under the source name as its
// identifier. Error entries are also written to stderr unless stderr already is the journal
// or the caller has already told the user there (echoToStderr false).
void WriteEventLog(const std::string& source, TEventType type, const std::string& text,
                   bool echoToStderr = true);

// The handler of unexpected errors: an error entry under the executable's file name.
void ReportUnexpectedError(const std::string& message, bool echoToStderr = true);

// Tests only: receives the entries instead of syslog; an empty sink restores syslog.
using EventLogSink = std::function<void(const std::string& source, TEventType type, const std::string& text)>;
void SetEventLogSinkForTests(EventLogSink sink);

}  // namespace nuv::platform
