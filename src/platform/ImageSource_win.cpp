#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/ImageSource.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace nuv::platform {

FileImageSource::FileImageSource(const std::string& path, uint64_t limit) : ImageSource(0) {
  if (path.empty() || path.find('\0') != std::string::npos) return;
  WinHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return;
  // Only a file on disk: a pipe or a device (NUL, CON, COM1) has no size to rely on.
  LARGE_INTEGER size{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return;
  handle_ = reinterpret_cast<std::intptr_t>(file.release());
  setSize(std::min<uint64_t>(static_cast<uint64_t>(size.QuadPart), limit));
}

FileImageSource::~FileImageSource() {
  // The handle (or kNoHandle, INVALID_HANDLE_VALUE) goes back to an owner, which closes it.
  const WinHandle owned(reinterpret_cast<HANDLE>(handle_));
}

bool FileImageSource::readRaw(uint64_t offset, void* dst, size_t len) const {
  if (handle_ == kNoHandle) return false;
  // Fewer bytes than asked: the file shrank under us.
  size_t got = 0;
  return ReadUpToAt(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(dst), len, static_cast<int64_t>(offset),
                    got) == 0 &&
         got == len;
}

}  // namespace nuv::platform
