/*
 * Builds the failure texts shared by the HTTP transfers, reads the charset parameter out of a
 * Content-Type value, encodes Basic credentials in base64 and turns a response body into UTF-8 by
 * its charset.
 */
#include "net/HttpText.h"

#include <cstdint>

#include "net/Enderecos.h"
#include "net/Http.h"
#include "platform/Text.h"

namespace nuv::net {
namespace detail {

std::string StatusText(long status, const std::string& url) {
  return "Resposta HTTP " + std::to_string(status) + " (" + EnderecoSemCredenciais(url) + ")";
}

std::string TextTooLargeText(const std::string& url) {
  return "Resposta maior que " + std::to_string(kMaxTextBytes) + " bytes (" + EnderecoSemCredenciais(url) + ")";
}

std::string CharsetOf(const std::string& contentType) {
  const std::string lower = platform::LowerAscii(contentType);
  // Example: "text/html; Charset=\"UTF-8\"" is lowered and cut after the 8 characters of
  // "charset=", giving "\"utf-8\""; its quotes are then removed, giving "utf-8".
  const auto pos = lower.find("charset=");
  if (pos == std::string::npos) return {};
  std::string value = lower.substr(pos + 8);
  const auto end = value.find_first_of("; \t");
  if (end != std::string::npos) value.resize(end);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Three input bytes become four output characters, and a short last group is padded with '='.
// Example: "ab" gives v = 0x616200, the indices 24, 22 and 8, and "YWI=".
std::string Base64(const std::string& in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = in.size() - i < 3 ? in.size() - i : 3;
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (n > 1) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (n > 2) v |= static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[v & 63] : '=';
  }
  return out;
}

}  // namespace detail

// The names are compared exactly, as CharsetOf already lowered them. Any other charset, including
// an empty one, is kept as UTF-8 with a leading byte-order mark removed.
std::string DecodeHttpText(std::string body, const std::string& charset) {
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252" || charset == "cp1252" ||
      charset == "us-ascii")
    return platform::Windows1252ToUtf8(body);
  if (charset == "utf-16" || charset == "utf-16le" || charset == "utf-16be") return platform::DecodeText(body).text;
  if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
  return body;
}

}  // namespace nuv::net
