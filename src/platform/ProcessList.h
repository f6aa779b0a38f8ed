#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/Spawn.h"

namespace nuv::platform {

struct ProcessInfo {
  ProcessId pid = 0;
  std::string exePath;  // full path of the executable; empty when it cannot be read
  // File name of the executable: from the process snapshot on Windows (known also when the
  // process cannot be opened), the file-name part of exePath elsewhere.
  std::string exeName;
};

// The running processes in ascending process-id order (the snapshot order here).
std::vector<ProcessInfo> ListProcesses();

// Executable-name comparison: ignores the case of A to Z and one trailing ".exe" on
// either side, so "NUVDOWService.exe" names the program NUVDOWService.
bool SameExecutableName(std::string_view a, std::string_view b);

// This process's id.
ProcessId CurrentProcessId();

// Whether a process with this id exists and has not ended.
bool ProcessRunning(ProcessId pid);

// Ends a process at once (SIGKILL; TerminateProcess with exit code 0 on Windows). True when
// the end was delivered; a child of ours must still be waited for.
bool EndProcess(ProcessId pid);

}  // namespace nuv::platform
