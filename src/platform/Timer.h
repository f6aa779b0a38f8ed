#pragma once
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace nuv::platform {

// A periodic timer whose ticks arrive one at a time on the thread that runs the io_context.
// Enabling (re)starts a full interval; disabling drops the pending tick. SetEnabled may be
// called from any thread. An error escaping a tick goes to the handler of unexpected errors.
// After a tick that left the application's terminate request set, the timer never ticks again.
class TTimer {
 public:
  explicit TTimer(asio::io_context& io);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  void SetInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds Interval() const;
  // Set before the timer is first enabled.
  void SetOnTimer(std::function<void()> onTimer);
  void SetEnabled(bool enabled);
  bool Enabled() const;
  // True once a tick saw the terminate request: no further tick will come.
  bool Finished() const;

  struct State;  // shared with the pending waits

 private:
  std::shared_ptr<State> state_;
};

}  // namespace nuv::platform
