#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace nuv::platform {

struct SpawnOptions {
  bool hidden = false;      // standard output and error go to /dev/null
  bool newSession = true;   // a session of its own, like a new console
  std::string workingDir;   // empty: the caller's
};

// Starts program with args (argv[1..]); a program name without '/' is looked up in the
// current directory first, then in PATH. The child starts with default signal handling and
// an empty signal mask whatever the caller has blocked. Returns the pid, or -1 with errno
// set when the program could not be started.
pid_t SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                   const SpawnOptions& options);

// Waits for the child to end (retrying on EINTR); returns its wait status, -1 on error.
int WaitProcess(pid_t pid);

}  // namespace nuv::platform
