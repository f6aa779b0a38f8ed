#include "platform/DelimitedText.h"

namespace nuv::platform {
namespace {

constexpr char kQuote = '"';

// Blanks and control characters, NUL excluded: a NUL ends the text.
bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= ' ';
}

// A quoted item starting at text[pos] == '"'. A doubled quote stands for one quote; the
// item ends at the next single quote (skipped) or, when it is never closed, at the end.
std::string ExtractQuoted(std::string_view text, size_t& pos) {
  std::string item;
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == kQuote) {
      if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
        item += kQuote;
        pos += 2;
        continue;
      }
      ++pos;
      return item;
    }
    item += c;
    ++pos;
  }
  return item;
}

}  // namespace

std::vector<std::string> SplitDelimited(std::string_view text, char delimiter) {
  // The text ends at its first NUL, as a C string would.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);

  std::vector<std::string> items;
  size_t pos = 0;
  const size_t end = text.size();
  while (pos < end && IsBlank(text[pos])) ++pos;
  while (pos < end) {
    if (text[pos] == kQuote) {
      items.push_back(ExtractQuoted(text, pos));
    } else {
      const size_t start = pos;
      while (pos < end && static_cast<unsigned char>(text[pos]) > ' ' && text[pos] != delimiter) ++pos;
      items.emplace_back(text.substr(start, pos - start));
    }
    while (pos < end && IsBlank(text[pos])) ++pos;
    if (pos < end && text[pos] == delimiter) {
      if (pos + 1 == end) items.emplace_back();  // a delimiter at the very end
      do {
        ++pos;
      } while (pos < end && IsBlank(text[pos]));
    }
  }
  return items;
}

std::string JoinDelimited(const std::vector<std::string>& items, char delimiter) {
  if (items.size() == 1 && items[0].empty()) return std::string(2, kQuote);
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += delimiter;
    const std::string& item = items[i];
    bool quote = false;
    for (char c : item) {
      if (static_cast<unsigned char>(c) <= ' ' || c == kQuote || c == delimiter) {
        quote = true;
        break;
      }
    }
    if (!quote) {
      out += item;
      continue;
    }
    out += kQuote;
    for (char c : item) {
      if (c == kQuote) out += kQuote;
      out += c;
    }
    out += kQuote;
  }
  return out;
}

}  // namespace nuv::platform
