#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/ImageSource.h"
#include "platform/WideText.h"

namespace nuv::platform {

FileImageSource::FileImageSource(const std::string& path, uint64_t limit) : ImageSource(0) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Only a file on disk: a pipe or a device (NUL, CON, COM1) has no size to rely on.
  LARGE_INTEGER size{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    ::CloseHandle(h);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  setSize(std::min<uint64_t>(static_cast<uint64_t>(size.QuadPart), limit));
}

FileImageSource::~FileImageSource() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool FileImageSource::readRaw(uint64_t offset, void* dst, size_t len) const {
  if (handle_ == kNoHandle) return false;
  auto* out = static_cast<char*>(dst);
  while (len > 0) {
    OVERLAPPED at{};  // positional read on a synchronous handle
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(len, 1u << 30));
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out, want, &n, &at) || n == 0)
      return false;  // error, or the file shrank under us
    out += n;
    offset += n;
    len -= n;
  }
  return true;
}

}  // namespace nuv::platform
