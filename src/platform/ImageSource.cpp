/*
 * Checks every read against the window before passing it to readRaw; the memory source's window is
 * the shorter of its bytes and the limit.
 */
#include "platform/ImageSource.h"

#include <algorithm>
#include <cstring>

namespace nuv::platform {

bool ImageSource::read(uint64_t offset, void* dst, size_t len) const {
  // The subtraction keeps offset plus len from overflowing.
  if (offset > size_ || len > size_ - offset) return false;
  if (len == 0) return true;
  return readRaw(offset, dst, len);
}

MemoryImageSource::MemoryImageSource(std::string_view bytes, uint64_t limit)
    : ImageSource(std::min<uint64_t>(bytes.size(), limit)), bytes_(bytes) {}

bool MemoryImageSource::readRaw(uint64_t offset, void* dst, size_t len) const {
  std::memcpy(dst, bytes_.data() + offset, len);
  return true;
}

}  // namespace nuv::platform
