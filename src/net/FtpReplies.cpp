#include "net/FtpReplies.h"

namespace nuv::net {
namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at `at` (blanks before it skipped) of at most `maxDigits` digits; `at`
// is left after it.
std::optional<int64_t> Number(std::string_view text, size_t& at, size_t maxDigits) {
  while (at < text.size() && text[at] == ' ') ++at;
  const size_t start = at;
  int64_t value = 0;
  while (at < text.size() && Digit(text[at])) {
    if (at - start >= maxDigits) return std::nullopt;
    value = value * 10 + (text[at++] - '0');
  }
  if (at == start) return std::nullopt;
  return value;
}

std::optional<int> Port(std::optional<int64_t> n) {
  if (!n || *n <= 0 || *n > 65535) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace

std::optional<FtpReply> FtpReplyReader::Line(std::string_view line) {
  if (code_.empty()) {
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !Digit(line[1]) || !Digit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
      throw FtpReplyFormatError("Bad reply line from the server");
    if (line.size() > 3 && line[3] == '-') {
      code_ = std::string(line.substr(0, 3));
      lines_ = 1;
      return std::nullopt;
    }
  } else {
    // Inside a multi-line reply every line is text until "ddd " (or a bare "ddd") ends it.
    if (line.substr(0, 3) != code_ || (line.size() > 3 && line[3] != ' ')) {
      if (++lines_ > kMaxLines) throw FtpReplyFormatError("Reply too long");
      return std::nullopt;
    }
    code_.clear();
  }
  FtpReply reply;
  reply.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (line.size() > 4) reply.text = std::string(line.substr(4));
  return reply;
}

std::optional<int> EpsvPort(std::string_view text) {
  const size_t open = text.find('(');
  if (open == std::string_view::npos || open + 4 >= text.size()) return std::nullopt;
  const char d = text[open + 1];
  if (Digit(d) || d == ' ' || text[open + 2] != d || text[open + 3] != d) return std::nullopt;
  size_t at = open + 4;
  const auto port = Port(Number(text, at, 5));
  if (!port || at >= text.size() || text[at] != d) return std::nullopt;
  return port;
}

std::optional<int> PasvPort(std::string_view text) {
  // The six numbers start at the first digit (some servers leave out the parentheses).
  size_t at = 0;
  while (at < text.size() && !Digit(text[at])) ++at;
  int64_t numbers[6];
  for (int i = 0; i < 6; ++i) {
    const auto n = Number(text, at, 3);
    if (!n || *n > 255) return std::nullopt;
    numbers[i] = *n;
    if (i < 5) {
      if (at >= text.size() || text[at] != ',') return std::nullopt;
      ++at;
    }
  }
  return Port(numbers[4] * 256 + numbers[5]);
}

std::optional<int64_t> SizeFromReply(std::string_view text) {
  size_t at = 0;
  const auto n = Number(text, at, 18);
  if (!n || (at < text.size() && text[at] != ' ')) return std::nullopt;
  return n;
}

std::optional<int> HttpStatus(std::string_view statusLine) {
  if (statusLine.substr(0, 5) != "HTTP/") return std::nullopt;
  const size_t blank = statusLine.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  size_t at = blank + 1;
  const auto n = Number(statusLine, at, 3);
  if (!n || *n < 100 || (at < statusLine.size() && statusLine[at] != ' ' && statusLine[at] != '\r'))
    return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace nuv::net
