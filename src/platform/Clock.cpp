/*
 * Supplies the shared system clock and formats moments in local time. LocalHourMinute gives a
 * fixed "HH:MM"; LocalTimestamp gives day, month, year and time to the millisecond with the
 * locale's separators. Both use LocalCalendarTime on the moment floored to whole seconds.
 */
#include "platform/Clock.h"

#include <fmt/format.h>

namespace nuv::platform {
namespace {

class TSystemClock : public IClock {
 public:
  std::chrono::system_clock::time_point Now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::shared_ptr<IClock> SystemClock() {
  // Built once on first call; every caller shares the same instance.
  static const std::shared_ptr<IClock> clock = std::make_shared<TSystemClock>();
  return clock;
}

std::string LocalHourMinute(std::chrono::system_clock::time_point when) {
  const std::tm tm = LocalCalendarTime(std::chrono::floor<std::chrono::seconds>(when));
  return fmt::format("{:02}:{:02}", tm.tm_hour, tm.tm_min);
}

std::string LocalTimestamp(std::chrono::system_clock::time_point when) {
  // Whole seconds toward the past, so that times before the epoch keep a valid millisecond.
  const auto secs = std::chrono::floor<std::chrono::seconds>(when);
  // A moment 0.25 s before a whole second floors back to the previous second, giving 750 here.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - secs).count();
  const std::tm tm = LocalCalendarTime(secs);
  const char d = LocaleDateSeparator();
  const char t = LocaleTimeSeparator();
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900.
  return fmt::format("{:02}{}{:02}{}{:04} {:02}{}{:02}{}{:02}{}{:03}", tm.tm_mday, d, tm.tm_mon + 1, d,
                     tm.tm_year + 1900, tm.tm_hour, t, tm.tm_min, t, tm.tm_sec, t, ms);
}

}  // namespace nuv::platform
