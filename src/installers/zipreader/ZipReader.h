#pragma once
// Reading zip archives (the PKZIP format): the directory of an archive and the content of
// its entries. Two readers stand behind one interface: one on libzip and one of our own on
// zlib (stored and deflated entries, ZIP64); both decode entry names by the same rule and
// check every entry's size and CRC as it is read.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace nuv {

// Damaged or unreadable archive data: a directory that cannot be read, or an entry whose
// content does not match what the directory announces.
class TZipDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bounds of what an archive may ask of a reader. An archive beyond them is refused with
// TNUVException (a readable archive that will not be read) before its directory is kept.
struct TZipReaderLimits {
  uint64_t maxEntries = 100000;
  size_t maxNameLength = 1024;  // bytes of a stored name
};

// One entry as the archive's central directory describes it.
struct TZipReaderEntry {
  // The stored name decoded to UTF-8: as UTF-8 when the entry is flagged so (the general
  // purpose flag or an Info-ZIP Unicode path field) or its bytes are valid UTF-8, otherwise
  // from code page 850 (the OEM code page of Portuguese Windows).
  std::string name;
  uint64_t size = 0;            // uncompressed
  uint64_t compressedSize = 0;
  uint32_t crc = 0;
  bool hasCrc = true;
  uint16_t method = 0;          // 0 stored, 8 deflated, ...
  bool encrypted = false;
  uint8_t hostSystem = 0;       // the system that wrote it: 0 DOS, 3 Unix, 10 NTFS, 14 VFAT, ...
  uint32_t externalAttributes = 0;
};

// The decoder of one entry's data, as a reader delivers it (no checks of its own).
class IZipRawStream {
 public:
  virtual ~IZipRawStream() = default;
  // Up to `size` bytes of content; 0 at its end. Throws TZipDataError.
  virtual size_t Read(char* buffer, size_t size) = 0;
};

// The content of one entry, checked as it is read: never more bytes than announced, and at
// its end exactly the announced size with the announced CRC. Lives no longer than its reader.
class TZipEntryStream {
 public:
  TZipEntryStream(std::unique_ptr<IZipRawStream> raw, const TZipReaderEntry& entry);
  // Up to `size` bytes of content; 0 at its end. Throws TZipDataError with the reason (in
  // the words of the log) when the content is damaged or differs from the announcement.
  size_t Read(char* buffer, size_t size);

 private:
  std::unique_ptr<IZipRawStream> raw_;
  uint64_t announced_;
  uint32_t announcedCrc_;
  bool checkCrc_;
  uint64_t read_ = 0;
  unsigned long crc_;
  bool ended_ = false;
};

class IZipReader {
 public:
  virtual ~IZipReader() = default;
  // Every entry, in archive order.
  virtual const std::vector<TZipReaderEntry>& Entries() const = 0;
  // Whether the reader decodes entries compressed by `method`.
  virtual bool CanDecode(uint16_t method) const = 0;
  // The content of entry `index`. Throws TZipDataError when its data cannot be found.
  virtual std::unique_ptr<TZipEntryStream> OpenEntry(size_t index) = 0;
};

enum class TZipReaderKind { Libzip, Zlib };

// The reader of this build: the zlib reader on Windows; on Linux libzip, or the zlib reader
// when the environment variable NUV_ZIP_READER is "zlib" (tests and benchmarks).
TZipReaderKind DefaultZipReaderKind();
// Whether this build has the reader at all (libzip is not built for Windows).
bool ZipReaderAvailable(TZipReaderKind kind);
const char* ZipReaderName(TZipReaderKind kind);

// Opens an archive file and reads its directory. Throws std::runtime_error with the reason
// (naming the file) when it cannot be read as an archive, and TNUVException when it is beyond
// the limits.
std::unique_ptr<IZipReader> OpenZipReader(TZipReaderKind kind, const std::string& path,
                                          const TZipReaderLimits& limits = {});
// The same for an archive in memory, which outlives the reader; `label` names it in errors.
std::unique_ptr<IZipReader> OpenZipReaderFromMemory(TZipReaderKind kind, const void* data, size_t size,
                                                    const std::string& label, const TZipReaderLimits& limits = {});

// A stored name's bytes as UTF-8 (see TZipReaderEntry::name); flaggedUtf8 when the entry
// says its name is UTF-8.
std::string DecodeZipEntryName(const std::string& raw, bool flaggedUtf8);

// The errors of the limits, the same whichever reader meets them.
[[noreturn]] void ThrowTooManyZipEntries(const std::string& archive, uint64_t count);
[[noreturn]] void ThrowZipNameTooLong(const std::string& archive, uint64_t length, size_t limit);

}  // namespace nuv
