/*
 * Test helpers that drive the service from outside. LogMessages checks and strips the time stamps
 * of an activity log file. NotifySocket binds a datagram socket standing in for systemd's and
 * reads what the service reports. RunInTerminal runs a program on a pseudo-terminal and collects
 * its whole output and exit code. Every child environment and argument array is built before the
 * fork, so the child only changes its signal mask and folder and then execs.
 */
#include "service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The process environment, read directly so RunInTerminal can copy every variable into the child's
// list.
extern char** environ;

#include "platform/Text.h"

namespace nuv::test {

// Each line must end in CR LF and start with the 26-character stamp; a bad line fails the test but
// scanning goes on, so one bad line shows up among the good ones.
std::vector<std::string> LogMessages(const std::string& path) {
  const std::string text = platform::ReadTextFile(path).text;
  // "DD/MM/YYYY HH:NN:SS:ZZZ > ": digits where the pattern has '9'.
  static const std::string pattern = "99/99/9999 99:99:99:999 > ";
  auto stamped = [](const std::string& line) {
    if (line.size() < pattern.size()) return false;
    for (size_t k = 0; k < pattern.size(); ++k) {
      // Only the shape of the stamp is checked: any digit passes where the pattern has '9', so a
      // stamp with out-of-range values such as 99 for the month is still accepted.
      const bool ok = pattern[k] == '9' ? (line[k] >= '0' && line[k] <= '9') : line[k] == pattern[k];
      if (!ok) return false;
    }
    return true;
  };
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    // Text after the last CR LF counts as an unterminated line: it fails the test and is dropped.
    const size_t end = text.find("\r\n", i);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without CR LF at the end of " << path;
      break;
    }
    const std::string line = text.substr(i, end - i);
    if (stamped(line)) {
      out.push_back(line.substr(pattern.size()));
    } else {
      ADD_FAILURE() << "line without time stamp: " << line;
    }
    // Skips the two bytes of CR LF to start the next line.
    i = end + 2;
  }
  return out;
}

NotifySocket::NotifySocket(const std::string& path, bool setEnv) : path_(path), setEnv_(setEnv) {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // snprintf cuts a path longer than sun_path, so the socket would be bound under the shortened
  // name.
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path_.c_str());
  // A failed bind fails the test but still builds the object, so the destructor runs as usual.
  EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << path_;
  // Overwrites any NOTIFY_SOCKET already set, so notifications from this process reach this
  // socket.
  if (setEnv_) setenv("NOTIFY_SOCKET", path_.c_str(), 1);
}

NotifySocket::~NotifySocket() {
  if (setEnv_) unsetenv("NOTIFY_SOCKET");
  close(fd_);
  // Removes the socket file so the same path can be bound again by a later test.
  unlink(path_.c_str());
}

std::vector<std::string> NotifySocket::Messages() {
  std::vector<std::string> out;
  char buf[4096];
  for (;;) {
    // Non-blocking, so the loop ends at the first empty read and returns only what is already
    // queued; each datagram becomes one string.
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) break;
    out.emplace_back(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string NotifySocket::WaitForPrefix(const std::string& prefix, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    // Polls in 100 ms slices so the deadline is checked at least that often, even when nothing
    // arrives.
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n <= 0) continue;
    std::string m(buf, static_cast<size_t>(n));
    // rfind with position 0 only matches at the start, so this tests that the message begins with
    // prefix; datagrams that do not match are dropped.
    if (m.rfind(prefix, 0) == 0) return m;
  }
  return {};
}

TerminalRun RunInTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& env, int columns) {
  TerminalRun out;
  // argv[0] is the program path itself, followed by args.
  std::vector<std::string> argvStore{program};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Prepared before the fork: the child only calls what is safe after it.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string kv = *e;
    const auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Dropped so the child never reports to a notification socket this process may have set.
  vars.erase("NOTIFY_SOCKET");
  for (const auto& [k, v] : env) {
    // An empty value removes the variable, e.g. {"LANG", ""} leaves LANG unset in the child.
    if (v.empty()) {
      vars.erase(k);
    } else {
      vars[k] = v;
    }
  }
  std::vector<std::string> envStore;
  for (const auto& [k, v] : vars) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  winsize ws{};
  ws.ws_row = 24;
  // The terminal is always 24 rows; only the width comes from the caller.
  ws.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  // The child gets the terminal's slave side as its standard input, output and error; master is
  // the parent's end for reading it.
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return out;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    // Clears any signal mask inherited from the test thread so the program receives its signals
    // normally.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // 126 marks a failed folder change and 127 a failed exec, both visible in the returned code.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Read until the terminal's last writer is gone (EIO), at most two minutes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = read(master, buf, sizeof buf);
    // Once every writer of the terminal has closed it, read on the master fails with EIO, which
    // ends the loop.
    if (n <= 0) break;
    out.output.append(buf, static_cast<size_t>(n));
  }
  // Only a run that outlived two minutes is killed, then still reaped below.
  if (std::chrono::steady_clock::now() >= deadline) {
    kill(pid, SIGKILL);
    ADD_FAILURE() << "the program did not end";
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  // Follows the shell convention: a child killed by SIGKILL gives 128 + 9 = 137.
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

// Each datagram that is not exactly text is consumed and lost; false after limit with no match.
bool NotifySocket::WaitFor(const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n > 0 && std::string(buf, static_cast<size_t>(n)) == text) return true;
  }
  return false;
}

}  // namespace nuv::test
