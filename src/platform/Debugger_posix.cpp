/*
 * Reports a tracer by reading the TracerPid field of /proc/self/status; an unreadable file or a
 * missing field counts as no debugger.
 */
#include "platform/Debugger.h"

#include <fstream>
#include <string>
#include <string_view>

namespace nuv::platform {

bool RunningUnderDebugger() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    static constexpr std::string_view kKey = "TracerPid:";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    for (size_t i = kKey.size(); i < line.size(); ++i) {
      char c = line[i];
      if (c == ' ' || c == '\t') continue;
      // The first non-blank character decides: a pid of 0 means no tracer.
      return c != '0';
    }
    return false;
  }
  return false;
}

}  // namespace nuv::platform
