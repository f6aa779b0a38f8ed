#pragma once
#include <memory>
#include <string>
#include <vector>

namespace nuv::test {

// A loopback server written in Python (a script of tests/support) in a child process. The
// script prints its listening port on its first output line. The child is ended with the
// object. On Windows (under Wine) the script runs as a Linux process: the paths it is given
// must be Unix paths (UnixPathOf).
class PythonServer {
 public:
  PythonServer(const std::string& script, const std::vector<std::string>& args);
  ~PythonServer();
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;

  int port() const { return port_; }

 private:
#ifdef _WIN32
  void Stop() noexcept;
  std::unique_ptr<class TempDir> files_;  // the port and process-id files
  std::string pid_;                      // the server's Linux process id
#else
  int pid_ = -1;
#endif
  int port_ = 0;
};

#ifdef _WIN32
// The Unix path of a file or folder, for a script run as a Linux process (Wine only).
std::string UnixPathOf(const std::string& windowsPath);
// Runs a Linux program (argv[0] an absolute Unix path) to its end; its exit code. Its output
// goes nowhere (Wine only).
int RunUnixCommand(const std::vector<std::string>& argv);
#endif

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
