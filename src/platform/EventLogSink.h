#pragma once
// What the event-log writers of every system share: the lock and the sink of the tests.
#include <mutex>

#include "platform/EventLog.h"

namespace nuv::platform {

std::mutex& EventLogMutex();
// Set: entries go there instead of the system's log. Read under EventLogMutex().
EventLogSink& EventLogSinkForTests();

}  // namespace nuv::platform
