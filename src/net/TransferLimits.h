#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "contracts/NUVException.h"

namespace nuv::net {

// The bounds every module transfer runs under, read from the environment at each transfer:
// - NUV_LOW_SPEED_LIMIT (bytes/s, default 1024) and NUV_LOW_SPEED_TIME (seconds, 1..3600,
//   default 60): a transfer that receives less than the limit on average over the time ends;
// - NUV_MAX_MODULE_SIZE (bytes, default 4 GiB): a larger module file is refused before it is
//   written, by its announced size and by the running count.
// A value that is not a positive decimal number within range gives the default.
struct TransferLimits {
  static constexpr int64_t kDefaultLowSpeedLimit = 1024;
  static constexpr long kDefaultLowSpeedTime = 60;
  static constexpr long kMaxLowSpeedTime = 3600;
  static constexpr int64_t kDefaultMaxFileSize = int64_t{4} * 1024 * 1024 * 1024;
  // Free space a transfer never takes: the log and the installs need some.
  static constexpr int64_t kDiskReserve = int64_t{1} * 1024 * 1024;

  int64_t lowSpeedLimit = kDefaultLowSpeedLimit;
  long lowSpeedTime = kDefaultLowSpeedTime;
  int64_t maxFileSize = kDefaultMaxFileSize;

  static TransferLimits FromEnvironment();
};

// Why a transfer under the low-speed bound was ended (the same words on every system).
std::string SlowTransferText(const TransferLimits& limits);

// A module file refused for its size: over the bound, or more than the free disk.
class TransferTooLarge : public TNUVException {
 public:
  using TNUVException::TNUVException;
};

// Throws TransferTooLarge when a file of `size` bytes (announced before the transfer; negative:
// unknown) is over the bound or does not fit in the free space of the file system of `fd`.
void CheckAnnouncedSize(int64_t size, int fd, const TransferLimits& limits);

// Watches the received byte count of one transfer: Slow() is true once the bytes received
// during the last `time` are fewer than limit * time. Fed with the running count at least
// about once per second.
class LowSpeedWatch {
 public:
  using Clock = std::chrono::steady_clock;
  LowSpeedWatch(int64_t limitBytesPerSecond, std::chrono::milliseconds time);
  bool Slow(Clock::time_point now, int64_t bytes);

 private:
  int64_t limit_;
  std::chrono::milliseconds time_;
  std::deque<std::pair<Clock::time_point, int64_t>> samples_;
};

}  // namespace nuv::net
