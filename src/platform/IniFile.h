#pragma once
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Text.h"

namespace nuv::platform {

// INI profile file. Section and key names match without regard to case; comments, other
// lines and their order survive a write. The file is read once at construction (a missing
// or unreadable file reads as empty) and written back atomically by UpdateFile, in the
// encoding it was read in (a new file: UTF-8 without BOM).
class TIniFile {
 public:
  explicit TIniFile(std::string path);

  const std::string& FileName() const { return path_; }
  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  // Decimal integer (optional sign); anything else gives def.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  // True when the value parses as a non-zero integer; absent or not an integer gives def.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // A section or key name that could not be read back (empty, holding ']', '=' or a line
  // break) or a value holding a line break is refused with std::invalid_argument.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

  // Writes pending changes; throws std::system_error on failure (the old file stays whole).
  // A file that existed but could not be read (or was larger than MaxFileSize) is never
  // overwritten: UpdateFile then throws instead.
  void UpdateFile();

  // The encoding the file was read in (NewTextFileEncoding() for a new file).
  TextEncoding Encoding() const { return encoding_; }
  // The encoding the next UpdateFile writes in (Windows-1252 still gives way to UTF-8 for
  // text it cannot hold).
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }
  // Why an existing file could not be read; empty when it was read or does not exist.
  const std::error_code& ReadError() const { return readError_; }
  static constexpr uint64_t MaxFileSize = 4u << 20;

 private:
  std::string path_;
  TextEncoding encoding_ = NewTextFileEncoding();
  std::vector<std::string> lines_;
  bool dirty_ = false;
  bool crlf_ = true;  // line breaks are CR LF (a new file too)
  std::error_code readError_;  // set when an existing file could not be read
};

}  // namespace nuv::platform
