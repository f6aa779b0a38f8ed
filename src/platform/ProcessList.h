#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace nuv::platform {

struct ProcessInfo {
  pid_t pid = 0;
  std::string exePath;  // full path of the executable; empty when it cannot be read
};

// The running processes in ascending process-id order (the snapshot order here).
std::vector<ProcessInfo> ListProcesses();

// Executable-name comparison: ignores the case of A to Z and one trailing ".exe" on
// either side, so "NUVDOWService.exe" names the program NUVDOWService.
bool SameExecutableName(std::string_view a, std::string_view b);

}  // namespace nuv::platform
