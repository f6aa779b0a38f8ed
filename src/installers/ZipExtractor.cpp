#include "installers/ZipExtractor.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "contracts/NUVException.h"
#include "platform/Text.h"

namespace nuv {
namespace {

// Systems that write an entry's attributes (the high byte of "version made by").
constexpr uint8_t kHostDos = 0;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostNtfs = 10;
constexpr uint8_t kHostVfat = 14;

// Permission bits for an entry, or 0 when the entry is not a regular file. Like Info-ZIP
// unzip, the rwx bits stored by a Unix archiver are kept; setuid, setgid and sticky never
// are. Unlike unzip the process's umask always applies, so an archive cannot hand out more
// access than any other file this process creates.
uint32_t EntryMode(uint8_t opsys, uint32_t attributes, uint32_t mask) {
  uint32_t perm = 0666;
  if (opsys == kHostUnix) {
    const uint32_t unixMode = attributes >> 16;
    const uint32_t type = unixMode & 0170000;
    if (type != 0 && type != 0100000) return 0;  // folders, links, devices, fifos
    if ((unixMode & 0777) != 0) perm = unixMode & 0777;
  } else if (opsys == kHostDos || opsys == kHostNtfs || opsys == kHostVfat) {
    if (attributes & 0x10) return 0;     // folder attribute
    if (attributes & 0x01) perm = 0444;  // read-only attribute
  }
  const uint32_t mode = perm & ~mask & 0777;
  return mode == 0 ? 0400 : mode;  // the owner can always read what was extracted
}

// A stored name as it may appear in a message: control characters become '?'.
std::string Quoted(const std::string& name) {
  std::string out = "\"" + name + "\"";
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

bool UsableFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

const char* MethodName(uint16_t method) {
  switch (method) {
    case 9: return "Deflate64";
    case 12: return "BZIP2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 98: return "PPMd";
    default: return nullptr;
  }
}

}  // namespace

std::string ZipEntryFileName(const std::string& storedName) {
  const auto sep = storedName.find_last_of("/\\");
  std::string name = sep == std::string::npos ? storedName : storedName.substr(sep + 1);
  return UsableFileName(name) ? name : std::string();
}

TZipExtractor::TZipExtractor() = default;

TZipExtractor::~TZipExtractor() { Close(); }

void TZipExtractor::SetZipFileName(const std::string& fileName) {
  zipFileName_ = fileName;
  if (!zipFileName_.empty() && zipFileName_.front() != '/') {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) zipFileName_ = cwd.string() + "/" + zipFileName_;
  }
}

void TZipExtractor::Close() {
  reader_.reset();
  entries_.clear();
}

// Archives written to a pipe or by libarchive carry their sizes and CRCs in data descriptors
// after the data, with zeros in the local headers; the central directory is the reference
// (as for unzip and 7-Zip), and every entry's size and CRC are checked while it is staged.
void TZipExtractor::Open() {
  Close();
  ReadDirectory(OpenZipReader(readerKind_, zipFileName_));
}

void TZipExtractor::OpenFromMemory(const void* data, size_t size) {
  Close();
  ReadDirectory(OpenZipReaderFromMemory(readerKind_, data, size, zipFileName_));
}

void TZipExtractor::ReadDirectory(std::unique_ptr<IZipReader> reader) {
  const auto& all = reader->Entries();
  const uint32_t mask = platform::CurrentUmask();
  entries_.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const TZipReaderEntry& r = all[i];
    TZipEntry entry;
    entry.index = i;
    entry.storedName = r.name;
    entry.size = r.size;
    entry.method = r.method;
    entry.encrypted = r.encrypted;
    entry.hasCrc = r.hasCrc;
    entry.crc = r.crc;
    entry.mode = EntryMode(r.hostSystem, r.externalAttributes, mask);
    if (entry.mode != 0) entry.fileName = ZipEntryFileName(entry.storedName);
    // Names of the install's own temporary files and journal are never taken from an archive.
    if (entry.fileName.rfind(".~nuvinst", 0) == 0) entry.fileName.clear();
    entries_.push_back(std::move(entry));
  }
  reader_ = std::move(reader);
}

uint64_t TZipExtractor::TotalSize() const {
  uint64_t total = 0;
  for (const auto& e : entries_) {
    if (e.fileName.empty()) continue;
    total = e.size > UINT64_MAX - total ? UINT64_MAX : total + e.size;
  }
  return total;
}

