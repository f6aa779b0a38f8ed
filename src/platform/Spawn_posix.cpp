/*
 * Starts child processes with posix_spawn or posix_spawnp and collects their end with waitpid.
 * SpawnProcess resolves the program name, builds argv, resets the child's signal mask and
 * dispositions, points standard input (and, when hidden, output and error) at /dev/null, applies
 * the working folder and passes an environment without NOTIFY_SOCKET. The pid it returns must
 * later go to WaitProcess once.
 */
#include "platform/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Eintr.h"

extern char** environ;

namespace nuv::platform {
namespace {

// The environment of this process for a child, without NOTIFY_SOCKET: a program that the
// service starts must not speak to systemd in the service's name.
std::vector<char*> ChildEnvironment() {
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // 14 is the length of the prefix; the kept entries point into environ and are not copied.
    if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) env.push_back(*e);
  }
  // posix_spawn takes the environment as a null-terminated array.
  env.push_back(nullptr);
  return env;
}

// RAII holders for the posix_spawn attribute objects.
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

std::string ResolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  struct stat st {};
  // A regular file of that name in the current folder wins over PATH: "tool" becomes "./tool",
  // which contains a '/' and so goes to posix_spawn instead of posix_spawnp.
  if (stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return "./" + program;
  return program;  // posix_spawnp searches PATH
}

}  // namespace

ProcessId SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                       const SpawnOptions& options, int* error) {
  if (program.empty()) {
    errno = ENOENT;
    if (error != nullptr) *error = ENOENT;
    return kNoProcess;
  }
  std::string path = ResolveProgram(program);

  std::vector<std::string> argvStore;
  argvStore.reserve(args.size() + 1);
  // argv[0] is the name as given, not the resolved path.
  argvStore.push_back(program);
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argvStore's strings, so argvStore must outlive the spawn call.
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnAttr attr;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.newSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr.attr, flags);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr.attr, &empty);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  // Every catchable signal goes back to its default action in the child; SIGKILL and SIGSTOP
  // cannot be changed and are left out of the set.
  posix_spawnattr_setsigdefault(&attr.attr, &all);

  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (options.hidden) {
    posix_spawn_file_actions_addopen(&fa.fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Standard error becomes a copy of the /dev/null output descriptor.
    posix_spawn_file_actions_adddup2(&fa.fa, STDOUT_FILENO, STDERR_FILENO);
  }
  if (!options.workingDir.empty()) {
    posix_spawn_file_actions_addchdir_np(&fa.fa, options.workingDir.c_str());
  }

  std::vector<char*> env = ChildEnvironment();
  pid_t pid = -1;
  int rc = path.find('/') != std::string::npos
               ? posix_spawn(&pid, path.c_str(), &fa.fa, &attr.attr, argv.data(), env.data())
               : posix_spawnp(&pid, path.c_str(), &fa.fa, &attr.attr, argv.data(), env.data());
  if (rc != 0) {
    // posix_spawn returns the error number instead of setting errno.
    errno = rc;
    if (error != nullptr) *error = rc;
    return kNoProcess;
  }
  return pid;
}

int WaitProcess(ProcessId pid) {
  int status = 0;
  if (RetryOnEintr([&] { return ::waitpid(static_cast<pid_t>(pid), &status, 0); }) < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child killed by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace nuv::platform
