/*
 * Keeps the stop request in two lock-free atomics so that a signal handler can raise it.
 */
#include "platform/StopRequest.h"

#include <atomic>

namespace nuv::platform {
namespace {

std::atomic<int> gStopSignal{0};
std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

}  // namespace

void RequestStop(int signal) noexcept {
  gStopSignal.store(signal, std::memory_order_relaxed);
  // The flag is stored last with release order, so a reader that sees it through an acquire load
  // also sees the signal number.
  gStopRequested.store(true, std::memory_order_release);
}

bool StopRequested() noexcept { return gStopRequested.load(std::memory_order_acquire); }

int StopSignal() noexcept { return gStopRequested.load(std::memory_order_acquire) ? gStopSignal.load() : 0; }

void ResetStopRequest() noexcept {
  gStopRequested.store(false, std::memory_order_release);
  gStopSignal.store(0, std::memory_order_relaxed);
}

}  // namespace nuv::platform
