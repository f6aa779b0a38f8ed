/*
 * Opens or creates the lock file without following a link, checks that it is a regular file, then
 * tries flock without waiting; only the would-block case gives an empty result.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Eintr.h"

namespace nuv::platform {

std::optional<TFileLock> TFileLock::TryAcquire(const std::string& path) {
  // O_NONBLOCK keeps a FIFO at that path from blocking the open.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644));
  if (!fd.valid()) throw std::system_error(errno, std::generic_category(), path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
    throw std::system_error(err, std::generic_category(), path);
  }
  if (RetryOnEintr([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) return std::nullopt;
    throw std::system_error(err, std::generic_category(), path);
  }
  return TFileLock(path, std::move(fd));
}

}  // namespace nuv::platform
