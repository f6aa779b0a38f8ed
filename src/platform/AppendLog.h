#pragma once
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace nuv::platform {

// A text log that is only ever appended to: each line is added with one write on a file
// opened with O_APPEND (FILE_APPEND_DATA on Windows), and nothing of the file is held in memory. The file is opened again
// for every line, so a file renamed, removed or truncated between two lines is continued as
// it is then found (or created anew). A symbolic link, a folder or any other file that is
// not regular is refused. A new file is created 0640.

// The encoding an existing log is continued in, judged from its first bytes (head) alone:
// UTF-16 LE/BE or UTF-8 by their byte-order mark; UTF-8 when the bytes are ASCII or valid
// UTF-8 (a sequence cut at the end of a partial head counts as valid); Windows-1252
// otherwise. An empty head means UTF-8. `whole`: head holds the whole file.
TextEncoding LogEncodingOfHead(std::string_view head, bool whole);

// Bytes of head examined to judge the encoding.
constexpr size_t kLogHeadBytes = 4096;

// Appends the UTF-8 text line (without line end) followed by CR LF, converted to the file's
// encoding; an ill-formed UTF-8 byte in line becomes U+FFFD ('?' in Windows-1252), a NUL a
// blank. When the file's last line has no line end, one is written first. Throws
// std::system_error when the file cannot be opened or written (nothing partial is left by a
// refused open).
void AppendLogLine(const std::string& path, std::string_view line);

}  // namespace nuv::platform
