#include "platform/ScopedFd.h"

#include <algorithm>

#include "platform/WinFileHandle.h"
#include "platform/WinHandle.h"

namespace nuv::platform {
namespace {

// The C runtime reads and writes at most INT_MAX bytes a call.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

void ScopedFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = fd;
}

int ScopedFd::Close() noexcept {
  if (fd_ < 0) return 0;
  const int rc = ::_close(fd_);
  fd_ = -1;
  return rc;
}

int WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const int n = ::_write(fd, data, static_cast<unsigned>(std::min(size, kMaxChunk)));
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return ENOSPC;  // the runtime reports a full disk as nothing written
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadUpTo(int fd, char* data, std::size_t size, std::size_t& got) noexcept {
  got = 0;
  while (got < size) {
    const int n = ::_read(fd, data + got, static_cast<unsigned>(std::min(size - got, kMaxChunk)));
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

// Through the handle (the file position moves to the end of what was read).
int ReadUpToAt(int fd, char* data, std::size_t size, int64_t offset, std::size_t& got) noexcept {
  got = 0;
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  return ReadUpToAt(h, data, size, offset, got) == 0 ? 0 : EIO;
}

int ReadAll(int fd, std::string& bytes) {
  char buf[65536];
  for (;;) {
    const int n = ::_read(fd, buf, sizeof buf);
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) return 0;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace nuv::platform
