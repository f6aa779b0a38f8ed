// Winsock 2. The library is started once per process and never stopped: sockets may live
// until the process ends.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <mutex>

#include "platform/TcpSocket.h"
#include "platform/WideText.h"

namespace nuv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Runs WSAStartup once per process, before the first Connect or Listen. If it fails, the exception
// leaves the once_flag unset, so a later call tries again.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (const int rc = ::WSAStartup(MAKEWORD(2, 2), &data); rc != 0)
      throw SocketError(SocketFailure::kOther, "Falha ao iniciar o Winsock: erro " + std::to_string(rc));
  });
}

// WSAESHUTDOWN, which a send after ShutdownSend meets, counts as closed, like a reset.
SocketFailure FailureOf(int err) {
  switch (err) {
    case WSAECONNREFUSED:
      return SocketFailure::kRefused;
    case WSAETIMEDOUT:
      return SocketFailure::kTimeout;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
      return SocketFailure::kClosed;
    default:
      return SocketFailure::kOther;
  }
}

// The reason as the C library of the Linux build words it, for the errors a transfer meets;
// the system's own text otherwise.
std::string ReasonOf(int err) {
  switch (err) {
    case WSAECONNREFUSED:
      return "Connection refused";
    case WSAETIMEDOUT:
      return "Connection timed out";
    case WSAECONNRESET:
      return "Connection reset by peer";
    case WSAECONNABORTED:
      return "Software caused connection abort";
    case WSAENETUNREACH:
      return "Network is unreachable";
    case WSAEHOSTUNREACH:
      return "No route to host";
    case WSAEADDRNOTAVAIL:
      return "Cannot assign requested address";
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
      return "Name or service not known";
    case WSATRY_AGAIN:
      return "Temporary failure in name resolution";
    default:
      break;
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
  // through the pointer passed in, hence the cast of &text; LocalFree releases it below.
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason;
  if (n > 0 && text != nullptr) {
    reason = Narrow(std::wstring_view(text, n));
    // System messages end in a line break, which is trimmed so the reason fits on one line after
    // ': '.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
      reason.pop_back();
  }
  if (text != nullptr) ::LocalFree(text);
  // When the system has no text for the code, the reason falls back to "erro" followed by the
  // number.
  return reason.empty() ? "erro " + std::to_string(err) : reason;
}

// Builds the message in the same form as the POSIX file: the operation, then ': ', then the
// reason.
[[noreturn]] void Throw(int err, const std::string& what) { throw SocketError(FailureOf(err), what + ": " + ReasonOf(err)); }

struct AddrInfoDeleter {
  void operator()(ADDRINFOW* ai) const { ::FreeAddrInfoW(ai); }
};

// Owns a SOCKET until release() hands it on, and closes it if an exception leaves the scope first.
class ScopedSocket {
 public:
  explicit ScopedSocket(SOCKET s) : s_(s) {}
  ~ScopedSocket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  ScopedSocket(const ScopedSocket&) = delete;
  ScopedSocket& operator=(const ScopedSocket&) = delete;
  SOCKET get() const { return s_; }
  SOCKET release() {
    const SOCKET s = s_;
    s_ = INVALID_SOCKET;
    return s;
  }

 private:
  SOCKET s_;
};

long LeftMs(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Returns -1 when there is no deadline; otherwise the milliseconds left, never below 0 and at
  // most INT_MAX.
  return left < 0 ? 0 : static_cast<long>(left > 0x7fffffff ? 0x7fffffff : left);
}

// Waits until the socket is readable (or a connection is pending), or writable; a connect
// that failed shows in the exception set. True when ready, false on time-out.
bool WaitFor(SOCKET s, bool write, long timeoutMs) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv{};
  // A 2500 ms time-out becomes 2 s and 500000 µs. A negative one passes a null timeval, so select
  // waits without limit.
  if (timeoutMs >= 0) {
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
  }
  // Winsock ignores select's first argument. Only one of the read and write sets is passed. A
  // socket listed in the exception set also makes r positive, so a refused connect returns true
  // and the caller reads the reason from SO_ERROR.
  const int r = ::select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, timeoutMs >= 0 ? &tv : nullptr);
  if (r == SOCKET_ERROR) Throw(::WSAGetLastError(), "Falha ao aguardar o socket");
  return r > 0;
}

SOCKET NewSocket() {
  // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket, as SOCK_CLOEXEC
  // does on POSIX.
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) Throw(::WSAGetLastError(), "Falha ao criar o socket");
  u_long nonBlocking = 1;
  // Non-blocking mode is set after creation. If that fails, the socket has no owner yet, so it is
  // closed here before the throw.
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    Throw(err, "Falha ao configurar o socket");
  }
  return s;
}

SocketAddress AddressOf(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return {text, ntohs(a.sin_port)};
}

// INVALID_SOCKET has every bit set, so the -1 that marks an empty TcpSocket converts to it, and
// open() treats that value as closed.
SOCKET Handle(std::intptr_t h) { return static_cast<SOCKET>(h); }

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

bool TcpSocket::open() const noexcept { return Handle(handle_) != INVALID_SOCKET; }

void TcpSocket::Close() noexcept {
  if (open()) ::closesocket(Handle(handle_));
  handle_ = -1;
}

