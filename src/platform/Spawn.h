#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nuv::platform {

// A process id of this machine (pid on POSIX systems, process id on Windows).
using ProcessId = std::int64_t;
inline constexpr ProcessId kNoProcess = -1;

struct SpawnOptions {
  bool hidden = false;      // no window, and standard output and error go nowhere
  bool newSession = true;   // a session (process group) of its own, like a new console
  std::string workingDir;   // empty: the caller's
};

// Starts program with args (argv[1..]); a program name without a folder is looked up in the
// current directory first, then in PATH. On POSIX systems the child starts with default
// signal handling and an empty signal mask whatever the caller has blocked; on Windows the
// command line is built with the Windows quoting rules (JoinWindowsCommandLine). Returns the
// process id, or kNoProcess when the program could not be started; then *error (when given)
// holds the system's error code (errno, or GetLastError on Windows) and, on POSIX systems,
// errno is set too.
// A started child must be waited for (WaitProcess), once; until then it keeps what the
// system needs to report its exit code.
ProcessId SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                       const SpawnOptions& options, int* error = nullptr);

// Waits for a child started by SpawnProcess to end. Returns its exit code (a child ended by
// a signal gives 128 + the signal number), or -1 on error.
int WaitProcess(ProcessId pid);

}  // namespace nuv::platform
