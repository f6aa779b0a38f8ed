#pragma once
#include <memory>
#include <string>
#include <vector>

namespace nuv::test {

class PythonServer;
class ServerLog;

// A fault that the FTP test server injects into every file transfer once `after` bytes of the
// file were sent: kDropData closes the data connection and answers 426, kStallData keeps it
// open and sends nothing more.
struct FtpFault {
  enum Kind { kNone, kDropData, kStallData } kind = kNone;
  long after = 0;
};

// The server playing an FTP proxy with a log-in of its own: `command` ("SITE" or "OPEN") must
// name `target` after USER `user` and PASS `password` (skipped when `user` is empty), before the
// account's own log-in.
struct FtpProxyLogin {
  std::string command;  // empty: no proxy dialogue
  std::string user;
  std::string password;
  std::string target;
};

// A loopback FTP server (pyftpdlib, tests/support/ftp_server.py) with one account whose root is
// `home`, on 127.0.0.1 with a free port; started by the constructor, stopped by the destructor.
// Both active (PORT/EPRT) and passive (PASV/EPSV) data connections are accepted.
class FtpTestServer {
 public:
  FtpTestServer(const std::string& user, const std::string& password, const std::string& home,
                FtpFault fault = {}, const FtpProxyLogin& proxyLogin = {});
  ~FtpTestServer();
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  int port() const;
  // Command lines received so far, in order, from every session ("USER x", "PORT ...", "RETR f").
  std::vector<std::string> Commands() const;
  // True when some received command line starts with `verb` (case-sensitive, e.g. "EPSV").
  bool Received(const std::string& verb) const;

 private:
  std::unique_ptr<ServerLog> log_;
  std::unique_ptr<PythonServer> server_;
};

// A loopback HTTP proxy that only tunnels (CONNECT), tests/support/connect_proxy.py. With
// credentials, a CONNECT without the matching Basic Proxy-Authorization header gets 407.
class ConnectProxyTestServer {
 public:
  explicit ConnectProxyTestServer(const std::string& user = {}, const std::string& password = {});
  ~ConnectProxyTestServer();
  ConnectProxyTestServer(const ConnectProxyTestServer&) = delete;
  ConnectProxyTestServer& operator=(const ConnectProxyTestServer&) = delete;

  int port() const;
  // One entry per request: "CONNECT host:port HTTP/1.1|<Proxy-Authorization value>".
  std::vector<std::string> Requests() const;

 private:
  std::unique_ptr<ServerLog> log_;
  std::unique_ptr<PythonServer> server_;
};

}  // namespace nuv::test
