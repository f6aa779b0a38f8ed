#pragma once
// The part of appending a log line that is the same on every system.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/AppendLog.h"

namespace nuv::platform {

// The bytes AppendLogLine writes for line at the end of a log of `size` bytes (0: new or
// empty): the line in the file's encoding with CR LF, after a line end when the last line has
// none. readAt(buffer, count, offset) reads the existing file (it throws on error and returns
// the bytes read, fewer only at the end).
std::string LogLineBytes(std::string_view line, int64_t size,
                         const std::function<size_t(char*, size_t, int64_t)>& readAt);

}  // namespace nuv::platform
