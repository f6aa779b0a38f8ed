/*
 * Windows side of the service framework. Run hands the calling thread to the service control
 * manager's dispatcher, which calls ServiceMain on a thread of its own; ServiceMain registers
 * Handler, reports START_PENDING and runs the shared event loop until the service ends, then
 * reports STOPPED. Handler turns the manager's controls into requests through Post. The control
 * thread waits on the condition variable, swaps out the queue and runs each request through
 * Handle, which reports every state change with SetServiceStatus. With handleSignals false there
 * is no dispatcher: Run goes straight to the event loop, and requests come only through Post.
 */
#include <windows.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <csignal>
#include <system_error>

#include "platform/EventLog.h"
#include "platform/MainThread.h"
#include "platform/ServiceFramework.h"
#include "platform/ServiceHook.h"
#include "platform/StopRequest.h"

namespace nuv::platform {

// The bridge from the service control manager's callbacks (which carry no object) to the
// framework being run; one service per process.
struct TServiceEntry {
  // Set by Run just before the dispatcher starts and cleared after it returns; ServiceMain reads
  // it because the dispatcher passes it no context.
  static TServiceFramework* framework;
  static void WINAPI ServiceMain(DWORD, LPWSTR*);
  static DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID context);
};
TServiceFramework* TServiceEntry::framework = nullptr;

// There is no systemd on Windows: the state goes to the service control manager instead.
void NotifyServiceManager(const std::string&) {}

// Windows announces its own shutdown as the SHUTDOWN control.
bool SystemShuttingDown() { return false; }

// No control signals exist here; the controls arrive through Handler.
void TServiceFramework::BlockControlSignals() {}

TServiceFramework::TServiceFramework(asio::io_context& io, TServiceHooks hooks, TServiceOptions options)
    : io_(io), hooks_(std::move(hooks)), options_(std::move(options)) {}

// A control thread that is still joinable is sent a Stop so that its wait ends, and is joined
// before the members it uses are destroyed.
TServiceFramework::~TServiceFramework() {
  if (control_.joinable()) {
    Post(TServiceRequest::Stop);
    control_.join();
  }
}

// The request is pushed under the mutex before the notification, so the wait's predicate sees it
// even when notify_one comes before the control thread waits.
void TServiceFramework::Post(TServiceRequest request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  wake_.notify_one();
}

// Nothing is reported without a status handle, as when Run goes straight to the loop. Stop, pause
// and shutdown are accepted only while running or paused, so the manager sends none during a
// pending state. A nonzero exit code, such as 1 after a failed start, reaches the manager as a
// service-specific error; the pending states carry a 30000 ms wait hint.
void TServiceFramework::ReportState(unsigned long state) {
  if (statusHandle_ == nullptr) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  if (state == SERVICE_RUNNING || state == SERVICE_PAUSED) {
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN;
  }
  if (state == SERVICE_STOPPED && exitCode_ != 0) {
    status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exitCode_);
  }
  if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_PAUSE_PENDING ||
      state == SERVICE_CONTINUE_PENDING) {
    status.dwWaitHint = 30000;
  }
  ::SetServiceStatus(static_cast<SERVICE_STATUS_HANDLE>(statusHandle_), &status);
}

// Runs on the thread the dispatcher creates for the service.
void WINAPI TServiceEntry::ServiceMain(DWORD, LPWSTR*) {
  TServiceFramework* self = framework;
  // Own process: the name is not looked at.
  self->statusHandle_ = ::RegisterServiceCtrlHandlerExW(L"", &TServiceEntry::Handler, self);
  // Without a status handle nothing can be reported, so the function returns with exit code 1 and
  // the event loop never runs.
  if (self->statusHandle_ == nullptr) {
    ReportUnexpectedError(std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                            "RegisterServiceCtrlHandlerExW")
                              .what());
    self->exitCode_ = 1;
    return;
  }
  self->ReportState(SERVICE_START_PENDING);
  self->RunLoop();
  // RunLoop has joined the control thread by now, so STOPPED goes out after every hook has
  // returned.
  self->ReportState(SERVICE_STOPPED);
}

