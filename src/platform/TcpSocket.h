#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nuv::platform {

// What a failed socket operation ran into.
enum class SocketFailure {
  kResolve,  // the host name has no IPv4 address
  kRefused,  // the peer refused the connection
  kTimeout,  // the time-out ran out
  kClosed,   // the peer closed or reset the connection
  kOther,    // anything else the system reported
};

// A failed socket operation: what() names the operation and the system's reason.
class SocketError : public std::runtime_error {
 public:
  SocketError(SocketFailure failure, const std::string& message) : std::runtime_error(message), failure_(failure) {}
  SocketFailure failure() const { return failure_; }

 private:
  SocketFailure failure_;
};

// An IPv4 address as dotted text and a port.
struct SocketAddress {
  std::string ip;
  int port = 0;
};

// One TCP socket over IPv4, closed with the object. Every wait has a time-out in
// milliseconds; a negative time-out waits without limit. Sending never raises a signal.
class TcpSocket {
 public:
  TcpSocket() noexcept = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to host:port (an IPv4 address or a name resolved to IPv4 addresses, tried in
  // turn); the time-out covers every address together. Throws SocketError.
  static TcpSocket Connect(const std::string& host, int port, long timeoutMs);
  // A socket listening on the IPv4 address `ip`, on a port that the system chooses.
  static TcpSocket Listen(const std::string& ip);

  bool open() const noexcept;
  // Waits for a connection on a listening socket. Throws SocketError (kTimeout).
  TcpSocket Accept(long timeoutMs);
  // Sends every byte. Throws SocketError.
  void SendAll(const char* data, std::size_t size);
  void SendAll(const std::string& text) { SendAll(text.data(), text.size()); }
  // Waits for bytes and receives up to `size` of them: the count, 0 when the peer closed the
  // connection, -1 when the time-out ran out first. Throws SocketError for anything else.
  long Receive(char* data, std::size_t size, long timeoutMs);
  // Closes the sending direction; the peer reads the end of the stream.
  void ShutdownSend() noexcept;
  void Close() noexcept;

  SocketAddress LocalAddress() const;
  SocketAddress PeerAddress() const;

 private:
  explicit TcpSocket(std::intptr_t handle) noexcept : handle_(handle) {}
  std::intptr_t handle_ = -1;  // a descriptor, or a Winsock SOCKET
};

}  // namespace nuv::platform
