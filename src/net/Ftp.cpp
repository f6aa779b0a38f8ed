#include "net/Ftp.h"

#include <cstring>

#include "contracts/NUVException.h"
#include "net/CurlSupport.h"
#include "net/FtpSocketClient.h"

namespace nuv::net {
namespace {

using detail::SetOpt;

constexpr long kFtpPort = 21;
constexpr long kHttpProxyPort = 80;

long ReplyCode(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// A host name (or IPv4 address) as it may appear in a URL and in "user@host".
void CheckHost(const std::string& host) {
  if (host.empty()) throw FtpError("Servidor FTP não informado", 0);
  for (const unsigned char c : host)
    if (c <= ' ' || c >= 0x7F || std::strchr("/?#@[]\\%:", c) != nullptr)
      throw FtpError("Nome de servidor FTP inválido: " + host, 0);
}

bool Supported(int32_t method) {
  return method == FTP_PROXY_NONE || method == FTP_PROXY_USER_SITE || method == FTP_PROXY_TRANSPARENT ||
         method == FTP_PROXY_HTTP;
}

// FTP proxy log-ins that libcurl has no way to send: the socket client does them.
bool SocketClientLogin(const std::optional<FtpProxy>& proxy) {
  return proxy && (proxy->method == FTP_PROXY_SITE || proxy->method == FTP_PROXY_OPEN ||
                   proxy->method == FTP_PROXY_USER_SITE_AUTH || proxy->method == FTP_PROXY_USER_HOST_FWID);
}

}  // namespace

struct FtpClient::Impl {
  FtpOptions options;
  std::unique_ptr<FtpSocketClient> socketClient;
  detail::CurlPtr handle = detail::NewCurl();
  char error[CURL_ERROR_SIZE] = {};
  std::string origin;  // "ftp://host:port/"
  std::string dirPath;  // escaped "%2Fa/b/" (absolute), or empty
  bool connected = false;
  TransferLimits limits = TransferLimits::FromEnvironment();
  detail::TransferGuard guard{limits};

  explicit Impl(FtpOptions o) : options(std::move(o)) {
    if (SocketClientLogin(options.proxy)) {
      socketClient = std::make_unique<FtpSocketClient>(options);
      return;
    }
    const FtpProxy* proxy = options.proxy ? &*options.proxy : nullptr;
    if (proxy != nullptr && !Supported(proxy->method))
      throw TNUVException("Método de proxy FTP não suportado: " + std::to_string(proxy->method));
    CheckHost(options.host);

    CURL* h = handle.get();
    detail::SetCommonOptions(h, error);
    guard.Install(h);
    SetOpt(h, CURLOPT_PROTOCOLS_STR, std::string("ftp"));
    SetOpt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    SetOpt(h, CURLOPT_TRANSFERTEXT, 0L);
    SetOpt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    if (options.connectTimeoutMs > 0) SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);

    std::string connectHost = options.host;
    long connectPort = options.port > 0 ? options.port : kFtpPort;
    std::string user = options.user;
    bool passive = options.passive;
    SetOpt(h, CURLOPT_PROXY, std::string());  // never a proxy from the environment
    if (proxy != nullptr && proxy->method == FTP_PROXY_USER_SITE) {
      // The proxy takes "user@realhost" and relays the session to the real server.
      CheckHost(proxy->host);
      user += "@" + options.host;
      if (connectPort != kFtpPort) user += ":" + std::to_string(connectPort);
      connectHost = proxy->host;
      connectPort = proxy->port > 0 ? proxy->port : kFtpPort;
    } else if (proxy != nullptr && proxy->method == FTP_PROXY_HTTP) {
      SetOpt(h, CURLOPT_PROXY, proxy->host);
      SetOpt(h, CURLOPT_PROXYPORT, proxy->port > 0 ? proxy->port : kHttpProxyPort);
      SetOpt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      SetOpt(h, CURLOPT_HTTPPROXYTUNNEL, 1L);
      SetOpt(h, CURLOPT_PROXYUSERNAME, proxy->user);
      SetOpt(h, CURLOPT_PROXYPASSWORD, proxy->password);
      SetOpt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      passive = true;  // a tunnel carries only connections that the client opens
    }
    SetOpt(h, CURLOPT_USERNAME, user);
    SetOpt(h, CURLOPT_PASSWORD, options.password);
    if (passive) {
      SetOpt(h, CURLOPT_FTPPORT, static_cast<const void*>(nullptr));
    } else {
      SetOpt(h, CURLOPT_FTPPORT, std::string("-"));
    }
    origin = "ftp://" + connectHost + ":" + std::to_string(connectPort) + "/";
    dirPath = EscapePath(options.remoteDir);
    if (!options.remoteDir.empty() && options.remoteDir.front() == '/') dirPath = "%2F" + dirPath;
  }

