#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "net/Ftp.h"

namespace nuv::net {

// The FTP client of the Windows build, written over the platform's TCP socket (the system's
// own FTP client there cannot be used by a service, misreports SIZE and cannot go through an
// HTTP proxy). Same options, operations and error texts as FtpClient on libcurl: IPv4, binary
// transfers (TYPE I), passive (EPSV, then PASV) or active (EPRT, then PORT) data connections,
// SIZE and RETR, the proxy methods none, user@site, transparent and HTTP CONNECT tunnel. The
// connect time-out covers the connection and the log-in; every operation ends under the
// low-speed bound and on a stop request. The code is portable, so it is tested on Linux too.
class FtpSocketClient {
 public:
  // Throws TNUVException for a proxy method that is not supported, FtpError for a bad host.
  explicit FtpSocketClient(FtpOptions options);
  ~FtpSocketClient();
  FtpSocketClient(const FtpSocketClient&) = delete;
  FtpSocketClient& operator=(const FtpSocketClient&) = delete;

  // Connects, logs in and changes to the remote directory.
  void Connect();
  // SIZE of a file of the remote directory; -1 when the server does not say.
  int64_t Size(const std::string& name);
  // RETR of a file of the remote directory into a file that the caller opened, as
  // FtpClient::Retrieve.
  void Retrieve(const std::string& name, int fd);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuv::net
