#include "installers/ZipExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_set>

#include "contracts/NUVException.h"

namespace nuv {
namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// The process's file-creation mask, read without changing it (umask() would).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 022;
}

// Permission bits for an entry, or 0 when the entry is not a regular file. Like Info-ZIP
// unzip, the rwx bits stored by a Unix archiver are kept; setuid, setgid and sticky never
// are. Unlike unzip the process's umask always applies, so an archive cannot hand out more
// access than any other file this process creates.
uint32_t EntryMode(uint8_t opsys, uint32_t attributes, mode_t mask) {
  uint32_t perm = 0666;
  if (opsys == ZIP_OPSYS_UNIX) {
    const uint32_t unixMode = attributes >> 16;
    const uint32_t type = unixMode & S_IFMT;
    if (type != 0 && type != S_IFREG) return 0;  // folders, links, devices, fifos
    if ((unixMode & 0777) != 0) perm = unixMode & 0777;
  } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS || opsys == ZIP_OPSYS_VFAT) {
    if (attributes & 0x10) return 0;       // folder attribute
    if (attributes & 0x01) perm = 0444;    // read-only attribute
  }
  const uint32_t mode = perm & ~static_cast<uint32_t>(mask) & 0777;
  return mode == 0 ? 0400 : mode;  // the owner can always read what was extracted
}

// A stored name as it may appear in a message: control characters become '?'.
std::string Printable(const std::string& name) {
  std::string out = name;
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

struct ZipFileCloser {
  void operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
  }
};

// An output file that is removed unless it was completed.
class PartialFile {
 public:
  PartialFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PartialFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(path_.c_str());
  }
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  int fd() const { return fd_; }
  // Closes the file; returns errno of a failed close, 0 on success.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }
  void Done() { done_ = true; }

 private:
  std::string path_;
  int fd_;
  bool done_ = false;
};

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
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
  entries_.clear();
}

void TZipExtractor::Open() {
  Close();
  int code = 0;
  zip_t* za = zip_open(zipFileName_.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("Não foi possível abrir o arquivo compactado \"" + zipFileName_ +
                             "\": " + reason);
  }
  archive_ = za;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries) {
    Close();
    throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" tem entradas demais (" +
                        std::to_string(count) + ").");
  }
  const mode_t mask = CurrentUmask();
  std::unordered_set<std::string> seen;
  entries_.reserve(static_cast<size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      const std::string reason = zip_strerror(za);
      Close();
      throw std::runtime_error("Não foi possível ler o arquivo compactado \"" + zipFileName_ +
                               "\": " + reason);
    }
    TZipEntry entry;
    entry.index = i;
    entry.storedName = st.name;
    entry.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attributes) != 0) {
      opsys = ZIP_OPSYS_DOS;
      attributes = 0;
    }
    entry.mode = EntryMode(opsys, attributes, mask);
    if (entry.mode != 0) {
      std::string fileName = ZipEntryFileName(entry.storedName);
      // A later entry with a file name already taken is not extracted: nothing is overwritten.
      if (!fileName.empty() && seen.insert(fileName).second) entry.fileName = std::move(fileName);
    }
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
  struct statvfs fs;
  if (::statvfs(baseDir_.c_str(), &fs) != 0) {
    throw TNUVException("Não foi possível consultar a pasta \"" + baseDir_ + "\": " + ErrnoText(errno));
  }
  const uint64_t unit = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
  const uint64_t freeBytes = (unit != 0 && fs.f_bavail > UINT64_MAX / unit) ? UINT64_MAX : fs.f_bavail * unit;
  if (total > freeBytes) {
    throw TNUVException("Espaço em disco insuficiente para extrair \"" + zipFileName_ + "\": são necessários " +
                        std::to_string(total) + " bytes e há " +
                        std::to_string(freeBytes) + " livres em \"" + baseDir_ + "\".");
  }
}

