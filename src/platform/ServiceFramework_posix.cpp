/*
 * Linux side of the service framework. Run blocks the control signals, opens a signalfd for them
 * and hands the calling thread to the shared event loop, which starts ControlThread. That thread
 * runs the start hook, sends READY to systemd, then polls the eventfd that Post writes and the
 * signalfd, turning each wakeup into requests that Handle runs in order. Handle runs the matching
 * hook and keeps paused_ on the control thread alone. An accepted stop or a shutdown calls Finish,
 * which stores the exit code, sets finished_ and stops io_, so that RunLoop returns and joins the
 * control thread.
 */
#include "platform/ServiceFramework.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <optional>
#include <system_error>

#include "platform/Eintr.h"
#include "platform/EventLog.h"
#include "platform/MainThread.h"
#include "platform/SdBus.h"
#include "platform/ServiceHook.h"
#include "platform/StopRequest.h"

namespace nuv::platform {
namespace {

// The four signals that carry service requests. BlockControlSignals and the signalfd in Run use
// this same set, so these signals are blocked in the threads and are read only through the
// descriptor.
sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  return set;
}

}  // namespace

// Passing 0 keeps NOTIFY_SOCKET in the environment, so later messages from this process still
// reach systemd; outside systemd the call does nothing.
void NotifyServiceManager(const std::string& state) { sd_notify(0, state.c_str()); }

bool SystemShuttingDown() {
  // Not booted with systemd: there is no manager to ask, so this is never a shutdown.
  if (sd_booted() <= 0) return false;
  const SdBus bus = OpenSystemBus();
  if (!bus) return false;
  // The control thread waits for the answer: a bus that does not answer within a second
  // counts as "not shutting down" (a stop, which ends the service just the same).
  sd_bus_set_method_call_timeout(bus.get(), 1000000);
  const std::optional<std::string> state = GetStringProperty(
      bus.get(), "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
      "SystemState");
  // A failed call or a missing property gives nullopt, which never equals "stopping", so every
  // failure counts as a plain stop.
  return state == "stopping";
}

