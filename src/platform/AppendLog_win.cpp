#include <memory>
#include <type_traits>

#include "platform/AppendLog.h"
#include "platform/AppendLogBytes.h"
#include "platform/WinFileHandle.h"
#include "platform/WinHandle.h"

namespace nuv::platform {
namespace {

using Handle = WinHandle;

}  // namespace

void AppendLogLine(const std::string& path, std::string_view line) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file as it
  // is then, whoever else writes it. OPEN_REPARSE_POINT: a symbolic link is opened itself and
  // refused below, never followed.
  const HANDLE raw = ::CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (raw == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), path);
  Handle file(raw);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(raw, &info)) ThrowWin32(::GetLastError(), path);
  if (!IsPlainFileAttributes(info.dwFileAttributes)) ThrowWin32(ERROR_INVALID_FUNCTION, path);
  const int64_t size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;

  const std::string bytes = LogLineBytes(line, size, [&](char* buf, size_t count, int64_t offset) {
    size_t got = 0;
    if (const DWORD err = ReadUpToAt(raw, buf, count, offset, got); err != 0) ThrowWin32(err, path);
    return got;
  });

  // One write: lines of other writers never land inside this one.
  if (const DWORD err = WriteAll(raw, bytes.data(), bytes.size()); err != 0) ThrowWin32(err, path);
  if (!::CloseHandle(file.release())) ThrowWin32(::GetLastError(), path);
}

}  // namespace nuv::platform
