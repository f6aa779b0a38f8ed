#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/TcpConnect.h"

namespace nuv::platform {
namespace {

// Winsock is started once for the life of the process.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

struct AddrInfoDeleter {
  void operator()(addrinfoW* ai) const { ::FreeAddrInfoW(ai); }
};

struct SocketCloser {
  SOCKET s;
  ~SocketCloser() {
    if (s != INVALID_SOCKET) ::closesocket(s);
  }
};

// One non-blocking connect attempt, waiting at most waitMs for it to complete.
bool TryConnect(const addrinfoW& ai, long waitMs) {
  SocketCloser s{::WSASocketW(ai.ai_family, ai.ai_socktype, ai.ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)};
  if (s.s == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  if (::ioctlsocket(s.s, FIONBIO, &nonBlocking) != 0) return false;
  if (::connect(s.s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) == 0) return true;
  if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s.s, &writable);
  FD_SET(s.s, &failed);
  timeval tv{static_cast<long>(waitMs / 1000), static_cast<long>((waitMs % 1000) * 1000)};
  if (::select(0, nullptr, &writable, &failed, &tv) <= 0) return false;  // time-out or failure
  return FD_ISSET(s.s, &writable) && !FD_ISSET(s.s, &failed);
}

}  // namespace

bool TcpConnectTest(const std::string& host, int port, long timeoutMs) {
  if (host.empty() || port <= 0 || port > 65535 || !StartWinsock()) return false;
  if (timeoutMs < 0) timeoutMs = 0;
  addrinfoW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfoW* raw = nullptr;
  const std::wstring wideHost(host.begin(), host.end());  // host names are ASCII (IDNA)
  const std::wstring service = std::to_wstring(port);
  if (::GetAddrInfoW(wideHost.c_str(), service.c_str(), &hints, &raw) != 0 || raw == nullptr) return false;
  const std::unique_ptr<addrinfoW, AddrInfoDeleter> list(raw);
  // The time-out covers every address of the host together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (const addrinfoW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 && ai != list.get()) break;
    if (TryConnect(*ai, left > 0 ? static_cast<long>(left) : 0)) return true;
  }
  return false;
}

}  // namespace nuv::platform
