#include <fcntl.h>
#include <sys/stat.h>

#include "platform/PrivateFile.h"
#include "platform/ScopedFd.h"

namespace nuv::platform {

bool CreatePrivateFileIfMissing(const std::string& path) noexcept {
  // O_EXCL: a name that exists, a dangling link included, is never opened.
  ScopedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  ::fchmod(fd.get(), 0600);  // whatever the umask
  return true;
}

}  // namespace nuv::platform
