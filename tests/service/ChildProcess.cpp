/*
 * Starts a program with posix_spawn and captures its output for tests. The child gets this
 * process's environment with the given variables replacing inherited ones, stdin from /dev/null,
 * and stdout and stderr written to two files named per child in the working folder. Wait reaps the
 * child and sets ended_, so the destructor kills only a child never reaped, and it always unlinks
 * both files. Run chains the constructor, Wait with its default limit and both reads.
 */
#include "service/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/TempDir.h"

extern char** environ;

namespace nuv::test {
namespace {
std::atomic<int> g_counter{0};
}

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::string& workDir) {
  // The name is ".child<pid>-<counter>", so no two children of one test process, nor of two
  // processes, share files. For example, workDir "/tmp/a" gives "/tmp/a/.child4242-0.out". A slash
  // is added only when workDir is non-empty and has none at its end.
  const std::string base = workDir + (workDir.empty() || workDir.back() == '/' ? "" : "/") + ".child" +
                           std::to_string(getpid()) + "-" + std::to_string(g_counter++);
  outFile_ = base + ".out";
  errFile_ = base + ".err";

  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // A name given in env is skipped here and added once below, so it overrides the inherited
    // value. The notification socket and journal stream are never passed on, so the child cannot
    // speak for this process.
    if (env.count(name) == 0 && name != "NOTIFY_SOCKET" && name != "JOURNAL_STREAM") envText.push_back(entry);
  }
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  // envp and argv point into envText and argText, which must outlive the posix_spawn call.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argText{exe};
  argText.insert(argText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in order, so the opens above happen before the chdir and resolve from this
  // process's folder. Their paths already include workDir.
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // The child starts with no signal blocked, whatever this process blocks.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  const int r = posix_spawn(&pid_, exe.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) throw std::runtime_error("posix_spawn " + exe + " failed");
}

ChildProcess::~ChildProcess() {
  // A reaped pid is not killed again, since it may belong to another process by then.
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(outFile_.c_str());
  unlink(errFile_.c_str());
}

void ChildProcess::Signal(int sig) const { kill(pid_, sig); }

// Polls waitpid with WNOHANG every 10 ms. A result other than pid_ keeps polling; this covers 0,
// which means still running. Past the deadline, the child is killed, reaped, and -1 returned. A
// signal n gives 128+n, so SIGTERM (15) gives 143.
int ChildProcess::Wait(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      ended_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ended_ = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

std::string ChildProcess::Stdout() const { return ReadFile(outFile_); }
std::string ChildProcess::Stderr() const { return ReadFile(errFile_); }

RunResult Run(const std::string& exe, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& workDir) {
  ChildProcess p(exe, args, env, workDir);
  const int code = p.Wait();
  return {code, p.Stdout(), p.Stderr()};
}

}  // namespace nuv::test
