/*
 * Implements the POSIX atomic-replace writer and its helpers. The constructor removes this
 * destination's leftover temporary files, then creates a uniquely named temporary file beside the
 * destination. Write appends to it, and Commit fsyncs, closes and renames it over the destination.
 * Discard and the destructor unlink an uncommitted temporary file. InputFile, the free-space
 * query, the no-follow checks and the folder-ownership check are thin wrappers over stat, lstat,
 * statvfs and rename.
 */
#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/Eintr.h"

namespace nuv::platform {
namespace {

// Longest part of the destination's name kept in the temporary name (file names are limited
// to 255 bytes; the suffix needs the rest).
constexpr std::size_t kMaxNamePart = 200;
// Number of random names tried before giving up on collisions.
constexpr int kNameAttempts = 100;

[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// Keeps the trailing slash, so that folder + name can be concatenated directly. For example,
// "out/a.bin" gives "out/"; a bare name gives "", meaning the current directory.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Flushes a folder's entries (the rename) to disk; a failure is not fatal: the data is.
void SyncFolder(const std::string& folder) {
  // An empty folder means the current directory. If the folder cannot be opened, the sync is
  // skipped.
  const ScopedFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

// Matches exactly the lowercase form that %08lx produces in the constructor.
bool IsHex8(const std::string& text) {
  if (text.size() != 8) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Temporary files of this destination left by a process that was killed mid-transfer: only
// one cycle runs at a time, so none of them is still being written.
void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
  // The error_code form never throws: an unreadable folder or a failed step simply ends the scan.
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names made of the prefix followed by exactly eight characters are considered.
    if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!IsHex8(name.substr(prefix.size()))) continue;
    struct stat st {};
    // lstat ensures that a symbolic link or a folder with a matching name is left alone.
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(it->path().c_str());
  }
}

std::string Octal(unsigned mode) {
  char text[8];
  // The mask drops the file-type bits. For example, st_mode 040775 is shown as "0775".
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

}  // namespace

ReplacementFile::ReplacementFile(std::string destination) : destination_(std::move(destination)) {
  const std::string folder = FolderOf(destination_);
  const std::string name = NameOf(destination_);
  if (name.empty()) ThrowErrno(EISDIR, "arquivo de destino sem nome: " + destination_);
  // For example, "out/report.csv" gives the prefix ".report.csv.nuvdl-". Its longest form, 1 + 200
  // + 7 bytes plus the 8-digit suffix, stays within 255 bytes.
  const std::string prefix = "." + name.substr(0, kMaxNamePart) + ".nuvdl-";
  RemoveLeftovers(folder, prefix);
  std::random_device random;
  // The full 32-bit range, so %08lx always yields eight hex digits.
  std::uniform_int_distribution<unsigned long> digits(0, 0xFFFFFFFFul);
  int err = EEXIST;
  // The loop stops on success, on any error other than EEXIST, or after kNameAttempts collisions.
  for (int attempt = 0; attempt < kNameAttempts && !fd_.valid() && err == EEXIST; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08lx", digits(random));
    temp_ = folder + prefix + suffix;
    // O_EXCL fails with EEXIST when the name already exists, a symbolic link included. The 0644
    // mode is further reduced by the umask.
    fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd_.valid()) err = errno;
  }
  // err holds the last failure; after kNameAttempts collisions it is still EEXIST.
  if (!fd_.valid()) ThrowErrno(err, "Não foi possível criar o arquivo temporário de " + destination_);
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() noexcept {
  // committed_ prevents any unlink after the rename. Clearing temp_ makes repeated calls do
  // nothing.
  fd_.reset();
  if (!committed_ && !temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

void ReplacementFile::Write(const char* data, std::size_t size) {
  if (!fd_.valid()) ThrowErrno(EBADF, "Erro ao gravar o arquivo " + destination_);
  if (const int err = WriteAll(fd_.get(), data, size); err != 0) ThrowErrno(err, "Erro ao gravar o arquivo " + destination_);
}

void ReplacementFile::Commit() {
  // A second Commit, or a Commit after Discard, fails with EBADF.
  if (!fd_.valid() || committed_) ThrowErrno(EBADF, "Erro ao gravar o arquivo " + destination_);
  int err = 0;
  // The data reaches the disk before the rename, so the destination never names a file with
  // unflushed contents.
  if (RetryOnEintr([&] { return ::fsync(fd_.get()); }) != 0) err = errno;
  // close may report a delayed write error. The first error, from fsync, is the one kept.
  if (fd_.Close() != 0 && err == 0) err = errno;
  // The rename stays within one folder, so it is atomic, and it runs only if flushing and closing
  // succeeded.
  if (err == 0 && ::rename(temp_.c_str(), destination_.c_str()) != 0) err = errno;
  if (err != 0) {
    Discard();
    ThrowErrno(err, "Erro ao gravar o arquivo " + destination_);
  }
  // Set before the folder sync, whose failure is ignored; the replacement has already happened.
  committed_ = true;
  SyncFolder(FolderOf(destination_));
}

// path_ is declared before fd_, so it is already set when the error message uses it.
InputFile::InputFile(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (!fd_.valid()) ThrowErrno(errno, "Não foi possível abrir o arquivo " + path_);
}

InputFile::~InputFile() = default;

// Queried on every call, so the result reflects the current size, not the size at opening.
int64_t InputFile::size() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) ThrowErrno(errno, "Erro ao ler o arquivo " + path_);
  return static_cast<int64_t>(st.st_size);
}

std::size_t InputFile::Read(char* data, std::size_t size) {
  std::size_t got = 0;
  if (const int err = ReadUpTo(fd_.get(), data, size, got); err != 0) ThrowErrno(err, "Erro ao ler o arquivo " + path_);
  return got;
}

// SYNC_FILE_RANGE_WRITE starts writing dirty pages without waiting for them. A length of 0 means
// up to the end of the file.
void StartWriteBack(int fd, int64_t offset, int64_t length) noexcept {
  (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

int64_t FreeBytesOf(int fd) noexcept {
  struct statvfs st {};
  if (::fstatvfs(fd, &st) != 0) return -1;
  // Counts blocks available to unprivileged users times the fragment size; for example, 1000 ×
  // 4096 gives 4,096,000.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

bool IsRegularFileNoFollow(const std::string& path) noexcept {
  struct stat st {};
  // lstat does not follow a symbolic link; if the lookup fails, the result is false.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RenameRegularFile(const std::string& from, const std::string& to) noexcept {
  return IsRegularFileNoFollow(from) && ::rename(from.c_str(), to.c_str()) == 0;
}

std::string UnsafeFolderReason(const std::string& folder) {
  struct stat st {};
  // stat follows a symbolic link, so it is the link's target that is judged.
  if (::stat(folder.c_str(), &st) != 0) return {};
  const uid_t self = ::geteuid();
  const bool ownOwner = st.st_uid == 0 || st.st_uid == self;
  // For example, mode 0775 has group write and is refused even when root owns the folder.
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (ownOwner && !othersWrite) return {};
  return "Pasta " + folder + " não é segura (dono uid " + std::to_string(st.st_uid) + ", modo " +
         Octal(static_cast<unsigned>(st.st_mode)) +
         "): deve pertencer ao root ou ao usuário do serviço e não pode ter gravação para o grupo ou outros.";
}

}  // namespace nuv::platform
