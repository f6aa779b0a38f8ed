// FTP replies of the control connection and the data-port, size and proxy-status texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/FtpReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  nuv::net::FtpReplyReader reader;
  size_t start = 0;
  // The loop tests start <= size so that the text after the last newline, even when empty, is fed
  // as a line. For example "a\n" gives "a" and then "".
  while (start <= all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    try {
      if (const auto reply = reader.Line(line)) {
        (void)nuv::net::EpsvPort(reply->text);
        (void)nuv::net::PasvPort(reply->text);
        (void)nuv::net::SizeFromReply(reply->text);
      }
    } catch (const nuv::net::FtpReplyFormatError&) {
      // A fresh reader replaces the failed one, so no half-read multi-line state carries into
      // later lines.
      reader = nuv::net::FtpReplyReader();
    }
    (void)nuv::net::HttpStatus(line);
    start = end + 1;
  }
  return 0;
}
