#pragma once
// The one owner of a file descriptor in the platform layer: a POSIX descriptor, or on Windows
// a C-runtime descriptor (see WinFileHandle.h). No system header here, so that the portable
// headers can hold one; closing and the reads and writes below are in ScopedFd_<system>.cpp.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv::platform {

class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { reset(); }
  ScopedFd(ScopedFd&& other) noexcept : fd_(other.release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any (errors ignored), and takes fd.
  void reset(int fd = -1) noexcept;
  // Closes now and reports the result as close() does: 0, or -1 with errno set (a delayed
  // write error shows up here). Nothing held: 0.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

// Writes all bytes, retrying short writes and interruptions. 0, or the errno of the failure
// (a write that takes nothing counts as a full disk on Windows, EIO elsewhere).
int WriteAll(int fd, const char* data, std::size_t size) noexcept;

// Reads until `size` bytes are in or the end of the file, retrying short reads and
// interruptions; `got` is the count read (fewer than `size` only at the end). 0, or the errno
// of the failure (`got` then counts what was read before it).
int ReadUpTo(int fd, char* data, std::size_t size, std::size_t& got) noexcept;
// The same from a position of the file, without moving the file position.
int ReadUpToAt(int fd, char* data, std::size_t size, int64_t offset, std::size_t& got) noexcept;

// Appends everything from the current position to the end of the file to `bytes`. 0, or the
// errno of the failure. Throws only std::bad_alloc.
int ReadAll(int fd, std::string& bytes);

}  // namespace nuv::platform
