#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installers/zipreader/ZipReader.h"
#include "platform/InstallFiles.h"

namespace nuv {

// Kind of a progress event of the extraction.
enum class TZipProgressKind {
  zpkTotalFiles,  // announcement: number of files to extract
  zpkTotalSize,   // announcement: number of bytes to extract
  zpkNewFile,     // a file is about to be written
  zpkProgress,    // bytes of the running extraction were written
  zpkEndOfItem,   // a file was written completely
  zpkEndOfBatch,  // the extraction ended
};

struct TZipProgressDetails {
  TZipProgressKind kind = TZipProgressKind::zpkProgress;
  std::string itemName;       // stored name of the current entry (file events)
  int32_t totalPercent = 0;   // 0..100 of the whole extraction
  uint64_t totalBytes = 0;    // bytes to extract
  uint64_t writtenBytes = 0;  // bytes written so far
};

using TZipProgressHandler = std::function<void(const TZipProgressDetails& details)>;

// One entry of the opened archive, as the extraction will treat it.
struct TZipEntry {
  uint64_t index = 0;  // in the reader's entries
  // The stored name decoded to UTF-8: as UTF-8 when the entry is flagged so or its bytes are
  // valid UTF-8, otherwise from code page 850 (the OEM code page of Portuguese Windows).
  std::string storedName;
  // The file name alone (after the last '/' or '\'), under which the entry is written into
  // the base folder; empty when the entry is not extracted (folder, link, empty or unusable
  // name).
  std::string fileName;
  uint64_t size = 0;  // uncompressed size as announced by the central directory
  uint32_t mode = 0;  // permission bits to give the written file
  uint16_t method = 0;
  bool encrypted = false;
  bool hasCrc = false;
  uint32_t crc = 0;
};

// A staged copy of an entry: a temporary file in the base folder, whole, checked and flushed.
struct TZipStagedFile {
  const TZipEntry* entry = nullptr;
  std::unique_ptr<platform::TExclusiveFile> file;
};

// Reader and extractor of zip archives. Extraction keeps no folder names: every entry is
// staged under a temporary name in the base folder, from where the installer moves it to
// its file name. Data is streamed through one fixed buffer. The archive is read by the
// build's zip reader (DefaultZipReaderKind) unless another is chosen.
class TZipExtractor {
 public:
  // Bounds of what an archive may ask for.
  static constexpr uint64_t kMaxEntries = TZipReaderLimits{}.maxEntries;
  static constexpr uint64_t kMaxTotalSize = uint64_t{16} * 1024 * 1024 * 1024;
  static constexpr size_t kBufferSize = 256 * 1024;
  // Prefix of the temporary files of an install; no module ships a file named so.
  static constexpr const char* kTempPrefix = ".~nuvinst-";

  TZipExtractor();
  ~TZipExtractor();
  TZipExtractor(const TZipExtractor&) = delete;
  TZipExtractor& operator=(const TZipExtractor&) = delete;

  void SetName(const std::string& name) { name_ = name; }
  const std::string& Name() const { return name_; }
  void SetZipFileName(const std::string& fileName);
  const std::string& ZipFileName() const { return zipFileName_; }
  void SetExtrBaseDir(const std::string& folder) { baseDir_ = folder; }
  const std::string& ExtrBaseDir() const { return baseDir_; }
  void SetOnProgress(TZipProgressHandler handler) { onProgress_ = std::move(handler); }
  void SetReaderKind(TZipReaderKind kind) { readerKind_ = kind; }
  TZipReaderKind ReaderKind() const { return readerKind_; }

  // Reads the archive's directory. Throws std::runtime_error with the reason when the file
  // cannot be read as an archive; throws TNUVException when it holds too many entries or a
  // name too long.
  void Open();
  // The same from bytes in memory that outlive the extractor's use of them.
  void OpenFromMemory(const void* data, size_t size);
  void Close();
  bool IsOpen() const { return reader_ != nullptr; }

  const std::vector<TZipEntry>& Entries() const { return entries_; }
  // Sum of the announced sizes of the entries that are extracted.
  uint64_t TotalSize() const;

  // Checks, before anything is written, that every extracted entry can be read: a method
  // the reader decodes, no encryption, no two entries with one file name (ignoring case),
  // sizes within bounds. Throws TNUVException saying which entry fails and why.
  void CheckEntries() const;
  // Throws TNUVException when the base folder has less free space than TotalSize().
  void CheckFreeSpace() const;

  // Writes every extracted entry to a temporary file of its own in the base folder, checks
  // its size and CRC, and flushes them all to disk. A failure removes every temporary file already
  // written and throws TNUVException; nothing else in the folder is touched.
  std::vector<TZipStagedFile> Stage();

 private:
  void ReadDirectory(std::unique_ptr<IZipReader> reader);
  void StageEntry(const TZipEntry& entry, platform::TExclusiveFile& out, char* buffer, uint64_t totalBytes,
                  uint64_t& written, int32_t& lastPercent);
  void Report(TZipProgressKind kind, const std::string& item, uint64_t total, uint64_t written,
              int32_t percent);

  std::string name_;
  std::string zipFileName_;
  std::string baseDir_;
  TZipProgressHandler onProgress_;
  TZipReaderKind readerKind_ = DefaultZipReaderKind();
  std::unique_ptr<IZipReader> reader_;
  std::vector<TZipEntry> entries_;
};

// The file name alone of a stored entry name; empty when nothing usable is left.
std::string ZipEntryFileName(const std::string& storedName);

}  // namespace nuv
