#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace nuv::platform {

// An existing file opened for reading at any offset. It has no file position of its own, so
// reads at different offsets never disturb each other. The size is the one at opening.
class TRandomAccessFile {
 public:
  // Throws std::system_error (its text names the path) when the file cannot be opened or is
  // not a regular file.
  explicit TRandomAccessFile(const std::string& path);
  ~TRandomAccessFile();
  TRandomAccessFile(const TRandomAccessFile&) = delete;
  TRandomAccessFile& operator=(const TRandomAccessFile&) = delete;

  const std::string& Path() const { return path_; }
  uint64_t Size() const { return size_; }
  // Reads up to `size` bytes at `offset` into `buffer`; fewer only where the file ends (none
  // at or past its end). Throws std::system_error naming the path on a read error.
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) const;

 private:
  std::string path_;
  uint64_t size_ = 0;
  std::intptr_t native_ = -1;  // descriptor or handle
};

}  // namespace nuv::platform
