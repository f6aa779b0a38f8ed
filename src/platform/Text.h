#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace nuv::platform {

// Encodings a text file can be read in. Text is UTF-8 in memory.
enum class TextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252 };

struct TextFile {
  std::string text;  // UTF-8
  TextEncoding encoding = TextEncoding::Utf8;
};

// Reads a whole file: UTF-8 (with or without BOM), UTF-16 with BOM, or Windows-1252 when
// the bytes are not valid UTF-8. Throws std::system_error when the file cannot be read.
TextFile ReadTextFile(const std::string& path);
// Decodes bytes the same way ReadTextFile does.
TextFile DecodeText(std::string_view bytes);
// Encodes UTF-8 text into the given encoding (BOM included where the encoding has one).
// Characters that Windows-1252 cannot hold become '?'.
std::string EncodeText(std::string_view utf8, TextEncoding encoding);
// Replaces the file atomically: temporary file in the same folder, fsync, rename.
void WriteFileAtomic(const std::string& path, std::string_view bytes);
void WriteTextFileAtomic(const std::string& path, std::string_view utf8, TextEncoding encoding);
// Encoding of a text file this program creates: the system's single-byte (ANSI) code page
// where it is Windows-1252, UTF-8 otherwise.
TextEncoding NewTextFileEncoding();

enum class FileKind { Missing, Regular, Directory, Other };
struct FileStatus {
  FileKind kind = FileKind::Missing;
  uint64_t size = 0;
};
// What is at a path, following links. A missing path (or a missing folder on the way) is
// FileKind::Missing and no error; ec is set only when the path cannot be examined.
FileStatus StatFile(const std::string& path, std::error_code& ec);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
bool IsValidUtf8(std::string_view bytes);
// Well-formed UTF-8: every ill-formed byte becomes U+FFFD.
std::string RepairUtf8(std::string_view bytes);
std::string Windows1252ToUtf8(std::string_view bytes);
std::string Utf8ToWindows1252(std::string_view utf8);

// Lower-cases only the letters A to Z.
std::string LowerAscii(std::string_view text);
// Removes blanks and control characters (<= ' ') at both ends.
std::string Trim(std::string_view text);

}  // namespace nuv::platform
