#include "platform/RandomAccessFile.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "platform/WinHandle.h"
#include "platform/WideText.h"

namespace nuv::platform {
namespace {

[[noreturn]] void ThrowWin32(DWORD code, const std::string& path) {
  throw std::system_error(static_cast<int>(code), std::system_category(), "\"" + path + "\"");
}

HANDLE HandleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

TRandomAccessFile::TRandomAccessFile(const std::string& path) : path_(path) {
  // Others may read, and rename or delete the name meanwhile; nobody may write to it.
  WinHandle h(::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (h.get() == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), path);
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) ThrowWin32(ERROR_INVALID_FUNCTION, path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) ThrowWin32(::GetLastError(), path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowWin32(ERROR_ACCESS_DENIED, path);
  size_ = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  native_ = reinterpret_cast<std::intptr_t>(h.release());
}

TRandomAccessFile::~TRandomAccessFile() { WinHandle close(HandleOf(native_)); }

size_t TRandomAccessFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = offset + done;
    // File offsets are signed 64-bit: beyond them lies no file (ReadFile would refuse them).
    if (at < offset || at > static_cast<uint64_t>(INT64_MAX)) break;
    // A synchronous handle reads at the offset the OVERLAPPED structure gives.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    if (!::ReadFile(HandleOf(native_), out + done, want, &got, &where)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      ThrowWin32(err, path_);
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace nuv::platform
