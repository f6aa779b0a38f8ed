#pragma once
// Files opened with CreateFileW and handed to the C runtime as descriptors, so that the
// file interfaces keep their int descriptors on Windows too. Only the Windows implementation
// files include this.
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/WideText.h"

namespace nuv::platform {

[[noreturn]] inline void ThrowWin32(DWORD code, const std::string& what) {
  throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

// A C-runtime descriptor for an open handle (which it then owns); -1 with the handle closed
// when the runtime has no descriptor left.
inline int DescriptorOf(HANDLE handle, int flags) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(handle);
  return fd;
}

inline HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// What a name holds, without following a reparse point (a symbolic link or junction) at its end.
inline DWORD AttributesOf(const std::string& path) { return ::GetFileAttributesW(Widen(path).c_str()); }

inline bool IsPlainFileAttributes(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES &&
         (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace nuv::platform
