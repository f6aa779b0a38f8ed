#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "contracts/INuvDownload.h"

namespace nuv::net {

// FTP proxy methods, by their settings code.
enum FtpProxyMethod : int32_t {
  FTP_PROXY_NONE = 0,
  FTP_PROXY_USER_SITE = 1,        // log in to the proxy as "user@realhost"
  FTP_PROXY_SITE = 2,             // the proxy's log-in (when it has a user), "SITE realhost", the server's log-in
  FTP_PROXY_OPEN = 3,             // the same with "OPEN realhost"
  FTP_PROXY_USER_SITE_AUTH = 4,   // "USER user@proxyuser@realhost", "PASS password@proxypassword"
  FTP_PROXY_TRANSPARENT = 5,      // connect as if there were no proxy
  FTP_PROXY_USER_HOST_FWID = 6,   // "USER user@realhost proxyuser", "PASS password", "ACCT proxypassword" if asked
  FTP_PROXY_NOVELL_BM = 7,        // not supported
  FTP_PROXY_HTTP = 8,             // CONNECT tunnel through an HTTP proxy
  FTP_PROXY_CUSTOM = 9,           // not supported
};

struct FtpProxy {
  int32_t method = FTP_PROXY_NONE;
  std::string host;
  long port = 0;  // 0: 21 for FTP-style proxies, 80 for an HTTP proxy
  std::string user;
  std::string password;
};

struct FtpOptions {
  std::string host;
  long port = 21;
  std::string user;
  std::string password;
  std::string remoteDir;  // absolute, e.g. "/a/b/"
  bool passive = false;   // false: active mode, the client listens and sends PORT/EPRT
  std::optional<FtpProxy> proxy;
  long connectTimeoutMs = 0;  // 0: library default
  TWorkBeginEvent onWorkBegin;
  TWorkEvent onWork;
  TWorkEndEvent onWorkEnd;
};

// A failed FTP operation; reply() is the server's last reply code (0 when none).
class FtpError : public std::runtime_error {
 public:
  FtpError(const std::string& message, long reply) : std::runtime_error(message), reply_(reply) {}
  long reply() const { return reply_; }

 private:
  long reply_;
};

// An FTP session over IPv4, binary transfers. On Linux it runs on libcurl, except for the FTP
// proxy log-ins that libcurl does not have (methods 2, 3, 4 and 6), which take FtpSocketClient,
// as does everything on Windows. The control connection is opened by the first
// operation (log-in and change to the remote directory) and kept for the next ones; it is
// closed when the client is destroyed.
class FtpClient {
 public:
  // Throws TNUVException for a proxy method that is not supported.
  explicit FtpClient(FtpOptions options);
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Connects, logs in and changes to the remote directory.
  void Connect();
  // SIZE of a file of the remote directory; -1 when the server does not say.
  int64_t Size(const std::string& name);
  // RETR of a file of the remote directory into a file that the caller opened; the size
  // bound and the free disk are held as in HttpGetToFile. Every operation ends on a stop
  // request (TNUVOperacaoInterrompida) and under the low-speed bound.
  void Retrieve(const std::string& name, int fd);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuv::net
