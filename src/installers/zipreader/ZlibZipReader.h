#pragma once
#include <memory>
#include <string>
#include <vector>

#include "installers/zipreader/ZipReader.h"

namespace nuv {

// Where the zlib reader takes the archive's bytes from: a file or memory.
class IZipByteSource {
 public:
  virtual ~IZipByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Up to `size` bytes at `offset`; fewer only at the end. Throws TZipDataError.
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;
};

// The archive reader of our own: the central directory (ZIP64 included) read within the
// limits, stored and deflated entries decoded with zlib. Every offset and size is checked
// against the archive before it is used, so nothing is ever read outside it: an entry's data
// lies between its local header and the central directory.
class TZlibZipReader final : public IZipReader {
 public:
  static std::unique_ptr<IZipReader> Open(const std::string& path, const TZipReaderLimits& limits);
  static std::unique_ptr<IZipReader> OpenFromMemory(const void* data, size_t size, const std::string& label,
                                                    const TZipReaderLimits& limits);

  TZlibZipReader(std::unique_ptr<IZipByteSource> source, std::string label, const TZipReaderLimits& limits);

  const std::vector<TZipReaderEntry>& Entries() const override { return entries_; }
  bool CanDecode(uint16_t method) const override { return method == 0 || method == 8; }
  std::unique_ptr<TZipEntryStream> OpenEntry(size_t index) override;

 private:
  struct Directory {
    uint64_t count = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  void ReadDirectory();
  Directory FindDirectory(uint64_t eocd) const;
  void ReadEntries(const Directory& dir);

  std::unique_ptr<IZipByteSource> source_;
  std::string label_;
  TZipReaderLimits limits_;
  std::vector<TZipReaderEntry> entries_;
  std::vector<uint64_t> localOffsets_;  // of each entry's local header
  uint64_t dataEnd_ = 0;                // the central directory's start: no entry data beyond
};

}  // namespace nuv
