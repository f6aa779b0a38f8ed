#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ImageSource.h"

namespace nuv::platform {

namespace {

struct Opened {
  int fd = -1;
  uint64_t size = 0;
};

Opened OpenRegularFile(const std::string& path, uint64_t limit) {
  // O_NONBLOCK keeps a FIFO from holding us up; it does not affect regular files.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
    ::close(fd);
    return {};
  }
  return {fd, std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)};
}

}  // namespace

FileImageSource::FileImageSource(const std::string& path, uint64_t limit) : ImageSource(0) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  Opened o = OpenRegularFile(path, limit);
  handle_ = o.fd;
  setSize(o.size);
}

FileImageSource::~FileImageSource() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

bool FileImageSource::readRaw(uint64_t offset, void* dst, size_t len) const {
  if (handle_ == kNoHandle) return false;
  auto* out = static_cast<char*>(dst);
  while (len > 0) {
    ssize_t n = ::pread(static_cast<int>(handle_), out, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // error, or the file shrank under us
    out += n;
    offset += static_cast<uint64_t>(n);
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace nuv::platform
