#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nuv::platform {

// Random read access to the bytes of an executable image, limited to a window at its start.
// Every read is checked against the window: a read that does not fit fails and writes
// nothing useful.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  uint64_t size() const { return size_; }
  // Reads exactly len bytes at offset; false when they are not all there.
  bool read(uint64_t offset, void* dst, size_t len) const;

 protected:
  explicit ImageSource(uint64_t size) : size_(size) {}
  void setSize(uint64_t size) { size_ = size; }
  virtual bool readRaw(uint64_t offset, void* dst, size_t len) const = 0;

 private:
  uint64_t size_;
};

class MemoryImageSource final : public ImageSource {
 public:
  MemoryImageSource(std::string_view bytes, uint64_t limit);

 private:
  bool readRaw(uint64_t offset, void* dst, size_t len) const override;
  std::string_view bytes_;
};

// A regular file opened read-only; reads at offsets, so only the parts asked for are read.
class FileImageSource final : public ImageSource {
 public:
  // Opening never blocks and never throws: a missing file, a folder, a pipe or a device
  // gives a source that is not open and holds no bytes.
  FileImageSource(const std::string& path, uint64_t limit);
  ~FileImageSource() override;
  FileImageSource(const FileImageSource&) = delete;
  FileImageSource& operator=(const FileImageSource&) = delete;
  bool isOpen() const { return handle_ != kNoHandle; }

 private:
  bool readRaw(uint64_t offset, void* dst, size_t len) const override;
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;  // file descriptor or HANDLE
};

}  // namespace nuv::platform
