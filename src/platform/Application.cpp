/*
 * Holds process-wide state: a test hook for ending the process, an atomic terminate flag, and a
 * dialog handler behind a mutex. ShowErrorDialog uses the handler when one is set, otherwise the
 * system error report.
 */
#include "platform/Application.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "platform/EventLog.h"

namespace nuv::platform {
namespace {
std::atomic<bool> g_terminateRequested{false};
std::mutex g_dialogMutex;
DialogHandler g_dialogHandler;
std::function<void(int)> g_endProcessHook;
}  // namespace

void SetEndProcessHookForTests(std::function<void(int exitCode)> hook) {
  g_endProcessHook = std::move(hook);
}

void EndProcess(int exitCode) {
  if (g_endProcessHook) g_endProcessHook(exitCode);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // _Exit runs no atexit handlers or static destructors, hence the explicit flushes above.
  std::_Exit(exitCode);
}

void RequestApplicationTerminate() { g_terminateRequested = true; }
bool ApplicationTerminateRequested() { return g_terminateRequested; }
void ResetApplicationTerminateForTests() { g_terminateRequested = false; }

void SetDialogHandler(DialogHandler handler) {
  std::lock_guard<std::mutex> lock(g_dialogMutex);
  g_dialogHandler = std::move(handler);
}

void ShowErrorDialog(const std::string& title, const std::string& text) {
  DialogHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_dialogMutex);
    // The handler is copied under the lock and called outside it, so a handler that calls
    // SetDialogHandler cannot deadlock.
    handler = g_dialogHandler;
  }
  if (handler) {
    handler(title, text);
    return;
  }
  // An error entry in the system log under the program's name, echoed to stderr.
  ReportUnexpectedError(title + ": " + text);
}

}  // namespace nuv::platform
