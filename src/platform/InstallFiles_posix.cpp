/*
 * Creates, writes and flushes files and answers path questions on POSIX systems with plain system
 * calls, turning failures into TNUVException with the errno text. A TExclusiveFile owns one
 * descriptor and path from construction on; Write and SetMode use the descriptor, and SyncAndClose
 * or CloseForLaterSync close it, the latter leaving the flush to a later SyncFileSystem on the
 * folder.
 */
#include "platform/InstallFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "contracts/NUVException.h"
#include "platform/Eintr.h"

namespace nuv::platform {
namespace {

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

TExclusiveFile::TExclusiveFile(const std::string& folder, const std::string& prefix) {
  // The prefix is appended directly, so folder needs its own trailing '/'; mkostemp replaces the
  // six X in place and creates the file only under a new name.
  std::string name = folder + prefix + "XXXXXX";
  fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_.valid()) {
    throw TNUVException("Não foi possível criar um arquivo temporário em \"" + folder + "\": " + ErrnoText(errno));
  }
  path_ = std::move(name);
}

TExclusiveFile::~TExclusiveFile() {
  fd_.reset();
  if (!keep_) ::unlink(path_.c_str());
}

std::string TExclusiveFile::Name() const {
  const auto sep = path_.rfind('/');
  return sep == std::string::npos ? path_ : path_.substr(sep + 1);
}

void TExclusiveFile::Write(const char* data, size_t size) {
  const int err = WriteAll(fd_.get(), data, size);
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) {
    throw TNUVException("Disco cheio ao gravar \"" + path_ + "\": " + ErrnoText(err));
  }
  if (err != 0) throw TNUVException("Erro ao gravar \"" + path_ + "\": " + ErrnoText(err));
}

void TExclusiveFile::SetMode(uint32_t mode) {
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode)) != 0) {
    throw TNUVException("Erro ao gravar \"" + path_ + "\": " + ErrnoText(errno));
  }
}

void TExclusiveFile::SyncAndClose() {
  if (!fd_.valid()) return;
  if (RetryOnEintr([&] { return ::fsync(fd_.get()); }) != 0) {
    // errno is saved before the message is built, since building strings may change it.
    const int err = errno;
    throw TNUVException("Erro ao gravar \"" + path_ + "\": " + ErrnoText(err));
  }
  if (fd_.Close() != 0) throw TNUVException("Erro ao gravar \"" + path_ + "\": " + ErrnoText(errno));
}

void TExclusiveFile::CloseForLaterSync() {
  if (!fd_.valid()) return;
  ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint: errors show at the sync
  if (fd_.Close() != 0) throw TNUVException("Erro ao gravar \"" + path_ + "\": " + ErrnoText(errno));
}

void SyncFileSystem(const std::string& folder) {
  const ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs flushes the whole file system holding the folder; when open fails, errno still holds
  // open's error.
  if (!fd.valid() || ::syncfs(fd.get()) != 0) {
    throw TNUVException("Erro ao gravar em \"" + folder + "\": " + ErrnoText(errno));
  }
}

void SyncFolder(const std::string& folder) {
  const ScopedFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

size_t MaxFileNameLength(const std::string& folder) {
  errno = 0;
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both for an error and for no limit; either falls back to 255.
  return max > 0 ? static_cast<size_t>(max) : 255;
}

uint32_t CurrentUmask() {
  // Reading the mask through umask() would mean setting it process-wide; the status line "Umask:"
  // is parsed as octal instead, and 022 is used when it is absent or unparsable.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<uint32_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 022;
}

TPathKind PathKind(const std::string& path) {
  struct stat st;
  // lstat does not follow a final symbolic link, so a link to a folder gives Other.
  if (::lstat(path.c_str(), &st) != 0) return TPathKind::None;
  if (S_ISDIR(st.st_mode)) return TPathKind::Folder;
  if (S_ISREG(st.st_mode)) return TPathKind::File;
  return TPathKind::Other;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

void KillPointForTests(const char* step) {
  // Read once at the first call, so later environment changes are ignored; SIGKILL runs no
  // destructors or handlers.
  static const char* const wanted = std::getenv("NUV_TEST_KILL_AT");
  if (wanted != nullptr && std::strcmp(wanted, step) == 0) ::raise(SIGKILL);
}

}  // namespace nuv::platform
