#include "net/FtpSocketClient.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "contracts/NUVException.h"
#include "net/FtpReplies.h"
#include "net/TransferLimits.h"
#include "platform/SafeFile.h"
#include "platform/StopRequest.h"
#include "platform/TcpSocket.h"

namespace nuv::net {
namespace {

using Clock = std::chrono::steady_clock;
using platform::SocketError;
using platform::SocketFailure;
using platform::TcpSocket;
using Reply = FtpReply;

constexpr long kFtpPort = 21;
constexpr long kHttpProxyPort = 80;
// Without a connect time-out of the caller's: as libcurl's default.
constexpr long kDefaultConnectTimeoutMs = 300000;
// How long an active-mode transfer waits for the server to connect back (libcurl's default).
constexpr long kAcceptTimeoutMs = 60000;
// Each wait is cut into slices this long, to look at the stop request and the low-speed bound.
constexpr long kSliceMs = 1000;
constexpr size_t kMaxReplyLine = 64 * 1024;
constexpr size_t kReceiveBuffer = 512 * 1024;

// The texts of libcurl's error codes, as the Linux build reports them.
constexpr const char* kCouldntResolve = "Couldn't resolve host name";
constexpr const char* kCouldntConnect = "Couldn't connect to server";
constexpr const char* kTimeout = "Timeout was reached";
constexpr const char* kLoginDenied = "Login denied";
constexpr const char* kAccessDenied = "Access denied to remote resource";
constexpr const char* kNotFound = "Remote file not found";
constexpr const char* kPartial = "Transferred a partial file";
constexpr const char* kRecvError = "Failure when receiving data from the peer";
constexpr const char* kSendError = "Failed sending data to the peer";
constexpr const char* kWeirdReply = "Weird server reply";
constexpr const char* kWeirdPasv = "FTP: unknown PASV reply";
constexpr const char* kPortFailed = "FTP: command PORT failed";
constexpr const char* kSetType = "FTP: couldn't set file type";
constexpr const char* kRetrFailed = "FTP: couldn't retrieve (RETR failed) the specified file";
constexpr const char* kAcceptTimeout = "Timeout occurred while waiting for server connect";
constexpr const char* kBadName = "URL using bad/illegal format or missing URL";

// A host name (or IPv4 address) as it may appear in a URL and in "user@host".
void CheckHost(const std::string& host) {
  if (host.empty()) throw FtpError("Servidor FTP não informado", 0);
  for (const unsigned char c : host)
    if (c <= ' ' || c >= 0x7F || std::strchr("/?#@[]\\%:", c) != nullptr)
      throw FtpError("Nome de servidor FTP inválido: " + host, 0);
}

// A text that goes into a command line: no line breaks, no NUL.
void CheckArgument(const std::string& text) {
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw FtpError(std::string(kBadName) + ": Malformed input to a URL function", 0);
}

bool Supported(int32_t method) {
  return (method >= FTP_PROXY_NONE && method <= FTP_PROXY_USER_HOST_FWID) || method == FTP_PROXY_HTTP;
}

std::string Base64(const std::string& in) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
  }
  return out;
}

long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

struct FtpSocketClient::Impl {
  FtpOptions options;
  TransferLimits limits = TransferLimits::FromEnvironment();
  std::string connectHost;  // the server or the FTP proxy
  long connectPort = kFtpPort;
  std::string loginUser;
  int32_t loginMethod = FTP_PROXY_NONE;  // how the log-in goes through an FTP proxy
  const FtpProxy* ftpProxy = nullptr;
  std::string target;  // the real server as the FTP proxy is told: "host" or "host:port"
  bool passive = false;
  const FtpProxy* httpProxy = nullptr;

  TcpSocket control;
  std::string pending;  // bytes of the control connection not yet consumed
  FtpReplyReader replies;
  bool connected = false;
  bool binary = false;
  int lastReply = 0;

  // The bounds of the running operation.
  std::optional<Clock::time_point> deadline;  // during the connection and log-in
  Clock::time_point connectStart;
  LowSpeedWatch watch{0, std::chrono::milliseconds(0)};
  int64_t counted = 0;  // data bytes of the running operation, for the low-speed bound
  bool slow = false;

