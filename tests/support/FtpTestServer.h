#pragma once
#include <string>
#include <vector>

#include <sys/types.h>

namespace nuv::test {

// A loopback FTP server (pyftpdlib, tests/support/ftp_server.py) with one account whose root is
// `home`, on 127.0.0.1 with a free port; started by the constructor, stopped by the destructor.
// Both active (PORT/EPRT) and passive (PASV/EPSV) data connections are accepted.
class FtpTestServer {
 public:
  FtpTestServer(const std::string& user, const std::string& password, const std::string& home);
  ~FtpTestServer();
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  int port() const { return port_; }
  // Command lines received so far, in order, from every session ("USER x", "PORT ...", "RETR f").
  std::vector<std::string> Commands() const;
  // True when some received command line starts with `verb` (case-sensitive, e.g. "EPSV").
  bool Received(const std::string& verb) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string logPath_;
};

}  // namespace nuv::test
