#include "support/FtpTestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace nuv::test {
namespace {

// The distribution's interpreter: it carries pyftpdlib whatever python3 the PATH prefers.
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

FtpTestServer::FtpTestServer(const std::string& user, const std::string& password, const std::string& home) {
  char tmpl[] = "/tmp/nuvftplog.XXXXXX";
  const int logFd = mkstemp(tmpl);
  if (logFd < 0) throw std::runtime_error("FtpTestServer: cannot create the command log");
  close(logFd);
  logPath_ = tmpl;

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("FtpTestServer: pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string script = std::string(NUV_SOURCE_DIR) + "/tests/support/ftp_server.py";
  std::vector<std::string> args = {kPython, script,   "--user", user,     "--password",
                                   password, "--home", home,     "--log", logPath_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, kPython, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    pid_ = -1;
    throw std::runtime_error("FtpTestServer: cannot start " + std::string(kPython));
  }
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  try {
    port_ = std::stoi(line);
  } catch (...) {
    port_ = 0;
  }
  if (port_ <= 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("FtpTestServer: the server did not start (pyftpdlib missing?)");
  }
}

FtpTestServer::~FtpTestServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!logPath_.empty()) std::remove(logPath_.c_str());
}

std::vector<std::string> FtpTestServer::Commands() const {
  std::vector<std::string> lines;
  std::ifstream in(logPath_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool FtpTestServer::Received(const std::string& verb) const {
  for (const auto& line : Commands())
    if (line.compare(0, verb.size(), verb) == 0) return true;
  return false;
}

}  // namespace nuv::test
