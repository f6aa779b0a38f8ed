/*
 * Implements TcpSocket on POSIX with non-blocking IPv4 descriptors. Each blocking step is a system
 * call that may report EAGAIN or EINPROGRESS; WaitFor then polls and the call is tried again.
 * Errors pass through Throw, which maps errno to a SocketFailure with FailureOf and appends
 * strerror's text to the message. Connect and Listen build the descriptor inside a ScopedFd and
 * release it into a TcpSocket only on success, so a thrown error closes it. From then on the
 * TcpSocket owns handle_, and a move leaves the source at -1, so only one object closes the
 * descriptor.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/ScopedFd.h"

namespace nuv::platform {
namespace {

using Clock = std::chrono::steady_clock;

SocketFailure FailureOf(int err) {
  switch (err) {
    case ECONNREFUSED:
      return SocketFailure::kRefused;
    case ETIMEDOUT:
      return SocketFailure::kTimeout;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
      return SocketFailure::kClosed;
    default:
      return SocketFailure::kOther;
  }
}

[[noreturn]] void Throw(int err, const std::string& what) {
  throw SocketError(FailureOf(err), what + ": " + std::strerror(err));
}

struct AddrInfoDeleter {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

// Milliseconds left until the deadline (never negative); -1 without a deadline.
int LeftMs(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The upper clamp keeps the value within poll's int argument; 0 once the deadline has passed
  // makes poll return at once.
  return left < 0 ? 0 : static_cast<int>(left > 0x7fffffff ? 0x7fffffff : left);
}

// Waits for `events` on the descriptor: true when ready, false on time-out.
bool WaitFor(int fd, short events, long timeoutMs) {
  const bool limited = timeoutMs >= 0;
  // The deadline is fixed once, so a poll interrupted by a signal resumes with only the time that
  // remains. Without a limit the deadline is unused and LeftMs gives -1, which poll treats as no
  // limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, LeftMs(limited, deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) Throw(errno, "Falha ao aguardar o socket");
  }
}

SocketAddress AddressOf(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  // ntohs converts the port from network byte order; INET_ADDRSTRLEN fits the longest dotted quad.
  return {text, ntohs(a.sin_port)};
}

int NewSocket() {
  // Every socket is non-blocking from creation, which the connect, accept, send and receive loops
  // rely on, and close-on-exec, so child processes do not inherit it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) Throw(errno, "Falha ao criar o socket");
  return fd;
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

bool TcpSocket::open() const noexcept { return handle_ >= 0; }

void TcpSocket::Close() noexcept {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

TcpSocket TcpSocket::Connect(const std::string& host, int port, long timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw);
  if (rc != 0 || raw == nullptr)
    throw SocketError(SocketFailure::kResolve, "Não foi possível resolver o nome " + host + ": " + ::gai_strerror(rc));
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);

  const bool limited = timeoutMs >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  int lastError = ETIMEDOUT;
  for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    // The first address is always tried. Later ones are skipped once the shared deadline has run
    // out, and the last error recorded is the one Connect throws.
    if (limited && ai != list.get() && LeftMs(true, deadline) == 0) break;
    // A failure to create a socket throws from here and ends the whole loop instead of moving on
    // to the next address.
    ScopedFd s(NewSocket());
    // A connect that succeeds at once skips the wait and goes straight to setting TCP_NODELAY.
    if (::connect(s.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        lastError = errno;
        continue;
      }
      if (!WaitFor(s.get(), POLLOUT, LeftMs(limited, deadline))) {
        lastError = ETIMEDOUT;
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err != 0) {
        lastError = err;
        continue;
      }
    }
    // TCP_NODELAY sends small writes without delay; a failure to set it is ignored.
    const int one = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return TcpSocket(s.release());
  }
  Throw(lastError, "Falha ao conectar a " + host + " porta " + service);
}

TcpSocket TcpSocket::Listen(const std::string& ip) {
  ScopedFd s(NewSocket());
  // Zeroed, so sin_port is 0 and bind picks a free port, which LocalAddress reports afterwards;
  // listen keeps a backlog of 1.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1)
    throw SocketError(SocketFailure::kOther, "Endereço IPv4 inválido: " + ip);
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) Throw(errno, "Falha ao associar o socket a " + ip);
  if (::listen(s.get(), 1) != 0) Throw(errno, "Falha ao escutar em " + ip);
  return TcpSocket(s.release());
}

TcpSocket TcpSocket::Accept(long timeoutMs) {
  const int fd = static_cast<int>(handle_);
  if (!WaitFor(fd, POLLIN, timeoutMs))
    throw SocketError(SocketFailure::kTimeout, "Tempo esgotado aguardando a conexão");
  for (;;) {
    // accept4 gives the new descriptor the same non-blocking and close-on-exec flags that
    // NewSocket sets, in one call.
    const int c = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c >= 0) return TcpSocket(c);
    if (errno != EINTR) Throw(errno, "Falha ao aceitar a conexão");
  }
}

void TcpSocket::SendAll(const char* data, std::size_t size) {
  const int fd = static_cast<int>(handle_);
  while (size > 0) {
    // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; the failure comes back as EPIPE and
    // is thrown as kClosed.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Waits without limit for room in the send buffer, then loops to send the rest.
      WaitFor(fd, POLLOUT, -1);
    } else {
      // When send returns 0 for a non-empty buffer, the failure is reported as EPIPE.
      Throw(n < 0 ? errno : EPIPE, "Falha ao enviar");
    }
  }
}

long TcpSocket::Receive(char* data, std::size_t size, long timeoutMs) {
  const int fd = static_cast<int>(handle_);
  for (;;) {
    // The read comes first, so data that is already buffered returns without a poll. A size of 0
    // returns 0 at once, the same value a closed connection gives.
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Throw(errno, "Falha ao receber");
    if (!WaitFor(fd, POLLIN, timeoutMs)) return -1;
  }
}

void TcpSocket::ShutdownSend() noexcept {
  if (handle_ >= 0) ::shutdown(static_cast<int>(handle_), SHUT_WR);
}

SocketAddress TcpSocket::LocalAddress() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    Throw(errno, "Falha ao obter o endereço local");
  return AddressOf(a);
}

SocketAddress TcpSocket::PeerAddress() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getpeername(static_cast<int>(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    Throw(errno, "Falha ao obter o endereço remoto");
  return AddressOf(a);
}

}  // namespace nuv::platform