void TServiceFramework::BlockControlSignals() {
  sigset_t set = ControlSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TServiceFramework::TServiceFramework(asio::io_context& io, TServiceHooks hooks, TServiceOptions options)
    : io_(io), hooks_(std::move(hooks)), options_(std::move(options)) {
  // An empty predicate means systemd is asked; tests supply their own.
  if (!options_.systemShuttingDown) options_.systemShuttingDown = &SystemShuttingDown;
  // Non-blocking eventfd: each Post adds one to its counter, and one read in ControlThread resets
  // it however many posts came, while requests_ keeps each request.
  wakeFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wakeFd_.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
}

// A control thread that is still joinable is sent a Stop so that its loop ends, and is joined
// before the members it uses are destroyed.
TServiceFramework::~TServiceFramework() {
  if (control_.joinable()) {
    Post(TServiceRequest::Stop);
    control_.join();
  }
}

// The request is queued under the mutex before the eventfd is written, so the control thread,
// woken by the write, finds it when it swaps the queue.
void TServiceFramework::Post(TServiceRequest request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = RetryOnEintr([&] { return write(wakeFd_.get(), &one, sizeof(one)); });
}

// With handleSignals false, signalFd_ stays invalid and ControlThread polls only the eventfd.
int TServiceFramework::Run() {
  if (options_.handleSignals) {
    BlockControlSignals();
    sigset_t set = ControlSignals();
    signalFd_.reset(signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signalFd_.valid()) throw std::system_error(errno, std::generic_category(), "signalfd");
  }
  return RunLoop();
}

// Runs on the control thread. finished_ keeps RunLoop from starting another handler, and
// io_.stop() wakes it if it is waiting for work.
void TServiceFramework::Finish(int exitCode) {
  exitCode_ = exitCode;
  finished_ = true;
  NotifyServiceManager("STOPPING=1");
  // The loop returns as soon as the handler it is running (a cycle) has returned.
  io_.stop();
}

// A refused or throwing start hook ends the service with exit code 1 before READY is sent, so
// systemd never sees it as started.
void TServiceFramework::ControlThread() {
  bool started = true;
  RunHook(hooks_.start, started);
  if (!started) {
    NotifyServiceManager("STATUS=Falha ao iniciar o serviço");
    Finish(1);
    return;
  }
  NotifyServiceManager("READY=1\nSTATUS=" + RunningStatus());

  for (;;) {
    // Rebuilt on each pass because poll writes revents; fds[1] falls outside count when signals
    // are not handled.
    pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {signalFd_.get(), POLLIN, 0}};
    const nfds_t count = signalFd_.valid() ? 2 : 1;
    // Waits with no timeout. An error other than EINTR ends the service with code 1, since no
    // request could be received any more.
    if (RetryOnEintr([&] { return poll(fds, count, -1); }) < 0) {
      ReportUnexpectedError(std::system_error(errno, std::generic_category(), "poll").what());
      Finish(1);
      return;
    }
    // Requests from both sources are gathered first: the posted ones in posting order, then the
    // signals in arrival order.
    std::deque<TServiceRequest> pending;
    if (fds[0].revents & POLLIN) {
      uint64_t value = 0;
      // One read clears the counter, and the whole queue is taken under the mutex; a Post that
      // lands after the swap raises the counter again and wakes the next poll.
      [[maybe_unused]] const ssize_t n = RetryOnEintr([&] { return read(wakeFd_.get(), &value, sizeof(value)); });
      std::lock_guard<std::mutex> lock(mutex_);
      pending.swap(requests_);
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
      signalfd_siginfo info{};
      // The signalfd is non-blocking, so this loop drains every pending signal and ends when read
      // fails with EAGAIN.
      while (RetryOnEintr([&] { return read(signalFd_.get(), &info, sizeof(info)); }) ==
             static_cast<ssize_t>(sizeof(info))) {
        switch (info.ssi_signo) {
          case SIGTERM:
          case SIGINT:
            // Seen at once by a running cycle: its transfer is abandoned and no further
            // module starts.
            RequestStop(static_cast<int>(info.ssi_signo));
            // Asked at each SIGTERM or SIGINT, since the same signal means a stop or a shutdown
            // depending on the state of the system.
            pending.push_back(options_.systemShuttingDown() ? TServiceRequest::Shutdown : TServiceRequest::Stop);
            break;
          case SIGUSR1: pending.push_back(TServiceRequest::Pause); break;
          case SIGUSR2: pending.push_back(TServiceRequest::Continue); break;
          default: break;
        }
      }
    }
    for (TServiceRequest request : pending) {
      // Requests after the one that ended the service are dropped; returning lets RunLoop join
      // this thread.
      if (Handle(request)) return;
    }
  }
}

// Runs only on the control thread, so paused_ needs no lock. Returns true only after Finish has
// been called.
bool TServiceFramework::Handle(TServiceRequest request) {
  switch (request) {
    case TServiceRequest::Stop: {
      bool stopped = true;
      RunHook(hooks_.stop, stopped);
      if (stopped) {
        Finish(0);
        return true;
      }
      // A refused stop clears the stop flag that RequestStop set, so cycles run again, and the
      // status tells systemd which state the service kept.
      ResetStopRequest();
      NotifyServiceManager(std::string("STATUS=Parada recusada; serviço ") + (paused_ ? "pausado" : "em execução"));
      return false;
    }
    case TServiceRequest::Pause: {
      // A pause while paused, or a continue while running, is ignored without running the hook.
      if (paused_) return false;
      bool paused = true;
      RunHook(hooks_.pause, paused);
      if (paused) {
        paused_ = true;
        NotifyServiceManager("STATUS=Serviço pausado");
      }
      return false;
    }
    case TServiceRequest::Continue: {
      if (!paused_) return false;
      bool continued = true;
      // An empty resume hook leaves continued true, because RunHook returns without touching the
      // flag.
      RunHook(hooks_.resume, continued);
      if (continued) {
        paused_ = false;
        NotifyServiceManager("STATUS=" + RunningStatus());
      }
      return false;
    }
    case TServiceRequest::Shutdown: {
      // The shutdown hook cannot refuse: its errors are reported and the service still finishes
      // with code 0.
      if (hooks_.shutdown) {
        try {
          hooks_.shutdown();
        } catch (const std::exception& e) {
          ReportUnexpectedError(e.what());
        } catch (...) {
          ReportUnexpectedError("erro desconhecido");
        }
      }
      Finish(0);
      return true;
    }
  }
  // Reached only for a value outside the enum.
  return false;
}

}  // namespace nuv::platform
