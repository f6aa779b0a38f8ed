/*
 * Implements the positional reader over a POSIX descriptor. The constructor opens the path
 * read-only, checks the opened descriptor with fstat and records its size. ReadAt then loops over
 * pread, which never moves a shared file position, so concurrent reads at different offsets do not
 * interfere. Every failure becomes a std::system_error whose text is the quoted path.
 */
#include "platform/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

namespace nuv::platform {
namespace {

[[noreturn]] void ThrowErrno(int err, const std::string& path) {
  throw std::system_error(err, std::generic_category(), "\"" + path + "\"");
}

}  // namespace

TRandomAccessFile::TRandomAccessFile(const std::string& path) : path_(path) {
  // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal device
  // from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) ThrowErrno(errno, path);
  struct stat st {};
  int err = 0;
  // Checking the open descriptor rather than the name judges exactly the object that was opened.
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    // A folder reports EISDIR; any other non-regular type, such as a FIFO or a device, reports
    // EINVAL.
    err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (err != 0) {
    ::close(fd);
    // The descriptor is closed before throwing, because a throwing constructor never runs the
    // destructor.
    ThrowErrno(err, path);
  }
  native_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  // Archives are read front to back, entry after entry.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

TRandomAccessFile::~TRandomAccessFile() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

size_t TRandomAccessFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  constexpr auto kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  while (done < size) {
    // Written as a subtraction so that offset + done cannot overflow. For example, at offset ==
    // kMaxOffset one byte is read, then the loop stops.
    if (offset > kMaxOffset - done) break;  // past any file's end
    // Each call asks for at most 1 GiB (1u << 30).
    const ssize_t n = ::pread(static_cast<int>(native_), out + done, std::min<size_t>(size - done, 1u << 30),
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      // An interrupted call is retried with the same chunk.
      if (errno == EINTR) continue;
      ThrowErrno(errno, path_);
    }
    // A zero return means the end of the file.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace nuv::platform
