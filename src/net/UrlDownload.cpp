#include "net/UrlDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "net/Http.h"

namespace nuv::net {
namespace {

constexpr long kConnectTimeoutMs = 30000;

// Closes and, unless kept, deletes a temporary file.
class TempFile {
 public:
  explicit TempFile(const std::string& target) : path_(target + ".XXXXXX") {
    std::vector<char> name(path_.begin(), path_.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) return;
    created_ = true;
    path_ = name.data();
    ::fchmod(fd_, 0644);  // an ordinary file once in place, not a private temporary
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !kept_) std::remove(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the file and moves it to target; false when either fails.
  bool CommitTo(const std::string& target) {
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return false;
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    kept_ = true;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

}  // namespace

bool UrlDownloadToFile(const std::string& url, const std::string& path) {
  TempFile temp(path);
  if (!temp.valid()) return false;
  HttpOptions options;
  options.followRedirects = true;
  options.connectTimeoutMs = kConnectTimeoutMs;
  try {
    HttpGetToFile(url, temp.fd(), options);
  } catch (const std::exception&) {
    return false;
  }
  return temp.CommitTo(path);
}

}  // namespace nuv::net
