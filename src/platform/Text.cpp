/*
 * Converts text between UTF-8, UTF-16 in either byte order and Windows-1252, with UTF-8 in
 * std::string as the working form. NextUtf8 is the one strict decoder. ForEachCodePoint wraps it
 * so that each byte that does not start a well-formed sequence yields U+FFFD, and the converters
 * build on that. DecodeText picks the encoding from a byte order mark, then from whether the bytes
 * are valid UTF-8, and otherwise takes Windows-1252. EncodeText turns UTF-8 back into a given
 * encoding, so WriteTextFileAtomic can write a file back in the encoding it was read with.
 */
#include "platform/Text.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace nuv::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 bytes 0x80..0x9F. The five bytes Windows leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to the C1 control with the same number, as Windows does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Callers pass only values from NextUtf8, kReplacement, UTF-16 units or joined pairs, all at most
// U+10FFFF. For example, U+00E9 takes the second branch: 0xC3 then 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point at pos; returns false for an ill-formed sequence (overlong forms,
// surrogates and values above U+10FFFF included). On success pos moves past the sequence.
bool NextUtf8(std::string_view s, size_t& pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  }
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 upward would
  // exceed U+10FFFF. Those fail at once in the last branch, together with stray continuation bytes
  // 0x80..0xBF.
  size_t len;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off by the end of the input is ill-formed.
  if (s.size() - pos < len) return false;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // An overlong form decodes below its length's minimum: E0 80 80 gives 0, which is under 0x800,
  // so it fails.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += len;
  return true;
}

// Decodes UTF-8, each ill-formed byte becoming U+FFFD, and calls f for every code point.
template <typename F>
void ForEachCodePoint(std::string_view s, F&& f) {
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t cp;
    // Only one byte is skipped on failure, so the next byte is decoded afresh: C3 28 gives U+FFFD,
    // then '('.
    if (!NextUtf8(s, pos, cp)) {
      cp = kReplacement;
      ++pos;
    }
    f(cp);
  }
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Pairs bytes into 16-bit units in the given byte order; an odd last byte is left for the step
  // after the conversion.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  std::string out = Utf16ToUtf8(units);
  if (bytes.size() % 2 != 0) AppendUtf8(out, kReplacement);  // a lone last byte
  return out;
}

std::string Utf8ToUtf16Bytes(std::string_view utf8, bool bigEndian) {
  const std::u16string units = Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(units.size() * 2 + 2);
  auto put = [&](char16_t u) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    if (bigEndian) {
      out += hi;
      out += lo;
    } else {
      out += lo;
      out += hi;
    }
  };
  // A byte order mark is always written first, so DecodeText recognises the result as the same
  // encoding.
  put(0xFEFF);
  for (char16_t u : units) put(u);
  return out;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  char32_t cp;
  while (pos < bytes.size()) {
    if (!NextUtf8(bytes, pos, cp)) return false;
  }
  return true;
}

std::string RepairUtf8(std::string_view bytes) {
  // Valid input is copied as it is, without re-encoding.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  ForEachCodePoint(bytes, [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](char32_t cp) {
    // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  });
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t u = utf16[i];
    // A high surrogate is joined only with a low one directly after it: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(utf16[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);  // unpaired surrogate
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (b < 0xA0) {
      AppendUtf8(out, kCp1252High[b - 0x80]);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](char32_t cp) {
    // ASCII and U+00A0..U+00FF map straight to one byte. Other code points are searched in the
    // 32-entry table, and anything not there, most C1 controls included, becomes '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      return;
    }
    for (size_t i = 0; i < kCp1252High.size(); ++i) {
      if (kCp1252High[i] == cp) {
        out += static_cast<char>(0x80 + i);
        return;
      }
    }
    out += '?';
  });
  return out;
}

TextFile DecodeText(std::string_view bytes) {
  TextFile f;
  auto starts = [&](std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; };
  // The checks run in this order: the UTF-8 mark, then the two UTF-16 marks, then plain UTF-8. The
  // marks are dropped from the text, and empty input counts as valid UTF-8.
  if (starts("\xEF\xBB\xBF")) {
    f.encoding = TextEncoding::Utf8Bom;
    const std::string_view rest = bytes.substr(3);
    if (IsValidUtf8(rest)) {
      f.text.assign(rest);
    } else {
      // Invalid bytes after a UTF-8 mark are repaired as RepairUtf8 does, and the encoding stays
      // Utf8Bom.
      ForEachCodePoint(rest, [&](char32_t cp) { AppendUtf8(f.text, cp); });
    }
  } else if (starts("\xFF\xFE")) {
    f.encoding = TextEncoding::Utf16LE;
    f.text = Utf16BytesToUtf8(bytes.substr(2), false);
  } else if (starts("\xFE\xFF")) {
    f.encoding = TextEncoding::Utf16BE;
    f.text = Utf16BytesToUtf8(bytes.substr(2), true);
  } else if (IsValidUtf8(bytes)) {
    f.encoding = TextEncoding::Utf8;
    f.text.assign(bytes);
  } else {
    // Any byte string is accepted as Windows-1252, so this is the last fallback.
    f.encoding = TextEncoding::Windows1252;
    f.text = Windows1252ToUtf8(bytes);
  }
  return f;
}

std::string EncodeText(std::string_view utf8, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return std::string(utf8);
    case TextEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + std::string(utf8);
    case TextEncoding::Utf16LE:
      return Utf8ToUtf16Bytes(utf8, false);
    case TextEncoding::Utf16BE:
      return Utf8ToUtf16Bytes(utf8, true);
    case TextEncoding::Windows1252:
      return Utf8ToWindows1252(utf8);
  }
  // Reached only with a value outside the enumerators; the text is then returned unchanged.
  return std::string(utf8);
}

void WriteTextFileAtomic(const std::string& path, std::string_view utf8, TextEncoding encoding) {
  WriteFileAtomic(path, EncodeText(utf8, encoding));
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A..Z change; every other byte, UTF-8 included, passes through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Trim(std::string_view text) {
  // Every byte up to 0x20, meaning the space and ASCII control characters, is trimmed from both
  // ends; bytes from 0x80 up, and with them all multi-byte UTF-8, stay.
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

}  // namespace nuv::platform
