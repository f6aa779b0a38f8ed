/*
 * TTimer keeps everything in a State shared with its pending waits, which hold it only weakly, so
 * a wait that completes after the TTimer is gone finds nothing and returns. SetEnabled bumps the
 * generation and posts an arming to the io_context. Each arming and each wait compares its
 * generation with the current one, so only the latest SetEnabled ever arms the timer. After a
 * tick, the wait re-arms with its own generation.
 */
#include "platform/Timer.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <exception>

#include "platform/Application.h"
#include "platform/EventLog.h"

namespace nuv::platform {

struct TTimer::State {
  explicit State(asio::io_context& ctx) : io(ctx), timer(ctx) {}
  asio::io_context& io;
  asio::steady_timer timer;  // touched only on the io_context's thread
  std::function<void()> onTimer;
  std::atomic<bool> enabled{false};
  std::atomic<bool> finished{false};
  // Incremented by every SetEnabled and by the destructor; any arming or wait carrying an older
  // value does nothing.
  std::atomic<uint64_t> generation{0};
  std::atomic<int64_t> intervalMs{1000};
};

namespace {

using StatePtr = std::shared_ptr<TTimer::State>;

void Arm(const StatePtr& s, uint64_t gen);

void Fire(const StatePtr& s) {
  try {
    if (s->onTimer) s->onTimer();
  } catch (const std::exception& e) {
    ReportUnexpectedError(e.what());
  } catch (...) {
    ReportUnexpectedError("erro desconhecido");
  }
  // Nothing ever clears this, so once set, Arm and every pending wait stop for good.
  if (ApplicationTerminateRequested()) s->finished = true;
}

void Arm(const StatePtr& s, uint64_t gen) {
  // Example: enable (generation 1) then disable (generation 2) from another thread; the first
  // posted arming returns here, and the second cancels and returns on the next check.
  if (gen != s->generation) return;
  s->timer.cancel();
  if (!s->enabled || s->finished) return;
  s->timer.expires_after(std::chrono::milliseconds(s->intervalMs.load()));
  std::weak_ptr<TTimer::State> weak = s;
  s->timer.async_wait([weak, gen](const std::error_code& ec) {
    StatePtr st = weak.lock();
    if (!st || ec) return;
    if (gen != st->generation || !st->enabled || st->finished) return;
    Fire(st);
    // The tick may have disabled and re-enabled the timer: that queued its own arming.
    Arm(st, gen);
  });
}

}  // namespace

TTimer::TTimer(asio::io_context& io) : state_(std::make_shared<State>(io)) {}

TTimer::~TTimer() {
  state_->enabled = false;
  ++state_->generation;
  state_->timer.cancel();
}

void TTimer::SetInterval(std::chrono::milliseconds interval) {
  // Zero or negative intervals become 1 ms.
  state_->intervalMs = interval.count() > 0 ? interval.count() : 1;
}

std::chrono::milliseconds TTimer::Interval() const { return std::chrono::milliseconds(state_->intervalMs.load()); }

void TTimer::SetOnTimer(std::function<void()> onTimer) { state_->onTimer = std::move(onTimer); }

void TTimer::SetEnabled(bool enabled) {
  state_->enabled = enabled;
  const uint64_t gen = ++state_->generation;
  std::weak_ptr<State> weak = state_;
  asio::post(state_->io, [weak, gen] {
    if (StatePtr s = weak.lock()) Arm(s, gen);
  });
}

bool TTimer::Enabled() const { return state_->enabled; }
bool TTimer::Finished() const { return state_->finished; }

}  // namespace nuv::platform
