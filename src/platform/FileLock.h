#pragma once
#include <optional>
#include <string>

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

  ~TFileLock();
  TFileLock(TFileLock&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
  TFileLock& operator=(TFileLock&& other) noexcept;
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  const std::string& Path() const { return path_; }

 private:
  TFileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_ = -1;
};

}  // namespace nuv::platform