TcpSocket TcpSocket::Connect(const std::string& host, int port, long timeoutMs) {
  StartWinsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* raw = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::GetAddrInfoW(Widen(host).c_str(), Widen(service).c_str(), &hints, &raw);
  if (rc != 0 || raw == nullptr)
    throw SocketError(SocketFailure::kResolve, "Não foi possível resolver o nome " + host + ": " + ReasonOf(rc));
  std::unique_ptr<ADDRINFOW, AddrInfoDeleter> list(raw);

  const bool limited = timeoutMs >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  int lastError = WSAETIMEDOUT;
  for (const ADDRINFOW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
    // The first address is always tried; later ones are tried only while the shared deadline has
    // time left.
    if (limited && ai != list.get() && LeftMs(true, deadline) == 0) break;
    ScopedSocket s(NewSocket());
    if (::connect(s.get(), ai->ai_addr, static_cast<int>(ai->ai_addrlen)) != 0) {
      const int err = ::WSAGetLastError();
      // WSAEWOULDBLOCK is how a non-blocking Winsock connect reports that it is still in progress.
      if (err != WSAEWOULDBLOCK) {
        lastError = err;
        continue;
      }
      if (!WaitFor(s.get(), true, LeftMs(limited, deadline))) {
        lastError = WSAETIMEDOUT;
        continue;
      }
      int soError = 0;
      int len = sizeof soError;
      // SO_ERROR holds the outcome of the attempt: 0 on success, otherwise the reason, such as
      // WSAECONNREFUSED.
      if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len) != 0)
        soError = ::WSAGetLastError();
      if (soError != 0) {
        lastError = soError;
        continue;
      }
    }
    // TCP_NODELAY sends small writes at once; its result is not checked.
    const BOOL one = TRUE;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return TcpSocket(static_cast<std::intptr_t>(s.release()));
  }
  Throw(lastError, "Falha ao conectar a " + host + " porta " + service);
}

TcpSocket TcpSocket::Listen(const std::string& ip) {
  StartWinsock();
  ScopedSocket s(NewSocket());
  // Nobody else may take over the port while the socket listens.
  const BOOL one = TRUE;
  ::setsockopt(s.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  // Zeroed, so the port is 0 and bind chooses one, which LocalAddress reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1)
    throw SocketError(SocketFailure::kOther, "Endereço IPv4 inválido: " + ip);
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
    Throw(::WSAGetLastError(), "Falha ao associar o socket a " + ip);
  if (::listen(s.get(), 1) != 0) Throw(::WSAGetLastError(), "Falha ao escutar em " + ip);
  return TcpSocket(static_cast<std::intptr_t>(s.release()));
}

TcpSocket TcpSocket::Accept(long timeoutMs) {
  if (!WaitFor(Handle(handle_), false, timeoutMs))
    throw SocketError(SocketFailure::kTimeout, "Tempo esgotado aguardando a conexão");
  // Held in a ScopedSocket, so a failure in the steps below closes the accepted socket.
  ScopedSocket c(::accept(Handle(handle_), nullptr, nullptr));
  if (c.get() == INVALID_SOCKET) Throw(::WSAGetLastError(), "Falha ao aceitar a conexão");
  // An accepted socket takes the listening socket's non-blocking mode; said again to be sure.
  u_long nonBlocking = 1;
  // After this, SetHandleInformation clears inheritance on the accepted socket, as
  // WSA_FLAG_NO_HANDLE_INHERIT does in NewSocket; its result is not checked.
  if (::ioctlsocket(c.get(), FIONBIO, &nonBlocking) != 0) Throw(::WSAGetLastError(), "Falha ao configurar o socket");
  ::SetHandleInformation(reinterpret_cast<HANDLE>(c.get()), HANDLE_FLAG_INHERIT, 0);
  return TcpSocket(static_cast<std::intptr_t>(c.release()));
}

void TcpSocket::SendAll(const char* data, std::size_t size) {
  const SOCKET s = Handle(handle_);
  while (size > 0) {
    // send takes an int length, so large buffers go out in pieces of at most 0x40000000 bytes
    // each.
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int n = ::send(s, data, chunk, 0);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    // A send that returns 0 bytes counts as a reset connection and throws as kClosed.
    const int err = n == 0 ? WSAECONNRESET : ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) Throw(err, "Falha ao enviar");
    // Waits without limit for room in the send buffer, then loops to send the rest.
    WaitFor(s, true, -1);
  }
}

long TcpSocket::Receive(char* data, std::size_t size, long timeoutMs) {
  const SOCKET s = Handle(handle_);
  // Capped to fit recv's int length. A call returns at most that many bytes, and a return of 0
  // means the peer closed the connection.
  const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  for (;;) {
    const int n = ::recv(s, data, chunk, 0);
    if (n >= 0) return n;
    const int err = ::WSAGetLastError();
    if (err != WSAEWOULDBLOCK) Throw(err, "Falha ao receber");
    // Only a would-block error leads to a wait; after the wait the loop reads again.
    if (!WaitFor(s, false, timeoutMs)) return -1;
  }
}

void TcpSocket::ShutdownSend() noexcept {
  if (open()) ::shutdown(Handle(handle_), SD_SEND);
}

SocketAddress TcpSocket::LocalAddress() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getsockname(Handle(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    Throw(::WSAGetLastError(), "Falha ao obter o endereço local");
  return AddressOf(a);
}

SocketAddress TcpSocket::PeerAddress() const {
  sockaddr_in a{};
  int len = sizeof a;
  if (::getpeername(Handle(handle_), reinterpret_cast<sockaddr*>(&a), &len) != 0)
    Throw(::WSAGetLastError(), "Falha ao obter o endereço remoto");
  return AddressOf(a);
}

}  // namespace nuv::platform
