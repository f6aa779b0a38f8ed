#include <windows.h>

#include <string>
#include <system_error>

#include "platform/StopRequest.h"
#include "platform/StopSignals.h"
#include "platform/WideText.h"

namespace nuv::platform {
namespace {

// Ctrl+C, Ctrl+Break and the console's close raise the stop request; the handler then
// returns TRUE so that the process is not ended under the running operation. A console that
// is closed or a user who logs off still ends the process once the handler returns.
BOOL WINAPI OnConsoleControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      RequestStop(static_cast<int>(type) + 1);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void HandleStopSignals() {
  if (!SetConsoleCtrlHandler(&OnConsoleControl, TRUE)) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetConsoleCtrlHandler");
  }
}

void ChangeWorkingFolder(const std::string& folder) {
  if (!SetCurrentDirectoryW(Widen(folder).c_str())) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetCurrentDirectory " + folder);
  }
}

// The service manager does not end a service that reports STOP_PENDING, which the service
// framework does while the running cycle ends: nothing to send from here.
TStopTimeoutExtender::TStopTimeoutExtender(std::chrono::seconds every, std::chrono::seconds extension)
    : every_(every), extension_(extension) {}

TStopTimeoutExtender::~TStopTimeoutExtender() = default;

void TStopTimeoutExtender::Loop() {}

}  // namespace nuv::platform
