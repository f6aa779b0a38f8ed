#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "platform/Eintr.h"
#include "platform/ScopedFd.h"
#include "platform/Text.h"

namespace nuv::platform {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

using Fd = ScopedFd;

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

TextFile ReadTextFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) ThrowErrno("open " + path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowErrno("stat " + path);
  if (!S_ISREG(st.st_mode)) {  // a folder, a device or a pipe has no end to rely on
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ThrowErrno("read " + path);
  }
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  if (const int err = ReadAll(fd.get(), bytes); err != 0) {
    errno = err;
    ThrowErrno("read " + path);
  }
  return DecodeText(bytes);
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  // Never through a symbolic link, never over a folder, a device or a pipe: only a regular
  // file is replaced (the link itself would be, and a link's target might be anyone's file).
  const std::string& target = path;
  const std::string folder = FolderOf(target);

  struct stat old {};
  const bool replacing = ::lstat(target.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) {
    errno = S_ISLNK(old.st_mode) ? ELOOP : S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
    ThrowErrno("write " + path);
  }

  // A fresh name beside the target; O_EXCL makes sure no other file is taken over.
  std::random_device rd;
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(rd());
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) ThrowErrno("create " + temp);
  }
  if (raw < 0) ThrowErrno("create " + temp);
  Fd fd(raw);

  auto fail = [&](const std::string& what) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw std::system_error(err, std::generic_category(), what);
  };

  if (replacing) {
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) fail("chmod " + temp);
    if (::geteuid() == 0) {
      // Best effort: a file owned by another account keeps its owner.
      [[maybe_unused]] const int rc = ::fchown(fd.get(), old.st_uid, old.st_gid);
    }
  }
  if (const int err = WriteAll(fd.get(), bytes.data(), bytes.size()); err != 0) {
    errno = err;
    fail("write " + temp);
  }
  if (RetryOnEintr([&] { return ::fsync(fd.get()); }) != 0) fail("fsync " + temp);
  if (fd.Close() != 0) fail("close " + temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("rename " + temp);

  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());  // the new name is durable; failure changes nothing
}

// New text files are UTF-8, the encoding of every Linux locale this program runs under.
TextEncoding NewTextFileEncoding() { return TextEncoding::Utf8; }

}  // namespace nuv::platform

namespace nuv::platform {

FileStatus StatFile(const std::string& path, std::error_code& ec) {
  ec.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) ec = std::error_code(errno, std::generic_category());
    return {};
  }
  FileStatus s;
  s.kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
  s.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  return s;
}

}  // namespace nuv::platform
