#include "net/TransferLimits.h"

#include <cerrno>
#include <cstdlib>

#include "platform/SafeFile.h"

namespace nuv::net {
namespace {

// A positive decimal number within [1, max]; the fallback otherwise.
int64_t FromEnv(const char* name, int64_t fallback, int64_t max) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > max) return fallback;
  return value;
}

}  // namespace

TransferLimits TransferLimits::FromEnvironment() {
  TransferLimits limits;
  limits.lowSpeedLimit = FromEnv("NUV_LOW_SPEED_LIMIT", kDefaultLowSpeedLimit, int64_t{1} << 40);
  limits.lowSpeedTime = static_cast<long>(FromEnv("NUV_LOW_SPEED_TIME", kDefaultLowSpeedTime, kMaxLowSpeedTime));
  limits.maxFileSize = FromEnv("NUV_MAX_MODULE_SIZE", kDefaultMaxFileSize, int64_t{1} << 62);
  return limits;
}

std::string SlowTransferText(const TransferLimits& limits) {
  return "transferência abaixo de " + std::to_string(limits.lowSpeedLimit) + " bytes/s por " +
         std::to_string(limits.lowSpeedTime) + " s";
}

void CheckAnnouncedSize(int64_t size, int fd, const TransferLimits& limits) {
  if (size < 0) return;
  if (size > limits.maxFileSize)
    throw TransferTooLarge("Arquivo de " + std::to_string(size) + " bytes maior que o limite de " +
                           std::to_string(limits.maxFileSize) + " bytes");
  const int64_t free = platform::FreeBytesOf(fd);
  if (free >= 0 && size > free - TransferLimits::kDiskReserve)
    throw TransferTooLarge("Espaço em disco insuficiente para o arquivo de " + std::to_string(size) + " bytes (" +
                           std::to_string(free) + " bytes livres)");
}

LowSpeedWatch::LowSpeedWatch(int64_t limitBytesPerSecond, std::chrono::milliseconds time)
    : limit_(limitBytesPerSecond), time_(time) {}

bool LowSpeedWatch::Slow(Clock::time_point now, int64_t bytes) {
  // The count is recorded where it changes; changes closer than a tenth of a second are merged
  // into the earlier sample (which can only make a window look slower, by that tenth).
  constexpr auto kMerge = std::chrono::milliseconds(100);
  if (samples_.empty()) {
    samples_.emplace_back(now, bytes);
  } else if (bytes != samples_.back().second) {
    if (samples_.size() > 1 && now - samples_.back().first < kMerge)
      samples_.back().second = bytes;
    else
      samples_.emplace_back(now, bytes);
  }
  const Clock::time_point start = now - time_;
  // Keep one sample at or before the start of the window: the count there.
  while (samples_.size() > 1 && samples_[1].first <= start) samples_.pop_front();
  const auto& [first, firstBytes] = samples_.front();
  if (first > start) return false;  // the transfer is younger than the window
  const int64_t needed = limit_ * time_.count() / 1000;
  return bytes - firstBytes < needed;
}

}  // namespace nuv::net
