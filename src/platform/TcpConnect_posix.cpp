/*
 * Checks whether a TCP port answers. TcpConnectTest resolves the host for every address family it
 * has and hands each address in turn to TryConnect, which opens a non-blocking socket, starts a
 * connect and polls until the socket is writable. One deadline, taken before the loop, is shared
 * by all addresses, so later addresses get only the time that earlier attempts left. ScopedFd
 * closes the socket when TryConnect returns, so nothing is ever sent.
 */
#include "platform/TcpConnect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "platform/Eintr.h"
#include "platform/ScopedFd.h"

namespace nuv::platform {
namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

// One non-blocking connect attempt, waiting at most waitMs for it to complete.
bool TryConnect(const addrinfo& ai, long waitMs) {
  // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking, which lets the wait below
  // be bounded.
  const ScopedFd s(socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol));
  if (!s.valid()) return false;
  if (connect(s.get(), ai.ai_addr, ai.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  pollfd p{s.get(), POLLOUT, 0};
  const int r = RetryOnEintr([&] {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left < 0) left = 0;
    return poll(&p, 1, static_cast<int>(left));
  });
  if (r <= 0) return false;  // time-out or poll failure
  int err = 0;
  socklen_t len = sizeof(err);
  // Writability only means the attempt has finished; SO_ERROR says whether it succeeded, so a
  // refused connection still gives false here.
  if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
  return err == 0;
}

}  // namespace

bool TcpConnectTest(const std::string& host, int port, long timeoutMs) {
  if (host.empty() || port <= 0 || port > 65535) return false;
  if (timeoutMs < 0) timeoutMs = 0;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* raw = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr) {
    // AI_ADDRCONFIG hides loopback-only families on hosts without other interfaces.
    hints.ai_flags = 0;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr) return false;
  }
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);

  // The time-out covers every address of the host together.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The first address is always tried, even with a zero time-out, where it gets a 0 ms poll;
    // later addresses are tried only while time remains.
    if (left <= 0 && ai != list.get()) break;
    if (TryConnect(*ai, left > 0 ? left : 0)) return true;
  }
  return false;
}

}  // namespace nuv::platform
