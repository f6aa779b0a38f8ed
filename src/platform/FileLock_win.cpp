/*
 * Opens or creates the lock file as a handle, puts it as a descriptor inside the lock object,
 * refuses anything but a plain file, then locks the whole file without waiting.
 */
#include "platform/FileLock.h"

#include "platform/WinFileHandle.h"

namespace nuv::platform {

std::optional<TFileLock> TFileLock::TryAcquire(const std::string& path) {
  // OPEN_REPARSE_POINT: a symbolic link is opened itself (and refused below), never followed.
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), path);
  ScopedFd fd(DescriptorOf(h, _O_RDONLY));
  if (!fd.valid()) throw std::system_error(EMFILE, std::generic_category(), path);
  TFileLock lock(path, std::move(fd));  // closes the file on every way out
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) ThrowWin32(::GetLastError(), path);
  if (!IsPlainFileAttributes(info.dwFileAttributes)) ThrowWin32(ERROR_INVALID_FUNCTION, path);
  OVERLAPPED whole{};
  // Offset 0 and MAXDWORD in both length halves cover every byte the file could hold.
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    const DWORD err = ::GetLastError();
    // Both codes mean another holder has the lock; returning empty destroys the lock object, which
    // closes the file.
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return std::nullopt;
    ThrowWin32(err, path);
  }
  return lock;
}

}  // namespace nuv::platform
