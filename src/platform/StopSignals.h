#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace nuv::platform {

// Makes SIGTERM and SIGINT raise the process-wide stop request (RequestStop) instead of
// ending the process, and unblocks them in the calling thread. For the foreground runs,
// where no control thread reads the signals.
void HandleStopSignals();

// Makes folder the process's working folder; throws std::system_error on failure.
void ChangeWorkingFolder(const std::string& folder);

// While it exists, keeps telling systemd (sd_notify "EXTEND_TIMEOUT_USEC") that the service
// needs more time, so that a stop that waits for the running install is not cut short by the
// unit's stop time-out. Without systemd, it sends nothing. The first message goes out as
// soon as a stop has been requested, then one every `every`.
class TStopTimeoutExtender {
 public:
  explicit TStopTimeoutExtender(std::chrono::seconds every = std::chrono::seconds(10),
                                std::chrono::seconds extension = std::chrono::seconds(30));
  ~TStopTimeoutExtender();
  TStopTimeoutExtender(const TStopTimeoutExtender&) = delete;
  TStopTimeoutExtender& operator=(const TStopTimeoutExtender&) = delete;

 private:
  void Loop();
  std::chrono::seconds every_;
  std::chrono::seconds extension_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace nuv::platform
