#include "platform/Clock.h"

#include <langinfo.h>

#include <ctime>

#include <fmt/format.h>

namespace nuv::platform {
namespace {

class TSystemClock : public IClock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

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

std::tm LocalTm(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

std::shared_ptr<IClock> SystemClock() {
  static const std::shared_ptr<IClock> clock = std::make_shared<TSystemClock>();
  return clock;
}

char LocaleDateSeparator() { return FirstSeparator(nl_langinfo(D_FMT), '/'); }
char LocaleTimeSeparator() { return FirstSeparator(nl_langinfo(T_FMT), ':'); }

std::string LocaleLongTimeText(std::chrono::system_clock::time_point when) {
  const std::tm tm = LocalTm(when);
  const char* format = nl_langinfo(T_FMT);
  if (format == nullptr || *format == '\0') format = "%H:%M:%S";
  char buf[128];
  const size_t n = std::strftime(buf, sizeof(buf), format, &tm);
  return std::string(buf, n);
}

std::string LocalHourMinute(std::chrono::system_clock::time_point when) {
  const std::tm tm = LocalTm(std::chrono::floor<std::chrono::seconds>(when));
  return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

std::string LocalTimestamp(std::chrono::system_clock::time_point when) {
  // Whole seconds toward the past, so that times before the epoch keep a valid millisecond.
  const auto secs = std::chrono::floor<std::chrono::seconds>(when);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - secs).count();
  const std::tm tm = LocalTm(secs);
  const char d = LocaleDateSeparator();
  const char t = LocaleTimeSeparator();
  return fmt::format("{:02}{}{:02}{}{:04} {:02}{}{:02}{}{:02}{}{:03}", tm.tm_mday, d, tm.tm_mon + 1, d,
                     tm.tm_year + 1900, tm.tm_hour, t, tm.tm_min, t, tm.tm_sec, t, ms);
}

}  // namespace nuv::platform
