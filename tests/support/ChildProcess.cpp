/*
 * Runs a program as a child process for tests and reports how it ended. The constructor builds the
 * environment and argument arrays, forks, and in the child sends standard input to /dev/null and
 * standard output and error to files of its own temporary folder before exec. Running reaps the
 * child without blocking and keeps its status, which Wait, the destructor and Signal rely on.
 * RunToEnd combines these for a run that only needs its end result.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

// The current environment, the base of every child's environment.
extern char** environ;

namespace nuv::test {
namespace {

// Keeps each current variable not named in env, except NOTIFY_SOCKET and JOURNAL_STREAM, then
// appends env's non-empty values; with env {"A":"", "B":"x"}, A is dropped and B=x is set.
std::vector<std::string> Ambiente(const std::map<std::string, std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0 && name != "NOTIFY_SOCKET" && name != "JOURNAL_STREAM") out.push_back(entry);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) out.push_back(name + "=" + value);
  }
  return out;
}

// The pointers point into texts, which must stay alive and unchanged until execve; the trailing
// null ends the array as execve requires.
std::vector<char*> Ponteiros(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::map<std::string, std::string>& env) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = Ambiente(env);
  std::vector<char*> argvp = Ponteiros(argv);
  std::vector<char*> envpp = Ponteiros(envp);
  const std::string out = io_.file("stdout");
  const std::string err = io_.file("stderr");

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Only async-signal-safe calls from here on.
    sigset_t none;
    sigemptyset(&none);
    // Unblocks every signal, since a mask blocked in the test, as BlockControlSignals does, would
    // otherwise carry over into the program.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 marks a failed setup of the standard streams or folder, 127 a failed exec.
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // argvp[0] is the program path, so execve does not search PATH.
    execve(argvp[0], argvp.data(), envpp.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

void ChildProcess::Signal(int sig) {
  if (Running()) kill(pid_, sig);
}

bool ChildProcess::Running() {
  // A status already stored means the child was reaped once; a second waitpid on it would fail.
  if (pid_ <= 0 || status_ != -1) return false;
  int st = 0;
  const pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == pid_) {
    status_ = st;
    return false;
  }
  // A waitpid error counts as not running, as does a reaped child.
  return r == 0;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  // Running stores status_ as soon as the child ends, so the code below reads the real status.
  if (!WaitUntil([this] { return !Running(); }, limit)) {
    ADD_FAILURE() << "the process " << pid_ << " did not end in time; killed";
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (WIFEXITED(status_)) return WEXITSTATUS(status_);
  // 128 + signal number, so a SIGTERM end gives 143.
  if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
  return -1;
}

std::string ChildProcess::Stdout() const { return ReadFile(io_.file("stdout")); }
std::string ChildProcess::Stderr() const { return ReadFile(io_.file("stderr")); }

RunResult RunToEnd(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::map<std::string, std::string>& env) {
  ChildProcess p(program, args, cwd, env);
  const int code = p.Wait();
  return {code, p.Stdout(), p.Stderr()};
}

}  // namespace nuv::test
