/*
 * Launches a Python script from tests/support as a child process of the system interpreter. It
 * learns the script's listening port from the first line the script prints on stdout. The
 * destructor terminates and reaps the child. ServerLog gives such a script a temporary file to
 * write to and reads that file back line by line.
 */
#include "support/PythonServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace nuv::test {
namespace {

// The distribution's interpreter: it carries pyftpdlib whatever python3 the PATH prefers.
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

PythonServer::PythonServer(const std::string& script, const std::vector<std::string>& args) {
  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto stdout. The read
  // below therefore sees end of file if the child exits without printing.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("PythonServer: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> all = {kPython, std::string(NUV_SOURCE_DIR) + "/tests/support/" + script};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    pid_ = -1;
    throw std::runtime_error("PythonServer: cannot start " + std::string(kPython));
  }
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  try {
    // Anything that is not a positive number counts as a failed start, and the child is killed and
    // reaped before the throw.
    port_ = std::stoi(line);
  } catch (...) {
    port_ = 0;
  }
  if (port_ <= 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("PythonServer: " + script + " did not start");
  }
}

PythonServer::~PythonServer() {
  if (pid_ > 0) {
    // SIGTERM lets the script exit on its own, and waitpid blocks until it has.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

ServerLog::ServerLog() {
  char tmpl[] = "/tmp/nuvserverlog.XXXXXX";
  // mkstemp creates the file so its name is reserved. The file is closed at once because the
  // server process writes to it by path.
  const int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("ServerLog: cannot create the log");
  close(fd);
  path_ = tmpl;
}

ServerLog::~ServerLog() { std::remove(path_.c_str()); }

std::vector<std::string> ServerLog::Lines() const {
  std::vector<std::string> lines;
  std::ifstream in(path_);
  // The file is reread from the start on each call, so every call returns all lines logged so far.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace nuv::test
