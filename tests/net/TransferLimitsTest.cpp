// The bounds of a transfer: the low-speed window and the settings that set the bounds.
#include "net/TransferLimits.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace nuv::net {
namespace {

using Clock = LowSpeedWatch::Clock;
using std::chrono::milliseconds;

struct Sample {
  int atMs;
  int64_t bytes;
  bool slow;
};

struct WatchCase {
  const char* name;
  int64_t limit;
  int timeMs;
  std::vector<Sample> samples;
};

// Samples about once per second, as the progress callback gives them while nothing arrives.
TEST(LowSpeedWatchTest, EndsExactlyWhenTheLastWindowHadTooFewBytes) {
  const std::vector<WatchCase> cases = {
      {"a stall after a burst ends one window after the last byte",
       1024, 2000, {{0, 0, false}, {500, 900000, false}, {1000, 900000, false}, {2000, 900000, false},
                    {2400, 900000, false}, {2600, 900000, true}}},
      {"nothing at all ends after one window",
       1024, 2000, {{0, 0, false}, {1000, 0, false}, {1999, 0, false}, {2000, 0, true}}},
      {"a line just over the floor goes on",
       1000, 2000, {{0, 0, false}, {1000, 1100, false}, {2000, 2200, false}, {3000, 3300, false}, {4000, 4400, false}}},
      {"a line under the floor ends",
       1000, 2000, {{0, 0, false}, {1000, 900, false}, {2000, 1800, true}}},
      {"a burst keeps a window alive only while it is inside it",
       100, 3000, {{0, 0, false}, {100, 500, false}, {3000, 500, false}, {3099, 500, false}, {3200, 500, true}}},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    LowSpeedWatch watch(c.limit, milliseconds(c.timeMs));
    const Clock::time_point start = Clock::now();
    for (const Sample& s : c.samples) EXPECT_EQ(watch.Slow(start + milliseconds(s.atMs), s.bytes), s.slow) << "at " << s.atMs << " ms";
  }
}

TEST(TransferLimitsTest, EnvironmentSetsTheBoundsAndBadValuesGiveTheDefaults) {
  struct Case {
    const char* time;
    const char* limit;
    const char* size;
    long expectedTime;
    int64_t expectedLimit;
    int64_t expectedSize;
  };
  const int64_t fourGiB = int64_t{4} << 30;
  for (const Case& c : {Case{nullptr, nullptr, nullptr, 60, 1024, fourGiB}, Case{"2", "500", "1000", 2, 500, 1000},
                        Case{"0", "-3", "12k", 60, 1024, fourGiB}, Case{"3601", "abc", "", 60, 1024, fourGiB},
                        Case{"3600", "1", "17179869184", 3600, 1, int64_t{16} << 30}}) {
    SCOPED_TRACE(c.expectedTime);
    auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
    set("NUV_LOW_SPEED_TIME", c.time);
    set("NUV_LOW_SPEED_LIMIT", c.limit);
    set("NUV_MAX_MODULE_SIZE", c.size);
    const TransferLimits limits = TransferLimits::FromEnvironment();
    EXPECT_EQ(limits.lowSpeedTime, c.expectedTime);
    EXPECT_EQ(limits.lowSpeedLimit, c.expectedLimit);
    EXPECT_EQ(limits.maxFileSize, c.expectedSize);
  }
  ::unsetenv("NUV_LOW_SPEED_TIME");
  ::unsetenv("NUV_LOW_SPEED_LIMIT");
  ::unsetenv("NUV_MAX_MODULE_SIZE");
}

}  // namespace
}  // namespace nuv::net
