#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/AppendLog.h"
#include "platform/ScopedFd.h"
#include "platform/AppendLogBytes.h"

namespace nuv::platform {
namespace {

using Fd = ScopedFd;

[[noreturn]] void Throw(int err, const std::string& what) { throw std::system_error(err, std::generic_category(), what); }

// Opens the log for appending and reading its head; creates it (0640) when missing.
Fd OpenLog(const std::string& path, bool& created) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0) {
      created = false;
      return Fd(fd);
    }
    if (errno != ENOENT) Throw(errno, path);
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0640);
    if (fd >= 0) {
      created = true;
      // The process umask could have taken more; it never adds any.
      ::fchmod(fd, 0640);
      return Fd(fd);
    }
    if (errno != EEXIST) Throw(errno, path);
    // Created by someone else in between: open it as it is.
  }
  Throw(EAGAIN, path);
}

}  // namespace

void AppendLogLine(const std::string& path, std::string_view line) {
  bool created = false;
  Fd fd = OpenLog(path, created);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Throw(errno, path);
  if (!S_ISREG(st.st_mode)) Throw(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);

  const std::string bytes =
      LogLineBytes(line, created ? 0 : static_cast<int64_t>(st.st_size), [&](char* buf, size_t size, int64_t offset) {
        size_t got = 0;
        if (const int err = ReadUpToAt(fd.get(), buf, size, offset, got); err != 0) Throw(err, path);
        return got;
      });

  // One write: lines of other writers never land inside this one.
  if (const int err = WriteAll(fd.get(), bytes.data(), bytes.size()); err != 0) Throw(err, path);
  if (fd.Close() != 0) Throw(errno, path);
}

}  // namespace nuv::platform
