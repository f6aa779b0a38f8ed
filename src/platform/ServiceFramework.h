#pragma once
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ScopedFd.h"

namespace nuv::platform {

// Requests of the service manager. On Linux: the start comes at launch, SIGTERM and SIGINT
// ask to stop (or, while the system itself goes down, to shut down), SIGUSR1 pauses and
// SIGUSR2 continues. On Windows: the service control manager's STOP, PAUSE, CONTINUE and
// SHUTDOWN controls.
enum class TServiceRequest { Stop, Pause, Continue, Shutdown };

// The hooks the control thread runs, one at a time. The flags arrive set to true; a hook
// that clears one refuses the request (start: the process then ends with a failure).
struct TServiceHooks {
  std::function<void(bool& started)> start;
  std::function<void(bool& stopped)> stop;
  std::function<void(bool& paused)> pause;
  std::function<void(bool& continued)> resume;  // may be empty: continuing always succeeds
  std::function<void()> shutdown;
  // The status text of the running service (systemctl status); empty: "Serviço em execução".
  std::function<std::string()> status;
};

struct TServiceOptions {
  // Receive the requests as signals (the service; on Windows: from the service control
  // manager, through its dispatcher); tests post them instead.
  bool handleSignals = true;
  // Whether the system is going down; empty: ask systemd (SystemShuttingDown).
  std::function<bool()> systemShuttingDown;
};

// The service framework. On Linux: the calling thread (the main thread) runs the event loop
// (io_context), a control thread receives the requests and runs the hooks, and the state is
// reported to systemd through sd_notify (READY, STOPPING, STATUS). On Windows the service
// control manager's dispatcher owns the calling thread: the event loop runs on the service's
// own thread (ServiceMain), the control thread runs the hooks as on Linux, and the state is
// reported with SetServiceStatus.
class TServiceFramework {
 public:
  TServiceFramework(asio::io_context& io, TServiceHooks hooks, TServiceOptions options = {});
  ~TServiceFramework();
  TServiceFramework(const TServiceFramework&) = delete;
  TServiceFramework& operator=(const TServiceFramework&) = delete;

  // Runs the service until it has stopped and the running event handler has returned.
  // Returns the process exit code: 0 after a stop or shutdown, 1 when the start failed.
  int Run();

  // Queues a request for the control thread; any thread.
  void Post(TServiceRequest request);

  // Blocks the control signals in the calling thread; threads created later inherit the
  // mask. The executable calls it first thing, before any thread exists.
  static void BlockControlSignals();

 private:
  void ControlThread();
  bool Handle(TServiceRequest request);  // true when the service has ended
  void Finish(int exitCode);
  std::string RunningStatus() const;

  asio::io_context& io_;
  TServiceHooks hooks_;
  TServiceOptions options_;
  std::mutex mutex_;
  std::deque<TServiceRequest> requests_;
  // POSIX: the control thread waits on these for requests and for the control signals.
  ScopedFd wakeFd_;
  ScopedFd signalFd_;
  // Windows: the control thread waits here for requests; the status handle of the service.
  std::condition_variable wake_;
  void* statusHandle_ = nullptr;
  int RunLoop();
  void ReportState(unsigned long state);
  friend struct TServiceEntry;
  bool paused_ = false;
  std::atomic<int> exitCode_{0};
  std::atomic<bool> finished_{false};
  std::thread control_;
};

// True while systemd takes the system down (its SystemState is "stopping").
bool SystemShuttingDown();

// One sd_notify message ("READY=1", "STATUS=..."); nothing when not started by systemd.
void NotifyServiceManager(const std::string& state);

}  // namespace nuv::platform
