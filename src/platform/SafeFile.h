#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/ScopedFd.h"

namespace nuv::platform {

// A file written beside its destination and put in its place only when whole.
//
// The temporary file is created exclusively (O_EXCL) and never through a symbolic link
// (O_NOFOLLOW), in the destination's own folder, so the final rename is atomic. Until
// Commit() the destination is not touched; a temporary file that is not committed is removed
// by the destructor. Commit() flushes the data to disk before the rename, and the rename
// replaces whatever name is at the destination (a symbolic link placed there is replaced, its
// target is never written). The temporary file is ".<name>.nuvdl-<8 hex digits>"; such files
// of the same destination left by a killed process are removed when the next one is created.
class ReplacementFile {
 public:
  // Throws std::system_error when the temporary file cannot be created.
  explicit ReplacementFile(std::string destination);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& destination() const { return destination_; }
  const std::string& temporaryPath() const { return temp_; }

  // Writes all bytes; throws std::system_error.
  void Write(const char* data, std::size_t size);
  // Flushes, closes and renames onto the destination; throws std::system_error (the
  // temporary file is then removed and the destination left as it was).
  void Commit();
  // Removes the temporary file now (the destructor does it otherwise).
  void Discard() noexcept;

 private:
  std::string destination_;
  std::string temp_;
  ScopedFd fd_;
  bool committed_ = false;
};

// A file opened for reading, as bytes; errors are std::system_error naming the file.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  int64_t size() const;
  // Up to `size` bytes; 0 at the end of the file.
  std::size_t Read(char* data, std::size_t size);

 private:
  std::string path_;
  ScopedFd fd_;
};

// WriteAll(fd, data, size), the full write to a descriptor, is in ScopedFd.h.
// Asks the system to start writing a range of the file to disk now, without waiting, so that
// a later flush of a large file has little left to do. Best effort: errors are ignored.
void StartWriteBack(int fd, int64_t offset, int64_t length) noexcept;

// Bytes that an unprivileged writer may still use on the file system of an open file;
// -1 when unknown.
int64_t FreeBytesOf(int fd) noexcept;

// True when the name holds a regular file itself (not a symbolic link, a folder or a device).
bool IsRegularFileNoFollow(const std::string& path) noexcept;

// Renames `from` to `to` only when `from` is a regular file itself; false otherwise or when the
// rename fails. The name `to` is replaced, never followed.
bool RenameRegularFile(const std::string& from, const std::string& to) noexcept;

// A folder the service writes into as root must be its own: owned by root or by the
// effective user, and not writable by group or others (as sshd's StrictModes). Returns an
// empty text when the folder is acceptable or does not exist; otherwise one line naming the
// folder, its owner and its mode.
std::string UnsafeFolderReason(const std::string& folder);
// The first unacceptable folder of a list, as above; empty when every one is acceptable.
std::string UnsafeFolderReason(std::initializer_list<std::string> folders);

}  // namespace nuv::platform