  explicit Impl(FtpOptions o) : options(std::move(o)) {
    const FtpProxy* proxy = options.proxy ? &*options.proxy : nullptr;
    if (proxy != nullptr && !Supported(proxy->method))
      throw TNUVException("Método de proxy FTP não suportado: " + std::to_string(proxy->method));
    CheckHost(options.host);
    connectHost = options.host;
    connectPort = options.port > 0 ? options.port : kFtpPort;
    loginUser = options.user;
    passive = options.passive;
    if (proxy != nullptr && proxy->method != FTP_PROXY_NONE && proxy->method != FTP_PROXY_TRANSPARENT &&
        proxy->method != FTP_PROXY_HTTP) {
      // An FTP proxy: the session goes to the proxy, and the log-in names the real server.
      CheckHost(proxy->host);
      target = options.host;
      if (connectPort != kFtpPort) target += ":" + std::to_string(connectPort);
      loginMethod = proxy->method;
      ftpProxy = proxy;
      if (loginMethod == FTP_PROXY_USER_SITE) loginUser += "@" + target;
      connectHost = proxy->host;
      connectPort = proxy->port > 0 ? proxy->port : kFtpPort;
    } else if (proxy != nullptr && proxy->method == FTP_PROXY_HTTP) {
      CheckHost(proxy->host);
      httpProxy = proxy;
      passive = true;  // a tunnel carries only connections that the client opens
    }
  }

  ~Impl() {
    if (connected) {
      try {
        control.SendAll("QUIT\r\n");
      } catch (...) {
      }
    }
  }

  // ---- bounds

  void StartOperation() {
    watch = LowSpeedWatch(limits.lowSpeedLimit, std::chrono::seconds(limits.lowSpeedTime));
    counted = 0;
    slow = false;
  }

  std::string SlowReason() const {
    return "transferência abaixo de " + std::to_string(limits.lowSpeedLimit) + " bytes/s por " +
           std::to_string(limits.lowSpeedTime) + " s";
  }

  // Between two slices of a wait: a stop request or the low-speed bound ends the operation.
  void CheckBounds() {
    if (platform::StopRequested()) {
      Drop();
      throw TNUVOperacaoInterrompida();
    }
    if (watch.Slow(LowSpeedWatch::Clock::now(), counted)) {
      slow = true;
      Drop();
      throw FtpError(SlowReason(), lastReply);
    }
  }

