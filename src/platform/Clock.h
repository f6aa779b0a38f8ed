#pragma once
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace nuv::platform {

// Source of the current time; tests inject their own.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual std::chrono::system_clock::time_point Now() const = 0;
};

// The system's wall clock (shared, stateless).
std::shared_ptr<IClock> SystemClock();

// The local (time-zone adjusted) calendar time of a moment.
std::tm LocalCalendarTime(std::chrono::system_clock::time_point when);

// The locale's (LC_TIME) separators, taken from its date and time formats; '/' and ':' when
// the format carries none.
char LocaleDateSeparator();
char LocaleTimeSeparator();

// The time of day rendered with the locale's long time format.
std::string LocaleLongTimeText(std::chrono::system_clock::time_point when);

// The local time of day as "HH:MM", 24-hour, whatever the locale.
std::string LocalHourMinute(std::chrono::system_clock::time_point when);

// Local date and time as "DD/MM/YYYY HH:NN:SS:ZZZ", with the locale's separators.
std::string LocalTimestamp(std::chrono::system_clock::time_point when);

}  // namespace nuv::platform