// Runs on the dispatcher's thread with the framework as the context given at registration; it only
// posts requests, and Handle reports the resulting states.
DWORD WINAPI TServiceEntry::Handler(DWORD control, DWORD, LPVOID, LPVOID context) {
  auto* self = static_cast<TServiceFramework*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Seen at once by a running cycle: its transfer is abandoned and no further module starts.
      RequestStop(SIGTERM);
      // STOP_PENDING is reported at once, before the stop hook has answered; a refused stop
      // reports RUNNING or PAUSED again.
      self->ReportState(SERVICE_STOP_PENDING);
      self->Post(control == SERVICE_CONTROL_STOP ? TServiceRequest::Stop : TServiceRequest::Shutdown);
      return NO_ERROR;
    case SERVICE_CONTROL_PAUSE:
      self->Post(TServiceRequest::Pause);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      self->Post(TServiceRequest::Continue);
      return NO_ERROR;
    // The manager is answered without a new report.
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

int TServiceFramework::Run() {
  if (!options_.handleSignals) return RunLoop();
  TServiceEntry::framework = this;
  // SERVICE_TABLE_ENTRYW takes a non-const name, hence the writable buffer; the null entry ends
  // the table.
  wchar_t name[] = L"";
  const SERVICE_TABLE_ENTRYW table[] = {{name, &TServiceEntry::ServiceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped.
  if (!::StartServiceCtrlDispatcherW(table)) {
    const DWORD error = ::GetLastError();
    // Cleared on failure as on success, so the pointer never refers to this framework after Run
    // has left.
    TServiceEntry::framework = nullptr;
    throw std::system_error(static_cast<int>(error), std::system_category(),
                            "Não foi possível conectar ao gerenciador de serviços");
  }
  TServiceEntry::framework = nullptr;
  // Set by Finish, or to 1 by ServiceMain when the handler could not be registered.
  return exitCode_;
}

// Runs on the control thread; STOP_PENDING tells the manager that the loop is ending, before
// ServiceMain reports STOPPED.
void TServiceFramework::Finish(int exitCode) {
  exitCode_ = exitCode;
  finished_ = true;
  ReportState(SERVICE_STOP_PENDING);
  // The loop returns as soon as the handler it is running (a cycle) has returned.
  io_.stop();
}

// A failed start never reports RUNNING: Finish reports STOP_PENDING and ServiceMain then reports
// STOPPED with service-specific exit code 1.
void TServiceFramework::ControlThread() {
  bool started = true;
  RunHook(hooks_.start, started);
  if (!started) {
    Finish(1);
    return;
  }
  ReportState(SERVICE_RUNNING);
  for (;;) {
    std::deque<TServiceRequest> pending;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate covers spurious wakeups and requests posted before the wait began; the whole
      // queue is taken at once and handled without the lock, so Post never waits on a hook.
      wake_.wait(lock, [this] { return !requests_.empty(); });
      pending.swap(requests_);
    }
    for (TServiceRequest request : pending) {
      // Requests after the one that ended the service are dropped; returning lets RunLoop join
      // this thread.
      if (Handle(request)) return;
    }
  }
}

bool TServiceFramework::Handle(TServiceRequest request) {
  switch (request) {
    case TServiceRequest::Stop: {
      bool stopped = true;
      RunHook(hooks_.stop, stopped);
      if (stopped) {
        Finish(0);
        return true;
      }
      // A refused stop clears the flag that Handler's RequestStop set and reports the state that
      // STOP_PENDING had replaced.
      ResetStopRequest();
      ReportState(paused_ ? SERVICE_PAUSED : SERVICE_RUNNING);
      return false;
    }
    case TServiceRequest::Pause: {
      if (paused_) return false;
      ReportState(SERVICE_PAUSE_PENDING);
      bool paused = true;
      RunHook(hooks_.pause, paused);
      if (paused) paused_ = true;
      // Whether the hook agrees or not, RUNNING or PAUSED replaces the pending state.
      ReportState(paused_ ? SERVICE_PAUSED : SERVICE_RUNNING);
      return false;
    }
    case TServiceRequest::Continue: {
      if (!paused_) return false;
      ReportState(SERVICE_CONTINUE_PENDING);
      bool continued = true;
      RunHook(hooks_.resume, continued);
      if (continued) paused_ = false;
      ReportState(paused_ ? SERVICE_PAUSED : SERVICE_RUNNING);
      return false;
    }
    case TServiceRequest::Shutdown: {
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
