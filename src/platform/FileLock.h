#pragma once
#include <optional>
#include <string>

#include "platform/ScopedFd.h"

namespace nuv::platform {

// An exclusive lock on a file (flock; LockFileEx on Windows), held from construction until
// the object is destroyed or the process ends (the kernel releases it even after SIGKILL).
// The file is created when missing (0644) and never written; it is opened without following
// a symbolic link and must be a regular file.
class TFileLock {
 public:
  // Takes the lock without waiting: empty when another open file description holds it.
  // Throws std::system_error when the file cannot be opened or locked for another reason.
  static std::optional<TFileLock> TryAcquire(const std::string& path);

  // Closing the only descriptor of the file releases the lock.
  ~TFileLock() = default;
  TFileLock(TFileLock&& other) noexcept = default;
  TFileLock& operator=(TFileLock&& other) noexcept = default;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  const std::string& Path() const { return path_; }

 private:
  TFileLock(std::string path, ScopedFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  ScopedFd fd_;
};

}  // namespace nuv::platform
