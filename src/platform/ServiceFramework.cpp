// What the service framework does alike on every system: the event loop that runs the
// service's work, and the status text while it runs.
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include "platform/EventLog.h"
#include "platform/MainThread.h"
#include "platform/ServiceFramework.h"

namespace nuv::platform {

// The event loop on the calling thread (the main thread on Linux, the service's thread on
// Windows); the hooks run on the control thread.
int TServiceFramework::RunLoop() {
  MarkMainThread();
  SetMainThreadQueue([this](std::function<void()> action) { asio::post(io_, std::move(action)); });
  auto work = asio::make_work_guard(io_);
  control_ = std::thread([this] { ControlThread(); });
  for (;;) {
    try {
      // One handler at a time, so that nothing runs after the one that was running when
      // the service stopped.
      while (!finished_ && io_.run_one() > 0) {
      }
      break;
    } catch (const std::exception& e) {
      ReportUnexpectedError(e.what());
    } catch (...) {
      ReportUnexpectedError("erro desconhecido");
    }
  }
  control_.join();
  SetMainThreadQueue(nullptr);
  return exitCode_;
}

std::string TServiceFramework::RunningStatus() const {
  std::string text;
  if (hooks_.status) {
    try {
      text = hooks_.status();
    } catch (const std::exception&) {
      text.clear();
    }
  }
  return text.empty() ? "Serviço em execução" : text;
}

}  // namespace nuv::platform
