#include "installers/ZipExtractor.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "contracts/NUVException.h"
#include "platform/Text.h"

namespace nuv {
namespace {

// Code page 850, bytes 0x80 to 0xFF.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

std::string Cp850ToUtf8(const std::string& raw) {
  std::u16string wide;
  wide.reserve(raw.size());
  for (unsigned char c : raw) wide.push_back(c < 0x80 ? static_cast<char16_t>(c) : kCp850High[c - 0x80]);
  return platform::Utf16ToUtf8(wide);
}

// Permission bits for an entry, or 0 when the entry is not a regular file. Like Info-ZIP
// unzip, the rwx bits stored by a Unix archiver are kept; setuid, setgid and sticky never
// are. Unlike unzip the process's umask always applies, so an archive cannot hand out more
// access than any other file this process creates.
uint32_t EntryMode(uint8_t opsys, uint32_t attributes, uint32_t mask) {
  uint32_t perm = 0666;
  if (opsys == ZIP_OPSYS_UNIX) {
    const uint32_t unixMode = attributes >> 16;
    const uint32_t type = unixMode & 0170000;
    if (type != 0 && type != 0100000) return 0;  // folders, links, devices, fifos
    if ((unixMode & 0777) != 0) perm = unixMode & 0777;
  } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT) {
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

std::string LibzipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

struct ZipFileCloser {
  void operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
  }
};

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

std::string DecodeZipEntryName(const std::string& raw, bool flaggedUtf8) {
  if (flaggedUtf8 || platform::IsValidUtf8(raw)) return raw;
  return Cp850ToUtf8(raw);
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
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  entries_.clear();
}

// Archives written to a pipe or by libarchive carry their sizes and CRCs in data descriptors
// after the data, with zeros in the local headers; the central directory is the reference
// (as for unzip and 7-Zip), and every entry's size and CRC are checked while it is staged.
void TZipExtractor::Open() {
  Close();
  int code = 0;
  zip_t* za = zip_open(zipFileName_.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    throw std::runtime_error("Não foi possível abrir o arquivo compactado \"" + zipFileName_ +
                             "\": " + LibzipError(code));
  }
  archive_ = za;
  ReadDirectory();
}

void TZipExtractor::OpenFromMemory(const void* data, size_t size) {
  Close();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("Não foi possível abrir o arquivo compactado: " + reason);
  }
  zip_error_fini(&error);
  archive_ = za;
  ReadDirectory();
}

void TZipExtractor::ReadDirectory() {
  zip_t* za = archive_;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries) {
    Close();
    throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" tem entradas demais (" +
                        std::to_string(count) + ").");
  }
  const uint32_t mask = platform::CurrentUmask();
  entries_.reserve(static_cast<size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    const char* strict = zip_get_name(za, i, ZIP_FL_ENC_STRICT);
    if (zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !strict) {
      const std::string reason = zip_strerror(za);
      Close();
      throw std::runtime_error("Não foi possível ler o arquivo compactado \"" + zipFileName_ +
                               "\": " + reason);
    }
    TZipEntry entry;
    entry.index = i;
    // Read strictly, a name comes back unchanged only when it is flagged as UTF-8 (or is
    // plain ASCII); otherwise libzip converts it from code page 437.
    const std::string raw = st.name;
    entry.storedName = DecodeZipEntryName(raw, raw == strict);
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<uint16_t>(st.comp_method) : 0;
    entry.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    entry.hasCrc = (st.valid & ZIP_STAT_CRC) != 0;
    entry.crc = st.crc;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) {
      opsys = ZIP_OPSYS_DOS;
      attributes = 0;
    }
    entry.mode = EntryMode(opsys, attributes, mask);
    if (entry.mode != 0) entry.fileName = ZipEntryFileName(entry.storedName);
    // Names of the install's own temporary files and journal are never taken from an archive.
    if (entry.fileName.rfind(".~nuvinst", 0) == 0) entry.fileName.clear();
    entries_.push_back(std::move(entry));
  }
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
    if (!zip_compression_method_supported(e.method, 0)) {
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
  if (!archive_) throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" não está aberto.");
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

  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive_, entry.index, 0));
  if (!in) {
    throw TNUVException("Não foi possível ler " + quoted + " do arquivo compactado: " + zip_strerror(archive_));
  }
  uint64_t entryWritten = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer, kBufferSize);
    if (n < 0) throw TNUVException("Erro ao extrair " + quoted + ": " + zip_file_strerror(in.get()));
    if (n == 0) break;
    const auto count = static_cast<uint64_t>(n);
    if (count > entry.size - entryWritten) {
      throw TNUVException("Erro ao extrair " + quoted + ": o conteúdo é maior que o tamanho anunciado (" +
                          std::to_string(entry.size) + " bytes).");
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(count));
    out.Write(buffer, static_cast<size_t>(count));
    entryWritten += count;
    written += count;
    const int32_t percent =
        totalBytes == 0 ? 100 : static_cast<int32_t>(static_cast<long double>(written) * 100 / totalBytes);
    if (percent != lastPercent) {
      lastPercent = percent;
      Report(TZipProgressKind::zpkProgress, entry.storedName, totalBytes, written, percent);
    }
  }
  if (entryWritten != entry.size) {
    throw TNUVException("Erro ao extrair " + quoted + ": o conteúdo tem " + std::to_string(entryWritten) +
                        " bytes e o tamanho anunciado é " + std::to_string(entry.size) + ".");
  }
  if (entry.hasCrc && static_cast<uint32_t>(crc) != entry.crc) {
    throw TNUVException("Erro ao extrair " + quoted + ": CRC error");
  }
  if (const int rc = zip_fclose(in.release()); rc != 0) {
    throw TNUVException("Erro ao extrair " + quoted + ": " + LibzipError(rc));
  }
  out.SetMode(entry.mode);
  out.CloseForLaterSync();
  Report(TZipProgressKind::zpkEndOfItem, entry.storedName, totalBytes, written, std::max(lastPercent, 0));
}

}  // namespace nuv
