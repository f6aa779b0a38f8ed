#include "platform/RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/ScopedFd.h"

namespace nuv::platform {
namespace {

[[noreturn]] void ThrowErrno(int err, const std::string& path) {
  throw std::system_error(err, std::generic_category(), "\"" + path + "\"");
}

}  // namespace

TRandomAccessFile::TRandomAccessFile(const std::string& path) : path_(path) {
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) ThrowErrno(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowErrno(errno, path);
  if (!S_ISREG(st.st_mode)) ThrowErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
  size_ = static_cast<uint64_t>(st.st_size);
  // Archives are read front to back, entry after entry.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  native_ = fd.release();
}

TRandomAccessFile::~TRandomAccessFile() {
  // The descriptor (or -1) goes back to an owner, which closes it.
  const ScopedFd owned(static_cast<int>(native_));
}

size_t TRandomAccessFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  constexpr auto kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
  if (offset > kMaxOffset) return 0;  // past any file's end
  size = static_cast<size_t>(std::min<uint64_t>(size, kMaxOffset - offset));
  size_t done = 0;
  if (const int err = ReadUpToAt(static_cast<int>(native_), static_cast<char*>(buffer), size,
                                 static_cast<int64_t>(offset), done);
      err != 0) {
    ThrowErrno(err, path_);
  }
  return done;
}

}  // namespace nuv::platform
