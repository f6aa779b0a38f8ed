#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace nuv::test {

// A program started with extra environment variables, its output captured to files.
class ChildProcess {
 public:
  ChildProcess(const std::string& exe, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& workDir);
  ~ChildProcess();  // kills a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int sig) const;
  // Exit code; -1 when it did not end in time (it is then killed), 128+n after signal n.
  int Wait(std::chrono::seconds limit = std::chrono::seconds(60));
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string outFile_;
  std::string errFile_;
};

// Runs a program to its end: {exit code, stdout, stderr}.
struct RunResult {
  int code;
  std::string out;
  std::string err;
};
RunResult Run(const std::string& exe, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env, const std::string& workDir);

}  // namespace nuv::test
