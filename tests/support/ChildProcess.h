#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace nuv::test {

// A program run as its own process: working folder and environment of its own (this
// process's, without systemd's NOTIFY_SOCKET and JOURNAL_STREAM), no signal blocked,
// standard input from /dev/null, standard output and error captured in files of a folder of
// its own. The process is killed and reaped at destruction if it is still running.
class ChildProcess {
 public:
  // env: variables set (or, with an empty value, removed) on top of this process's own.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
               const std::map<std::string, std::string>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig);
  // Waits for the end; when limit passes first, kills the process and fails the test.
  // Returns the exit code, or 128 + signal number after a signal.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  bool Running();

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  TempDir io_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a program to its end (at most 60 s): exit code, standard output and error.
struct RunResult {
  int code;
  std::string out;
  std::string err;
};
RunResult RunToEnd(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const std::map<std::string, std::string>& env);

// Polls cond every 50 ms until it holds or limit passes; returns its last value.
template <typename Cond>
bool WaitUntil(Cond cond, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (cond()) return true;
    if (std::chrono::steady_clock::now() >= end) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace nuv::test