  // The next slice of a wait; throws when the connect time-out ran out.
  long Slice() {
    if (!deadline) return kSliceMs;
    const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count());
    if (left <= 0) {
      Drop();
      throw FtpError(std::string(kTimeout) + ": Operation timed out after " + std::to_string(ElapsedMs(connectStart)) +
                         " milliseconds with 0 bytes received",
                     lastReply);
    }
    return left < kSliceMs ? left : kSliceMs;
  }

  // The session cannot go on: the next operation connects again.
  void Drop() noexcept {
    control.Close();
    pending.clear();
    replies = FtpReplyReader();
    connected = false;
    binary = false;
  }

  [[noreturn]] void Fail(const std::string& code, const std::string& detail) {
    const int reply = lastReply;
    Drop();
    throw FtpError(code + ": " + detail, reply);
  }

  // ---- connections

  TcpSocket Open(const std::string& host, long port) {
    const Clock::time_point start = Clock::now();
    try {
      long timeout = kDefaultConnectTimeoutMs;
      if (deadline)
        timeout = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count());
      else if (options.connectTimeoutMs > 0)
        timeout = options.connectTimeoutMs;
      return TcpSocket::Connect(host, static_cast<int>(port), timeout < 0 ? 0 : timeout);
    } catch (const SocketError& e) {
      const std::string where = host + " port " + std::to_string(port) + " after " + std::to_string(ElapsedMs(start)) + " ms";
      switch (e.failure()) {
        case SocketFailure::kResolve:
          Fail(kCouldntResolve, "Could not resolve host: " + host);
        case SocketFailure::kTimeout:
          Fail(kTimeout, "Failed to connect to " + where + ": " + kTimeout);
        default:
          Fail(kCouldntConnect, "Failed to connect to " + where + ": " + kCouldntConnect);
      }
    }
  }

  // A connection to host:port, through the HTTP proxy's tunnel when there is one.
  TcpSocket OpenTo(const std::string& host, long port) {
    if (httpProxy == nullptr) return Open(host, port);
    TcpSocket s = Open(httpProxy->host, httpProxy->port > 0 ? httpProxy->port : kHttpProxyPort);
    const std::string target = host + ":" + std::to_string(port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!httpProxy->user.empty() || !httpProxy->password.empty())
      request += "Proxy-Authorization: Basic " + Base64(httpProxy->user + ":" + httpProxy->password) + "\r\n";
    request += "Proxy-Connection: Keep-Alive\r\n\r\n";
    Send(s, request);
    // The proxy's answer, up to the empty line; nothing of the tunnelled stream is read.
    std::string head;
    char c = 0;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
      if (head.size() > kMaxReplyLine) Fail(kRecvError, "CONNECT tunnel failed, response too long");
      CheckBounds();
      const long n = ReceiveSome(s, &c, 1, Slice());
      if (n == 0) Fail(kRecvError, "Proxy CONNECT aborted");
      if (n > 0) head += c;
    }
    const auto status = HttpStatus(head.substr(0, head.find('\r')));
    if (!status) Fail(kWeirdReply, "Invalid status line from proxy");
    if (*status / 100 != 2) Fail(kRecvError, "CONNECT tunnel failed, response " + std::to_string(*status));
    return s;
  }

  void Send(TcpSocket& s, const std::string& text) {
    try {
      s.SendAll(text);
    } catch (const SocketError& e) {
      Fail(kSendError, e.what());
    }
  }

  long ReceiveSome(TcpSocket& s, char* data, size_t size, long timeoutMs) {
    try {
      return s.Receive(data, size, timeoutMs);
    } catch (const SocketError& e) {
      Fail(kRecvError, e.what());
    }
  }

  // ---- control connection

  std::string ReadLine() {
    for (;;) {
      const size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (pending.size() > kMaxReplyLine) Fail(kWeirdReply, "Reply line too long");
      CheckBounds();
      char buffer[4096];
      const long n = ReceiveSome(control, buffer, sizeof buffer, Slice());
      if (n == 0) Fail(kRecvError, "Connection closed by the server");
      if (n > 0) pending.append(buffer, static_cast<size_t>(n));
    }
  }

  Reply ReadReply() {
    for (;;) {
      const std::string line = ReadLine();
      try {
        if (auto reply = replies.Line(line)) {
          lastReply = reply->code;
          return std::move(*reply);
        }
      } catch (const FtpReplyFormatError& e) {
        Fail(kWeirdReply, e.what());
      }
    }
  }

  Reply Command(const std::string& line) {
    Send(control, line + "\r\n");
    Reply r = ReadReply();
    while (r.code / 100 == 1) r = ReadReply();  // preliminary replies of commands that have none
    return r;
  }

  void EnsureConnected() {
    if (!connected) Login();
  }

  void Login() {
    Drop();
    connectStart = Clock::now();
    deadline = connectStart + std::chrono::milliseconds(options.connectTimeoutMs > 0 ? options.connectTimeoutMs
                                                                                     : kDefaultConnectTimeoutMs);
    lastReply = 0;
    control = OpenTo(connectHost, connectPort);
    Reply r = ReadReply();
    if (r.code != 220) Fail(kWeirdReply, "Got a " + std::to_string(r.code) + " ftp-server response when 220 was expected");
    switch (loginMethod) {
      case FTP_PROXY_SITE:
      case FTP_PROXY_OPEN:
        // The proxy's own log-in (when it has one), then where to, then the server's.
        if (!ftpProxy->user.empty()) UserPass(ftpProxy->user, ftpProxy->password);
        CheckArgument(target);
        r = Command((loginMethod == FTP_PROXY_SITE ? "SITE " : "OPEN ") + target);
        if (r.code / 100 != 2) Fail(kLoginDenied, "Access denied: " + std::to_string(r.code));
        UserPass(options.user, options.password);
        break;
      case FTP_PROXY_USER_SITE_AUTH:
        UserPass(options.user + "@" + ftpProxy->user + "@" + target, options.password + "@" + ftpProxy->password);
        break;
      case FTP_PROXY_USER_HOST_FWID:
        UserPass(options.user + "@" + target + " " + ftpProxy->user, options.password, ftpProxy->password);
        break;
      default:
        UserPass(loginUser, options.password);
        break;
    }
    deadline.reset();
    connected = true;
    std::string dir = options.remoteDir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty()) {
      CheckArgument(dir);
      r = Command("CWD " + dir);
      if (r.code / 100 != 2) Fail(kAccessDenied, "Server denied you to change to the given directory");
    }
  }

  // USER, then PASS and ACCT when the server asks for them; anything but a 2xx at the end
  // refuses the log-in.
  void UserPass(const std::string& user, const std::string& password, const std::string& account = {}) {
    CheckArgument(user);
    CheckArgument(password);
    CheckArgument(account);
    Reply r = Command("USER " + user);
    if (r.code == 331) r = Command("PASS " + password);
    if (r.code == 332 && !account.empty()) r = Command("ACCT " + account);
    if (r.code / 100 != 2) Fail(kLoginDenied, "Access denied: " + std::to_string(r.code));
  }

  void Binary() {
    if (binary) return;
    const Reply r = Command("TYPE I");
    if (r.code / 100 != 2) Fail(kSetType, "Couldn't set desired mode");
    binary = true;
  }

  // SIZE: the size; nullopt when the server does not know the command. A missing file is an error.
  std::optional<int64_t> SizeOf(const std::string& name) {
    const Reply r = Command("SIZE " + name);
    if (r.code == 213) return SizeFromReply(r.text);
    if (r.code == 550) Fail(kNotFound, "The file does not exist");
    return std::nullopt;
  }

  // ---- data connection

  // Passive: the server's port from EPSV, else PASV; the address is always the control
  // connection's peer (a server behind NAT names an address of its own network).
  TcpSocket OpenPassive() {
    const std::string host = httpProxy != nullptr ? options.host : control.PeerAddress().ip;
    Reply r = Command("EPSV");
    if (r.code == 229) {
      const auto port = EpsvPort(r.text);
      if (!port) Fail(kWeirdPasv, "Weirdly formatted EPSV reply");
      return OpenTo(host, *port);
    }
    r = Command("PASV");
    if (r.code != 227) Fail(kWeirdPasv, "Bad PASV/EPSV response: " + std::to_string(r.code));
    const auto port = PasvPort(r.text);
    if (!port) Fail(kWeirdPasv, "Couldn't interpret the 227-response");
    return OpenTo(host, *port);
  }

  // Active: a socket listening on the address the control connection leaves from, told to the
  // server with EPRT, else PORT.
  TcpSocket ListenActive() {
    try {
      const std::string ip = control.LocalAddress().ip;
      TcpSocket listener = TcpSocket::Listen(ip);
      const int port = listener.LocalAddress().port;
      Reply r = Command("EPRT |1|" + ip + "|" + std::to_string(port) + "|");
      if (r.code / 100 != 2) {
        std::string commas = ip;
        for (char& c : commas)
          if (c == '.') c = ',';
        r = Command("PORT " + commas + "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
        if (r.code / 100 != 2) Fail(kPortFailed, "Failed to do PORT");
      }
      return listener;
    } catch (const SocketError& e) {
      Fail(kPortFailed, e.what());
    }
  }

  TcpSocket AcceptActive(TcpSocket& listener) {
    const Clock::time_point start = Clock::now();
    for (;;) {
      CheckBounds();
      try {
        return listener.Accept(kSliceMs);
      } catch (const SocketError& e) {
        if (e.failure() != SocketFailure::kTimeout) Fail(kCouldntConnect, e.what());
      }
      if (ElapsedMs(start) >= kAcceptTimeoutMs) Fail(kAcceptTimeout, "Accept timeout occurred while waiting server connect");
    }
  }
};

