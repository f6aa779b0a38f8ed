/*
 * Starts the Python FTP and CONNECT-proxy scripts as child servers and reads their traffic back
 * from a log. Each server gets its own temporary log file, whose path is passed on the script's
 * command line, and its port comes from the PythonServer that runs the script. Because log_ is
 * declared before server_, the log exists before the script starts. It is removed only after the
 * server has been stopped.
 */
#include "support/FtpTestServer.h"

#include "support/PythonServer.h"

namespace nuv::test {
namespace {

// A path as the server (a Linux process, also under Wine) sees it.
std::string ServerPath(const std::string& path) {
#ifdef _WIN32
  return UnixPathOf(path);
#else
  return path;
#endif
}

std::vector<std::string> FtpArgs(const std::string& user, const std::string& password, const std::string& home,
                                 const std::string& log, FtpFault fault, const FtpProxyLogin& proxyLogin) {
  // Paths go through ServerPath because the script runs as a Linux process even when the tests are
  // built for Windows.
  std::vector<std::string> args{"--user", user, "--password", password, "--home", ServerPath(home),
                                "--log", ServerPath(log)};
  // Fault options are passed only for an actual fault; any kind other than kDropData becomes
  // stall-data.
  if (fault.kind != FtpFault::kNone) {
    args.insert(args.end(), {"--fault", fault.kind == FtpFault::kDropData ? "drop-data" : "stall-data",
                             "--fault-after", std::to_string(fault.after)});
  }
  // An empty command means no proxy dialogue; "SITE" maps to site and every other command maps to
  // open.
  if (!proxyLogin.command.empty()) {
    args.insert(args.end(), {"--proxy-login", proxyLogin.command == "SITE" ? "site" : "open", "--proxy-user",
                             proxyLogin.user, "--proxy-password", proxyLogin.password, "--proxy-target",
                             proxyLogin.target});
  }
  return args;
}

}  // namespace

FtpTestServer::FtpTestServer(const std::string& user, const std::string& password, const std::string& home,
                             FtpFault fault, const FtpProxyLogin& proxyLogin)
    : log_(std::make_unique<ServerLog>()),
      server_(std::make_unique<PythonServer>("ftp_server.py",
                                             FtpArgs(user, password, home, log_->path(), fault, proxyLogin))) {}

FtpTestServer::~FtpTestServer() = default;

int FtpTestServer::port() const { return server_->port(); }

std::vector<std::string> FtpTestServer::Commands() const { return log_->Lines(); }

bool FtpTestServer::Received(const std::string& verb) const {
  // Rereads the whole log on every call. An empty verb matches as soon as any line has been
  // logged.
  for (const auto& line : Commands())
    if (line.compare(0, verb.size(), verb) == 0) return true;
  return false;
}

ConnectProxyTestServer::ConnectProxyTestServer(const std::string& user, const std::string& password)
    : log_(std::make_unique<ServerLog>()),
      server_(std::make_unique<PythonServer>(
          "connect_proxy.py",
          std::vector<std::string>{"--user", user, "--password", password, "--log", ServerPath(log_->path())})) {}

ConnectProxyTestServer::~ConnectProxyTestServer() = default;

int ConnectProxyTestServer::port() const { return server_->port(); }

std::vector<std::string> ConnectProxyTestServer::Requests() const { return log_->Lines(); }

}  // namespace nuv::test
