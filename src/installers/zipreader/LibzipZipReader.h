/*
 * Declares the libzip-backed archive reader. A reader exists only through Open or OpenFromMemory,
 * which read and check the directory before handing it out.
 */
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "installers/zipreader/ZipReader.h"

// libzip's archive type is declared here, so users of this header need not include zip.h.
struct zip;

namespace nuv {

// The archive reader on libzip (Linux): every method libzip decodes (Store, Deflate, BZIP2).
class TLibzipZipReader final : public IZipReader {
 public:
  static std::unique_ptr<IZipReader> Open(const std::string& path, const TZipReaderLimits& limits);
  static std::unique_ptr<IZipReader> OpenFromMemory(const void* data, size_t size, const std::string& label,
                                                    const TZipReaderLimits& limits);
  ~TLibzipZipReader() override;
  TLibzipZipReader(const TLibzipZipReader&) = delete;
  TLibzipZipReader& operator=(const TLibzipZipReader&) = delete;

  const std::vector<TZipReaderEntry>& Entries() const override { return entries_; }
  bool CanDecode(uint16_t method) const override;
  std::unique_ptr<TZipEntryStream> OpenEntry(size_t index) override;

 private:
  // Takes ownership of an opened archive; the destructor discards it.
  TLibzipZipReader(zip* archive, std::string label);
  void ReadDirectory(const TZipReaderLimits& limits);

  zip* archive_;
  std::string label_;
  std::vector<TZipReaderEntry> entries_;
};

}  // namespace nuv
