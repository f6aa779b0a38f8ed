#include <langinfo.h>

#include <ctime>

#include "platform/Clock.h"

namespace nuv::platform {
namespace {

// The first literal character of a strftime pattern that is neither a letter nor a blank.
char FirstSeparator(const char* pattern, char fallback) {
  if (pattern == nullptr) return fallback;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == '%') {
      ++p;
      // Flags, width and the E/O modifiers belong to the conversion.
      while (*p != '\0' && (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0' || *p == '^' ||
                            *p == '#' || (*p >= '1' && *p <= '9'))) {
        ++p;
      }
      if (*p == '\0') break;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c > ' ' && c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return *p;
  }
  return fallback;
}

}  // namespace

std::tm LocalCalendarTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

char LocaleDateSeparator() { return FirstSeparator(nl_langinfo(D_FMT), '/'); }
char LocaleTimeSeparator() { return FirstSeparator(nl_langinfo(T_FMT), ':'); }

std::string LocaleLongTimeText(std::chrono::system_clock::time_point when) {
  const std::tm tm = LocalCalendarTime(when);
  const char* format = nl_langinfo(T_FMT);
  if (format == nullptr || *format == '\0') format = "%H:%M:%S";
  char buf[128];
  const size_t n = std::strftime(buf, sizeof(buf), format, &tm);
  return std::string(buf, n);
}

}  // namespace nuv::platform
