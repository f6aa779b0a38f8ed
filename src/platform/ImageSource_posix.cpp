#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "platform/ImageSource.h"
#include "platform/ScopedFd.h"

namespace nuv::platform {

namespace {

struct Opened {
  ScopedFd fd;
  uint64_t size = 0;
};

Opened OpenRegularFile(const std::string& path, uint64_t limit) {
  // O_NONBLOCK keeps a FIFO from holding us up; it does not affect regular files.
  ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return {};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return {};
  return {std::move(fd), std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)};
}

}  // namespace

FileImageSource::FileImageSource(const std::string& path, uint64_t limit) : ImageSource(0) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  Opened o = OpenRegularFile(path, limit);
  handle_ = o.fd.release();
  setSize(o.size);
}

FileImageSource::~FileImageSource() {
  // The descriptor (or kNoHandle, -1) goes back to an owner, which closes it.
  const ScopedFd owned(static_cast<int>(handle_));
}

bool FileImageSource::readRaw(uint64_t offset, void* dst, size_t len) const {
  if (handle_ == kNoHandle) return false;
  // Fewer bytes than asked: the file shrank under us.
  size_t got = 0;
  return ReadUpToAt(static_cast<int>(handle_), static_cast<char*>(dst), len, static_cast<int64_t>(offset), got) == 0 &&
         got == len;
}

}  // namespace nuv::platform