void TZipExtractor::Extract() {
  if (!archive_) throw TNUVException("O arquivo compactado \"" + zipFileName_ + "\" não está aberto.");
  CheckFreeSpace();
  const uint64_t total = TotalSize();
  size_t files = 0;
  for (const auto& e : entries_) files += e.fileName.empty() ? 0 : 1;
  Report(TZipProgressKind::zpkTotalFiles, {}, total, files, 0);
  Report(TZipProgressKind::zpkTotalSize, {}, total, 0, 0);

  auto buffer = std::make_unique<char[]>(kBufferSize);
  uint64_t written = 0;
  int32_t lastPercent = -1;
  for (const auto& e : entries_) {
    if (e.fileName.empty()) continue;
    ExtractEntry(e, buffer.get(), total, written, lastPercent);
  }
  if (lastPercent != 100 && files > 0) Report(TZipProgressKind::zpkProgress, {}, total, written, 100);
  Report(TZipProgressKind::zpkEndOfBatch, {}, total, written, 100);
}

void TZipExtractor::ExtractEntry(const TZipEntry& entry, char* buffer, uint64_t totalBytes,
                                 uint64_t& written, int32_t& lastPercent) {
  const std::string target = baseDir_ + entry.fileName;
  std::string quoted(1, '"');
  quoted += Printable(entry.storedName);
  quoted += '"';
  Report(TZipProgressKind::zpkNewFile, entry.storedName, totalBytes, written, std::max(lastPercent, 0));

  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(archive_, entry.index, 0));
  if (!in) {
    throw TNUVException("Não foi possível ler " + quoted + " do arquivo compactado: " +
                        zip_strerror(archive_));
  }
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) {
      throw TNUVException("O arquivo \"" + target + "\" já existe e não foi substituído.");
    }
    throw TNUVException("Não foi possível criar o arquivo \"" + target + "\": " + ErrnoText(err));
  }
  PartialFile out(target, fd);

  uint64_t entryWritten = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer, kBufferSize);
    if (n < 0) {
      throw TNUVException("Erro ao extrair " + quoted + ": " + zip_file_strerror(in.get()));
    }
    if (n == 0) break;
    const auto count = static_cast<uint64_t>(n);
    if (count > entry.size - entryWritten) {
      throw TNUVException("Erro ao extrair " + quoted + ": o conteúdo é maior que o tamanho anunciado (" +
                          std::to_string(entry.size) + " bytes).");
    }
    size_t off = 0;
    while (off < count) {
      const ssize_t w = ::write(out.fd(), buffer + off, count - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        if (err == ENOSPC || err == EDQUOT) {
          throw TNUVException("Disco cheio ao gravar \"" + target + "\": " + ErrnoText(err));
        }
        throw TNUVException("Erro ao gravar \"" + target + "\": " + ErrnoText(err));
      }
      off += static_cast<size_t>(w);
    }
    entryWritten += count;
    written += count;
    const int32_t percent =
        totalBytes == 0 ? 100
                        : static_cast<int32_t>(static_cast<long double>(written) * 100 / totalBytes);
    if (percent != lastPercent) {
      lastPercent = percent;
      Report(TZipProgressKind::zpkProgress, entry.storedName, totalBytes, written, percent);
    }
  }
  if (entryWritten != entry.size) {
    throw TNUVException("Erro ao extrair " + quoted + ": o conteúdo tem " + std::to_string(entryWritten) +
                        " bytes e o tamanho anunciado é " + std::to_string(entry.size) + ".");
  }
  if (const int rc = zip_fclose(in.release()); rc != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, rc);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw TNUVException("Erro ao extrair " + quoted + ": " + reason);
  }
  if (::fchmod(out.fd(), entry.mode) != 0) {
    throw TNUVException("Erro ao gravar \"" + target + "\": " + ErrnoText(errno));
  }
  if (const int err = out.Close(); err != 0) {
    throw TNUVException("Erro ao gravar \"" + target + "\": " + ErrnoText(err));
  }
  out.Done();
  Report(TZipProgressKind::zpkEndOfItem, entry.storedName, totalBytes, written, std::max(lastPercent, 0));
}

}  // namespace nuv
