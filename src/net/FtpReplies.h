#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nuv::net {

// One reply of an FTP server: its code and the text of its last line after the code.
struct FtpReply {
  int code = 0;
  std::string text;
};

// A reply that breaks the protocol's form.
class FtpReplyFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Puts replies together from the lines of the control connection (without their line
// ends): "ddd text", or "ddd-text" ... up to the line that starts with "ddd ". A reply of more
// than kMaxLines lines is refused.
class FtpReplyReader {
 public:
  static constexpr int kMaxLines = 1000;
  // The reply that this line completes, or nullopt when more lines follow. Throws
  // FtpReplyFormatError.
  std::optional<FtpReply> Line(std::string_view line);

 private:
  std::string code_;  // of the multi-line reply being read; empty between replies
  int lines_ = 0;
};

// The port of a 229 reply's "(|||port|)" (any delimiter).
std::optional<int> EpsvPort(std::string_view text);
// The port of a 227 reply's "h1,h2,h3,h4,p1,p2" (the address is not used).
std::optional<int> PasvPort(std::string_view text);
// The size of a 213 reply to SIZE.
std::optional<int64_t> SizeFromReply(std::string_view text);
// The status of an HTTP proxy's answer ("HTTP/1.1 200 Connection established").
std::optional<int> HttpStatus(std::string_view statusLine);

}  // namespace nuv::net
