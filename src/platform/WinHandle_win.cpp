/*
 * WriteAll and the read functions loop over WriteFile and ReadFile in chunks until the count is
 * met or the data ends. ReadAll builds on ReadUpTo with a fixed buffer.
 */
#include "platform/WinHandle.h"

#include <algorithm>

namespace nuv::platform {
namespace {

// Bytes asked of one ReadFile or WriteFile (a DWORD count; kept well inside it).
constexpr std::size_t kMaxChunk = 1u << 30;

// Caps each request at 1 GiB so the cast to DWORD never truncates.
DWORD Chunk(std::size_t left) { return static_cast<DWORD>(std::min(left, kMaxChunk)); }

}  // namespace

DWORD WriteAll(HANDLE file, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    DWORD n = 0;
    if (!::WriteFile(file, data, Chunk(size), &n, nullptr)) return ::GetLastError();
    // Reporting a write that took nothing as an error keeps the loop from spinning forever.
    if (n == 0) return ERROR_DISK_FULL;
    data += n;
    size -= n;
  }
  return 0;
}

DWORD ReadUpTo(HANDLE file, char* data, std::size_t size, std::size_t& got) noexcept {
  got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!::ReadFile(file, data + got, Chunk(size - got), &n, nullptr)) {
      const DWORD err = ::GetLastError();
      // Both count as the end of the data, not as failures; `got` then holds what arrived.
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;  // a pipe's writer has gone: its end
      return err;
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

DWORD ReadUpToAt(HANDLE file, char* data, std::size_t size, int64_t offset, std::size_t& got) noexcept {
  got = 0;
  while (got < size) {
    // The position is rebuilt from offset plus bytes already read on every pass, because each
    // ReadFile names its own position.
    const uint64_t at = static_cast<uint64_t>(offset) + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(file, data + got, Chunk(size - got), &n, &where)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return err;
    }
    if (n == 0) break;
    got += n;
  }
  return 0;
}

DWORD ReadAll(HANDLE file, std::string& bytes) {
  char buf[65536];
  for (;;) {
    std::size_t got = 0;
    if (const DWORD err = ReadUpTo(file, buf, sizeof buf, got); err != 0) return err;
    bytes.append(buf, got);
    // A short read means ReadUpTo hit the end. A full buffer loops again, so a file whose size is
    // a multiple of 65536 costs one extra read that returns nothing.
    if (got < sizeof buf) return 0;
  }
}

}  // namespace nuv::platform
