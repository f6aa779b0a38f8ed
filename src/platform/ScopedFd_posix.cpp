/*
 * POSIX versions of the descriptor owner's close and of the looped I/O helpers. Each helper
 * retries interrupted calls through RetryOnEintr and returns an errno value instead of throwing.
 */
#include "platform/ScopedFd.h"

#include <unistd.h>

#include <cerrno>

#include "platform/Eintr.h"

namespace nuv::platform {

void ScopedFd::reset(int fd) noexcept {
  // Not retried on EINTR: Linux has released the descriptor even then.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int ScopedFd::Close() noexcept {
  if (fd_ < 0) return 0;
  // fd_ is cleared even when close fails, so the descriptor is never closed twice.
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

int WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = RetryOnEintr([&] { return ::write(fd, data, size); });
    if (n < 0) return errno;
    // A write that accepts nothing for a non-empty request would loop forever, so it ends the loop
    // as EIO.
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadUpTo(int fd, char* data, std::size_t size, std::size_t& got) noexcept {
  got = 0;
  while (got < size) {
    const ssize_t n = RetryOnEintr([&] { return ::read(fd, data + got, size - got); });
    if (n < 0) return errno;
    // Zero bytes read means the end of the file. got then reports the shorter count.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadUpToAt(int fd, char* data, std::size_t size, int64_t offset, std::size_t& got) noexcept {
  got = 0;
  while (got < size) {
    const ssize_t n = RetryOnEintr(
        [&] { return ::pread(fd, data + got, size - got, static_cast<off_t>(offset + static_cast<int64_t>(got))); });
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadAll(int fd, std::string& bytes) {
  char buf[65536];
  for (;;) {
    // The buffer holds 64 KiB on the stack. On an error, bytes keeps everything appended before
    // it.
    const ssize_t n = RetryOnEintr([&] { return ::read(fd, buf, sizeof buf); });
    if (n < 0) return errno;
    if (n == 0) return 0;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace nuv::platform