void TZipExtractor::CheckEntries() const {
  std::unordered_map<std::string, const TZipEntry*> seen;
  for (const auto& e : entries_) {
    if (e.fileName.empty()) continue;
    const std::string quoted = Quoted(e.storedName);
    if (e.encrypted) {
      throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" tem a entrada " + quoted +
                          " protegida por senha, que não pode ser instalada.");
    }
    if (!reader_ || !reader_->CanDecode(e.method)) {
      const char* known = MethodName(e.method);
      throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" tem a entrada " + quoted +
                          " compactada por um método que não pode ser lido (" +
                          (known ? std::string(known) : "método " + std::to_string(e.method)) + ").");
    }
    const auto [it, inserted] = seen.emplace(platform::LowerAscii(e.fileName), &e);
    if (!inserted) {
      throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" tem duas entradas com o nome de arquivo " +
                          Quoted(e.fileName) + ": " + Quoted(it->second->storedName) + " e " + quoted + ".");
    }
  }
  if (TotalSize() > kMaxTotalSize) {
    throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" anuncia " + std::to_string(TotalSize()) +
                        " bytes, acima do limite de " + std::to_string(kMaxTotalSize) + ".");
  }
}

void TZipExtractor::Report(TZipProgressKind kind, const std::string& item, uint64_t total,
                           uint64_t written, int32_t percent) {
  if (!onProgress_) return;
  TZipProgressDetails d;
  d.kind = kind;
  d.itemName = item;
  d.totalBytes = total;
  d.writtenBytes = written;
  d.totalPercent = percent;
  onProgress_(d);
}

void TZipExtractor::CheckFreeSpace() const {
  const uint64_t total = TotalSize();
  std::error_code ec;
  const auto space = std::filesystem::space(baseDir_, ec);
  if (ec) throw TNUVException("Não foi possível consultar a pasta \"" + baseDir_ + "\": " + ec.message());
  const uint64_t freeBytes = space.available;
  if (total > freeBytes) {
    throw TNUVException("Espaço em disco insuficiente para extrair \"" + zipFileName_ + "\": são necessários " +
                        std::to_string(total) + " bytes e há " + std::to_string(freeBytes) + " livres em \"" +
                        baseDir_ + "\".");
  }
}

std::vector<TZipStagedFile> TZipExtractor::Stage() {
  if (!reader_) throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" não está aberto.");
  const uint64_t total = TotalSize();
  size_t files = 0;
  for (const auto& e : entries_) files += e.fileName.empty() ? 0 : 1;
  Report(TZipProgressKind::zpkTotalFiles, {}, total, files, 0);
  Report(TZipProgressKind::zpkTotalSize, {}, total, 0, 0);

  std::vector<TZipStagedFile> staged;
  staged.reserve(files);
  auto buffer = std::make_unique<char[]>(kBufferSize);
  uint64_t written = 0;
  int32_t lastPercent = -1;
  for (const auto& e : entries_) {
    if (e.fileName.empty()) continue;
    TZipStagedFile file;
    file.entry = &e;
    file.file = std::make_unique<platform::TExclusiveFile>(baseDir_, kTempPrefix);
    StageEntry(e, *file.file, buffer.get(), total, written, lastPercent);
    staged.push_back(std::move(file));
    platform::KillPointForTests("preparando");
  }
  // One flush for all staged files: each one was already handed to the disk when closed.
  if (files > 0) platform::SyncFileSystem(baseDir_);
  if (lastPercent != 100 && files > 0) Report(TZipProgressKind::zpkProgress, {}, total, written, 100);
  Report(TZipProgressKind::zpkEndOfBatch, {}, total, written, 100);
  return staged;
}

void TZipExtractor::StageEntry(const TZipEntry& entry, platform::TExclusiveFile& out, char* buffer,
                               uint64_t totalBytes, uint64_t& written, int32_t& lastPercent) {
  const std::string quoted = Quoted(entry.storedName);
  Report(TZipProgressKind::zpkNewFile, entry.storedName, totalBytes, written, std::max(lastPercent, 0));

  std::unique_ptr<TZipEntryStream> in;
  try {
    in = reader_->OpenEntry(static_cast<size_t>(entry.index));
  } catch (const TZipDataError& e) {
    throw TNUVException("Não foi possível ler " + quoted + " do arquivo compactado: " + e.what());
  }
  // The stream checks the size and the CRC as the content goes by.
  for (;;) {
    size_t count = 0;
    try {
      count = in->Read(buffer, kBufferSize);
    } catch (const TZipDataError& e) {
      throw TNUVException("Erro ao extrair " + quoted + ": " + e.what());
    }
    if (count == 0) break;
    out.Write(buffer, count);
    written += count;
    const int32_t percent =
        totalBytes == 0 ? 100 : static_cast<int32_t>(static_cast<long double>(written) * 100 / totalBytes);
    if (percent != lastPercent) {
      lastPercent = percent;
      Report(TZipProgressKind::zpkProgress, entry.storedName, totalBytes, written, percent);
    }
  }
  out.SetMode(entry.mode);
  out.CloseForLaterSync();
  Report(TZipProgressKind::zpkEndOfItem, entry.storedName, totalBytes, written, std::max(lastPercent, 0));
}

}  // namespace nuv
