#pragma once
#include <exception>
#include <utility>

#include "platform/EventLog.h"

namespace nuv::platform {

// Runs one lifecycle hook: an error it raises is reported and answers "no" (the flag goes
// false), so that one failing hook never takes the control thread down.
template <typename Hook, typename... Args>
void RunHook(const Hook& hook, bool& flag, Args&&... args) {
  if (!hook) return;
  try {
    hook(flag, std::forward<Args>(args)...);
  } catch (const std::exception& e) {
    ReportUnexpectedError(e.what());
    flag = false;
  } catch (...) {
    ReportUnexpectedError("erro desconhecido");
    flag = false;
  }
}

}  // namespace nuv::platform
