#pragma once
// The one owner of a Windows handle in the platform layer (null and INVALID_HANDLE_VALUE both
// mean none), and full reads and writes through a file handle. Only the Windows
// implementation files include this.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace nuv::platform {

struct WinHandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using WinHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, WinHandleCloser>;

// Writes all bytes (WriteFile until done). 0, or the Win32 error of the failure
// (ERROR_DISK_FULL when a write takes nothing).
DWORD WriteAll(HANDLE file, const char* data, std::size_t size) noexcept;

// Reads until `size` bytes are in or the end of the file; `got` is the count read (fewer
// than `size` only at the end). 0, or the Win32 error of the failure.
DWORD ReadUpTo(HANDLE file, char* data, std::size_t size, std::size_t& got) noexcept;
// The same from a position of the file. The handle is synchronous: the file position ends
// after what was read.
DWORD ReadUpToAt(HANDLE file, char* data, std::size_t size, int64_t offset, std::size_t& got) noexcept;

// Appends everything from the file position to the end of the file to `bytes`. 0, or the
// Win32 error of the failure. Throws only std::bad_alloc.
DWORD ReadAll(HANDLE file, std::string& bytes);

}  // namespace nuv::platform
