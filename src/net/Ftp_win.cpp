// Windows: FtpClient is the socket client (WinINet is not for services, misreports SIZE and
// cannot reach an FTP server through an HTTP proxy).
#include "net/Ftp.h"
#include "net/FtpSocketClient.h"

namespace nuv::net {

struct FtpClient::Impl {
  explicit Impl(FtpOptions options) : client(std::move(options)) {}
  FtpSocketClient client;
};

FtpClient::FtpClient(FtpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FtpClient::~FtpClient() = default;

void FtpClient::Connect() { impl_->client.Connect(); }
int64_t FtpClient::Size(const std::string& name) { return impl_->client.Size(name); }
void FtpClient::Retrieve(const std::string& name, int fd) { impl_->client.Retrieve(name, fd); }

}  // namespace nuv::net