FtpSocketClient::FtpSocketClient(FtpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FtpSocketClient::~FtpSocketClient() = default;

void FtpSocketClient::Connect() {
  impl_->StartOperation();
  impl_->Login();
}

int64_t FtpSocketClient::Size(const std::string& name) {
  CheckArgument(name);
  if (name.empty()) throw FtpError("Nome de arquivo FTP vazio", 0);
  impl_->StartOperation();
  impl_->EnsureConnected();
  impl_->Binary();
  return impl_->SizeOf(name).value_or(-1);
}

void FtpSocketClient::Retrieve(const std::string& name, int fd) {
  CheckArgument(name);
  if (name.empty()) throw FtpError("Nome de arquivo FTP vazio", 0);
  Impl& s = *impl_;
  s.StartOperation();
  s.EnsureConnected();
  s.Binary();
  const std::optional<int64_t> size = s.SizeOf(name);
  CheckAnnouncedSize(size.value_or(-1), fd, s.limits);

  TcpSocket data;
  TcpSocket listener;
  if (s.passive)
    data = s.OpenPassive();
  else
    listener = s.ListenActive();
  s.Send(s.control, "RETR " + name + "\r\n");
  Reply r = s.ReadReply();
  if (r.code / 100 != 1) {
    if (r.code == 550) s.Fail(kNotFound, "The file does not exist");
    s.Fail(kRetrFailed, "RETR response: " + std::to_string(r.code));
  }
  if (!s.passive) data = s.AcceptActive(listener);
  listener.Close();

  // The body, straight into the file, with the size bound, the free disk and progress.
  const TWorkBeginEvent& onBegin = s.options.onWorkBegin;
  const TWorkEvent& onWork = s.options.onWork;
  const TWorkEndEvent& onEnd = s.options.onWorkEnd;
  const int64_t total = size.value_or(-1);
  bool begun = false;
  auto begin = [&] {
    begun = true;
    if (onBegin) onBegin(this, TWorkMode::wmRead, total > 0 ? total : 0);
  };
  auto end = [&] {
    if (begun && onEnd) onEnd(this, TWorkMode::wmRead);
  };
  int64_t written = 0;
  int64_t writeBackFrom = 0;
  int64_t nextSpaceCheck = 0;
  std::vector<char> buffer(kReceiveBuffer);
  try {
    for (;;) {
      s.CheckBounds();
      const long n = s.ReceiveSome(data, buffer.data(), buffer.size(), kSliceMs);
      if (n == 0) break;
      if (n < 0) continue;
      const int64_t after = written + n;
      if (after > s.limits.maxFileSize) {
        s.Drop();
        throw TransferTooLarge("Arquivo maior que o limite de " + std::to_string(s.limits.maxFileSize) + " bytes");
      }
      // The free space is looked at every few MiB.
      if (after >= nextSpaceCheck) {
        nextSpaceCheck = after + int64_t{4} * 1024 * 1024;
        const int64_t free = platform::FreeBytesOf(fd);
        if (free >= 0 && free - n < TransferLimits::kDiskReserve) {
          s.Drop();
          throw TransferTooLarge("Espaço em disco insuficiente: " + std::to_string(free) + " bytes livres após " +
                                 std::to_string(written) + " bytes recebidos");
        }
      }
      if (!begun) begin();
      if (const int err = platform::WriteAll(fd, buffer.data(), static_cast<size_t>(n)); err != 0) {
        s.Drop();
        throw FtpError("Erro ao gravar o arquivo: " + std::string(std::strerror(err)), s.lastReply);
      }
      written = after;
      s.counted = written;
      // Start writing the file to disk as it arrives: the flush before it replaces the
      // installed file then finds little left to write.
      constexpr int64_t kWriteBackStep = 8 << 20;
      if (written - writeBackFrom >= kWriteBackStep) {
        platform::StartWriteBack(fd, writeBackFrom, written - writeBackFrom);
        writeBackFrom = written;
      }
      if (onWork) onWork(this, TWorkMode::wmRead, written);
    }
    data.Close();
    if (total >= 0 && written < total)
      s.Fail(kPartial, "transfer closed with " + std::to_string(total - written) + " bytes remaining to read");
    r = s.ReadReply();
    if (r.code != 226 && r.code != 250)
      s.Fail(kPartial, "server did not report OK, got " + std::to_string(r.code));
    if (!begun) begin();
  } catch (...) {
    s.Drop();
    try {
      end();
    } catch (...) {
    }
    throw;
  }
  end();
}

}  // namespace nuv::net
