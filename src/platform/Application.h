#pragma once
#include <functional>
#include <string>

namespace nuv::platform {

// Ends the whole process at once with the exit code (after flushing the log streams).
[[noreturn]] void EndProcess(int exitCode);
// Tests only: a hook that EndProcess calls instead of ending the process. The hook must not
// return normally (throw from it); if it does, the process ends as usual.
void SetEndProcessHookForTests(std::function<void(int exitCode)> hook);

// The hosting application's request to terminate: the host stops running cycles once the
// running one has returned.
void RequestApplicationTerminate();
bool ApplicationTerminateRequested();
void ResetApplicationTerminateForTests();

// A modal error box. Nobody can answer one in a service, so the host installs a handler
// that writes the text to its logs; the default writes it to stderr and syslog.
using DialogHandler = std::function<void(const std::string& title, const std::string& text)>;
void SetDialogHandler(DialogHandler handler);
void ShowErrorDialog(const std::string& title, const std::string& text);

}  // namespace nuv::platform
