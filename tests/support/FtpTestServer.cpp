#include "support/FtpTestServer.h"

#include "support/PythonServer.h"

namespace nuv::test {

FtpTestServer::FtpTestServer(const std::string& user, const std::string& password, const std::string& home)
    : log_(std::make_unique<ServerLog>()),
      server_(std::make_unique<PythonServer>(
          "ftp_server.py",
          std::vector<std::string>{"--user", user, "--password", password, "--home", home, "--log", log_->path()})) {}

FtpTestServer::~FtpTestServer() = default;

int FtpTestServer::port() const { return server_->port(); }

std::vector<std::string> FtpTestServer::Commands() const { return log_->Lines(); }

bool FtpTestServer::Received(const std::string& verb) const {
  for (const auto& line : Commands())
    if (line.compare(0, verb.size(), verb) == 0) return true;
  return false;
}

ConnectProxyTestServer::ConnectProxyTestServer(const std::string& user, const std::string& password)
    : log_(std::make_unique<ServerLog>()),
      server_(std::make_unique<PythonServer>(
          "connect_proxy.py",
          std::vector<std::string>{"--user", user, "--password", password, "--log", log_->path()})) {}

ConnectProxyTestServer::~ConnectProxyTestServer() = default;

int ConnectProxyTestServer::port() const { return server_->port(); }

std::vector<std::string> ConnectProxyTestServer::Requests() const { return log_->Lines(); }

}  // namespace nuv::test
