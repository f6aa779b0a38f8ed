#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace nuv::test {

// A loopback server written in Python (a script of tests/support) in a child process. The
// script prints its listening port on its first output line. The child is ended with the
// object.
class PythonServer {
 public:
  PythonServer(const std::string& script, const std::vector<std::string>& args);
  ~PythonServer();
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// A temporary log file that the server appends lines to; deleted with the object.
class ServerLog {
 public:
  ServerLog();
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  const std::string& path() const { return path_; }
  std::vector<std::string> Lines() const;

 private:
  std::string path_;
};

}  // namespace nuv::test
