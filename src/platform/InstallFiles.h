#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ScopedFd.h"

namespace nuv::platform {

// A new file created exclusively (never through an existing name or a symbolic link) in a
// folder, under a name made of a prefix and a random suffix. Removed at destruction unless
// Keep() was called.
class TExclusiveFile {
 public:
  // Throws TNUVException naming the folder when the file cannot be created.
  TExclusiveFile(const std::string& folder, const std::string& prefix);
  ~TExclusiveFile();
  TExclusiveFile(const TExclusiveFile&) = delete;
  TExclusiveFile& operator=(const TExclusiveFile&) = delete;

  const std::string& Path() const { return path_; }
  // The file name alone.
  std::string Name() const;
  // Writes everything; throws TNUVException ("Disco cheio ..." when the disk or the process's
  // file size limit is reached).
  void Write(const char* data, size_t size);
  void SetMode(uint32_t mode);
  // Flushes the data to the disk and closes the file; throws TNUVException on failure.
  void SyncAndClose();
  // Starts writing the data to the disk without waiting and closes the file; a later
  // SyncFileSystem waits for it. Throws TNUVException on failure.
  void CloseForLaterSync();
  // The file is no longer removed at destruction.
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  ScopedFd fd_;
  bool keep_ = false;
};

// Flushes a folder's entries (renames, creations) to the disk; failures are ignored.
void SyncFolder(const std::string& folder);
// Flushes everything written to the folder's file system (one flush for many files instead
// of one per file). Throws TNUVException on failure.
void SyncFileSystem(const std::string& folder);
// Longest file name, in bytes, that the folder's file system accepts.
size_t MaxFileNameLength(const std::string& folder);
// The process's file-creation mask, read without changing it.
uint32_t CurrentUmask();
// Type of what a path names, without following a symbolic link at its end.
enum class TPathKind { None, File, Folder, Other };
TPathKind PathKind(const std::string& path);
// Size of a regular file (not followed through a link); -1 when it cannot be read.
int64_t FileSize(const std::string& path);

// Test hook: when the environment variable NUV_TEST_KILL_AT names `step`, the process kills
// itself with SIGKILL right here. Lets tests stop an install at a chosen point for real.
void KillPointForTests(const char* step);

}  // namespace nuv::platform
