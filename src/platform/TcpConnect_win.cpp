// Windows: one attempt through the platform socket (IPv4).
#include "platform/TcpConnect.h"
#include "platform/TcpSocket.h"

namespace nuv::platform {

bool TcpConnectTest(const std::string& host, int port, long timeoutMs) {
  if (host.empty() || port <= 0 || port > 65535) return false;
  try {
    TcpSocket::Connect(host, port, timeoutMs < 0 ? 0 : timeoutMs);
    return true;
  } catch (const SocketError&) {
    return false;
  }
}

}  // namespace nuv::platform
