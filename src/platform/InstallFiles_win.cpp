#include "platform/InstallFiles.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "contracts/NUVException.h"
#include "platform/WinFileHandle.h"

namespace nuv::platform {
namespace {

constexpr int kNameAttempts = 100;

std::string ErrnoText(int err) { return std::error_code(err, std::generic_category()).message(); }
std::string Win32Text(DWORD err) { return std::error_code(static_cast<int>(err), std::system_category()).message(); }

std::string RandomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += kChars[pick(random)];
  return suffix;
}

}  // namespace

TExclusiveFile::TExclusiveFile(const std::string& folder, const std::string& prefix) {
  DWORD err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && err == ERROR_FILE_EXISTS; ++attempt) {
    std::string name = folder + prefix + RandomSuffix();
    // CREATE_NEW never opens an existing name, a symbolic link included.
    const HANDLE h = ::CreateFileW(Widen(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      err = ::GetLastError();
      continue;
    }
    fd_.reset(DescriptorOf(h, _O_WRONLY));
    if (!fd_.valid()) {
      ::DeleteFileW(Widen(name).c_str());
      throw TNUVException("Não foi possível criar um arquivo temporário em \"" + folder + "\": " + ErrnoText(EMFILE));
    }
    path_ = std::move(name);
    return;
  }
  throw TNUVException("Não foi possível criar um arquivo temporário em \"" + folder + "\": " + Win32Text(err));
}

TExclusiveFile::~TExclusiveFile() {
  fd_.reset();
  if (!keep_) ::DeleteFileW(Widen(path_).c_str());
}

std::string TExclusiveFile::Name() const {
  const auto sep = path_.find_last_of("\\/");
  return sep == std::string::npos ? path_ : path_.substr(sep + 1);
}

void TExclusiveFile::Write(const char* data, size_t size) {
  const int err = WriteAll(fd_.get(), data, size);
  if (err == ENOSPC || err == EFBIG) {
    throw TNUVException("Disco cheio ao gravar \"" + path_ + "\": " + ErrnoText(err));
  }
  if (err != 0) throw TNUVException("Erro ao gravar \"" + path_ + "\": " + ErrnoText(err));
}

// Windows files have no permission bits: the folder's access-control list applies.
void TExclusiveFile::SetMode(uint32_t /*mode*/) {}

void TExclusiveFile::SyncAndClose() {
  if (!fd_.valid()) return;
  const DWORD err = ::FlushFileBuffers(HandleOf(fd_.get())) ? 0 : ::GetLastError();
  const int rc = fd_.Close();
  if (err != 0) throw TNUVException("Erro ao gravar \"" + path_ + "\": " + Win32Text(err));
  if (rc != 0) throw TNUVException("Erro ao gravar \"" + path_ + "\": " + ErrnoText(errno));
}

// Windows flushes a whole volume only for an administrator holding it open: each file is
// flushed as it is closed instead, and SyncFileSystem has nothing left to do.
void TExclusiveFile::CloseForLaterSync() { SyncAndClose(); }

void SyncFileSystem(const std::string& /*folder*/) {}

// Renames are written through (MOVEFILE_WRITE_THROUGH) and the file system journals its
// folders: nothing to flush.
void SyncFolder(const std::string& /*folder*/) {}

size_t MaxFileNameLength(const std::string& folder) {
  std::wstring root(MAX_PATH + 1, L'\0');
  DWORD max = 0;
  if (::GetVolumePathNameW(Widen(folder.empty() ? std::string(".") : folder).c_str(), root.data(),
                           static_cast<DWORD>(root.size())) &&
      ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &max, nullptr, nullptr, 0) && max > 0) {
    return max;
  }
  return 255;
}

// No creation mask on Windows: the folder's access-control list decides.
uint32_t CurrentUmask() { return 0; }

TPathKind PathKind(const std::string& path) {
  const DWORD attrs = AttributesOf(path);
  if (attrs == INVALID_FILE_ATTRIBUTES) return TPathKind::None;
  if ((attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) return TPathKind::Other;
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return TPathKind::Folder;
  return TPathKind::File;
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      !IsPlainFileAttributes(data.dwFileAttributes)) {
    return -1;
  }
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void KillPointForTests(const char* step) {
  static const char* const wanted = std::getenv("NUV_TEST_KILL_AT");
  // The exit code a shell shows for a SIGKILL.
  if (wanted != nullptr && std::strcmp(wanted, step) == 0) ::TerminateProcess(::GetCurrentProcess(), 128 + 9);
}

}  // namespace nuv::platform
