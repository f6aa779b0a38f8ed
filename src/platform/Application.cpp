#include "platform/Application.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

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
  _exit(exitCode);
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
    handler = g_dialogHandler;
  }
  if (handler) {
    handler(title, text);
    return;
  }
  std::cerr << title << ": " << text << std::endl;
  syslog(LOG_ERR, "%s: %s", title.c_str(), text.c_str());
}

}  // namespace nuv::platform
