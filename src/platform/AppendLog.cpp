#include "platform/AppendLog.h"

#include "platform/AppendLogBytes.h"

namespace nuv::platform {
namespace {

// True when bytes is valid UTF-8 but for a sequence cut at its very end.
bool Utf8WithCutEnd(std::string_view bytes) {
  size_t keep = bytes.size();
  // Step back over at most three continuation bytes and their lead byte.
  for (size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    if (b >= 0xC0) keep = bytes.size() - back;
    break;
  }
  return IsValidUtf8(bytes.substr(0, keep));
}

std::string Encoded(std::string_view utf8, TextEncoding encoding) {
  std::string bytes = EncodeText(utf8, encoding);
  // The byte-order mark belongs only at the start of the file.
  if (encoding == TextEncoding::Utf8Bom) bytes.erase(0, 3);
  if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) bytes.erase(0, 2);
  return bytes;
}

}  // namespace

TextEncoding LogEncodingOfHead(std::string_view head, bool whole) {
  if (head.substr(0, 2) == "\xFF\xFE") return TextEncoding::Utf16LE;
  if (head.substr(0, 2) == "\xFE\xFF") return TextEncoding::Utf16BE;
  if (head.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::Utf8Bom;
  const bool utf8 = whole ? IsValidUtf8(head) : Utf8WithCutEnd(head);
  return utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

std::string LogLineBytes(std::string_view line, int64_t size,
                         const std::function<size_t(char*, size_t, int64_t)>& readAt) {
  TextEncoding encoding = TextEncoding::Utf8;
  std::string bytes;
  if (size > 0) {
    char head[kLogHeadBytes];
    const size_t n = readAt(head, sizeof head, 0);
    encoding = LogEncodingOfHead(std::string_view(head, n), static_cast<int64_t>(n) >= size);
    const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    // A UTF-16 file cut at an odd length: one byte realigns the characters that follow,
    // and the cut line is ended.
    if (wide && size % 2 != 0) bytes += '\0' + Encoded("\r\n", encoding);
    // A last line without its end gets one, so that the new line starts a line.
    char tail[2] = {0, 0};
    const int64_t unit = wide ? 2 : 1;
    if (size >= unit && size % unit == 0 &&
        readAt(tail, static_cast<size_t>(unit), size - unit) == static_cast<size_t>(unit)) {
      const bool endsLine = wide ? ((encoding == TextEncoding::Utf16LE ? tail[0] : tail[1]) == '\n' &&
                                    (encoding == TextEncoding::Utf16LE ? tail[1] : tail[0]) == '\0')
                                 : tail[0] == '\n';
      if (!endsLine) bytes += Encoded("\r\n", encoding);
    }
  }

  std::string text = RepairUtf8(line);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  text += "\r\n";
  bytes += Encoded(text, encoding);
  return bytes;
}

}  // namespace nuv::platform
