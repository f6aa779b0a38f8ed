/*
 * Turns SIGTERM and SIGINT into the process-wide stop request and, under systemd, keeps asking for
 * more stop time. A TStopTimeoutExtender starts its Loop thread only when NOTIFY_SOCKET is set and
 * not empty; Loop polls StopRequested() and holds the mutex except while it waits, and the
 * destructor sets done_, wakes it and joins it.
 */
#include "platform/StopSignals.h"

#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/StopRequest.h"

namespace nuv::platform {
namespace {

// Calls nothing but RequestStop, which only stores to atomics.
extern "C" void OnStopSignal(int sig) { RequestStop(sig); }

}  // namespace

void HandleStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = &OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Interrupted waits restart: the operations poll StopRequested() themselves.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT}) {
    if (::sigaction(sig, &sa, nullptr) != 0) throw std::system_error(errno, std::generic_category(), "sigaction");
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // Only the calling thread's mask changes; other threads keep theirs.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void ChangeWorkingFolder(const std::string& folder) {
  if (::chdir(folder.c_str()) != 0) throw std::system_error(errno, std::generic_category(), "chdir " + folder);
}

TStopTimeoutExtender::TStopTimeoutExtender(std::chrono::seconds every, std::chrono::seconds extension)
    : every_(every), extension_(extension) {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return;  // not run by systemd: nothing to extend
  thread_ = std::thread([this] { Loop(); });
}

TStopTimeoutExtender::~TStopTimeoutExtender() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // done_ is set under the mutex so the wake-up cannot fall between Loop's check and its wait.
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TStopTimeoutExtender::Loop() {
  const std::string message =
      "EXTEND_TIMEOUT_USEC=" +
      std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(extension_).count());
  // min() means nothing sent yet, so the first message goes out at the first poll that sees a
  // stop; an extension of 30 s gives "EXTEND_TIMEOUT_USEC=30000000".
  auto last = std::chrono::steady_clock::time_point::min();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_) {
    const auto now = std::chrono::steady_clock::now();
    if (StopRequested() && (last == std::chrono::steady_clock::time_point::min() || now - last >= every_)) {
      sd_notify(0, message.c_str());
      last = now;
    }
    // The stop request is a flag without a wake-up: look at it twice a second.
    wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return done_; });
  }
}

}  // namespace nuv::platform
