#include "service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>

#include "platform/Text.h"

namespace nuv::test {

std::vector<std::string> LogMessages(const std::string& path) {
  const std::string text = platform::ReadTextFile(path).text;
  // "DD/MM/YYYY HH:NN:SS:ZZZ > ": digits where the pattern has '9'.
  static const std::string pattern = "99/99/9999 99:99:99:999 > ";
  auto stamped = [](const std::string& line) {
    if (line.size() < pattern.size()) return false;
    for (size_t k = 0; k < pattern.size(); ++k) {
      const bool ok = pattern[k] == '9' ? (line[k] >= '0' && line[k] <= '9') : line[k] == pattern[k];
      if (!ok) return false;
    }
    return true;
  };
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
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
    i = end + 2;
  }
  return out;
}

NotifySocket::NotifySocket(const std::string& path, bool setEnv) : path_(path), setEnv_(setEnv) {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path_.c_str());
  EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << path_;
  if (setEnv_) setenv("NOTIFY_SOCKET", path_.c_str(), 1);
}

NotifySocket::~NotifySocket() {
  if (setEnv_) unsetenv("NOTIFY_SOCKET");
  close(fd_);
  unlink(path_.c_str());
}

std::vector<std::string> NotifySocket::Messages() {
  std::vector<std::string> out;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
    if (n < 0) break;
    out.emplace_back(buf, static_cast<size_t>(n));
  }
  return out;
}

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