  // Each "/"-separated piece URL-escaped; empty pieces dropped; a trailing "/" kept when
  // the path had pieces.
  std::string EscapePath(const std::string& path) const {
    std::string out;
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) {
        char* piece = curl_easy_escape(handle.get(), path.data() + start, static_cast<int>(end - start));
        if (piece == nullptr) throw std::bad_alloc();
        out += piece;
        curl_free(piece);
        out += '/';
      }
      start = end + 1;
    }
    return out;
  }

  std::string FileUrl(const std::string& name) const {
    std::string file = EscapePath(name);
    if (file.empty()) throw FtpError("Nome de arquivo FTP vazio", 0);
    file.pop_back();  // no trailing "/": a file, not a folder
    return origin + dirPath + file;
  }

  [[noreturn]] void Fail(CURLcode rc) const {
    guard.ThrowIfStopped();
    std::string text = curl_easy_strerror(rc);
    if (rc == CURLE_ABORTED_BY_CALLBACK && guard.slow()) text = guard.Reason();
    if (error[0] != '\0' && std::strcmp(error, text.c_str()) != 0) text += ": " + std::string(error);
    throw FtpError(text, ReplyCode(handle.get()));
  }

  void Perform() {
    error[0] = '\0';
    guard.Restart();
    const CURLcode rc = curl_easy_perform(handle.get());
    if (rc != CURLE_OK) Fail(rc);
  }
};

FtpClient::FtpClient(FtpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FtpClient::~FtpClient() = default;

void FtpClient::Connect() {
  if (impl_->socketClient) return impl_->socketClient->Connect();
  CURL* h = impl_->handle.get();
  SetOpt(h, CURLOPT_URL, impl_->origin + impl_->dirPath);
  SetOpt(h, CURLOPT_NOBODY, 1L);
  impl_->Perform();
  impl_->connected = true;
}

int64_t FtpClient::Size(const std::string& name) {
  if (impl_->socketClient) return impl_->socketClient->Size(name);
  CURL* h = impl_->handle.get();
  SetOpt(h, CURLOPT_URL, impl_->FileUrl(name));
  SetOpt(h, CURLOPT_NOBODY, 1L);
  impl_->Perform();
  impl_->connected = true;
  curl_off_t size = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK) return -1;
  return size;
}

void FtpClient::Retrieve(const std::string& name, int fd) {
  if (impl_->socketClient) return impl_->socketClient->Retrieve(name, fd);
  CURL* h = impl_->handle.get();
  SetOpt(h, CURLOPT_URL, impl_->FileUrl(name));
  SetOpt(h, CURLOPT_NOBODY, 0L);
  detail::FdSink sink(h, fd, impl_->options.onWorkBegin, impl_->options.onWork, impl_->options.onWorkEnd);
  sink.limits = impl_->limits;
  sink.Install();
  impl_->error[0] = '\0';
  impl_->guard.Restart();
  const CURLcode rc = curl_easy_perform(h);
  detail::SetOptFn(h, CURLOPT_WRITEFUNCTION, &detail::Discard);  // the sink goes out of scope
  SetOpt(h, CURLOPT_WRITEDATA, static_cast<const void*>(nullptr));
  sink.Finish(rc == CURLE_OK);
  impl_->guard.ThrowIfStopped();
  sink.RethrowHandlerError();
  if (sink.tooLarge()) throw *sink.tooLarge();
  if (sink.writeErrno() != 0)
    throw FtpError("Erro ao gravar o arquivo: " + std::string(std::strerror(sink.writeErrno())), ReplyCode(h));
  if (rc != CURLE_OK) impl_->Fail(rc);
  impl_->connected = true;
}

}  // namespace nuv::net
