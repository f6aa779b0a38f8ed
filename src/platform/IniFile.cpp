/*
 * Keeps an INI file as a vector of its lines, so reads search that text each time and writes
 * change, insert or erase single lines while all other lines stay as they were. The constructor
 * splits the decoded file into lines_ and records its encoding and line-break style. FindSection
 * and FindKey locate the first section of a name and the first matching key inside it, and every
 * read and write goes through them. Each change sets dirty_, and UpdateFile joins the lines with
 * the recorded break and writes them only when dirty_ is set and the file was read without error.
 */
#include "platform/IniFile.h"

#include <charconv>
#include <stdexcept>

namespace nuv::platform {
namespace {

constexpr size_t npos = std::string::npos;

// The name of a section header line ("[name]", blanks allowed around and inside the
// brackets); false for any other line.
bool SectionOfLine(const std::string& line, std::string& name) {
  // Blanks are trimmed outside and inside the brackets, so "  [ Main ]  " gives the name "main"
  // after lowering.
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  // Without a ']' the rest of the line is the name, so "[abc" still counts as a header named
  // "abc"; text after ']' is ignored.
  name = LowerAscii(Trim(std::string_view(t).substr(1, close == npos ? npos : close - 1)));
  return true;
}

// Key and value of a "key=value" line; comments (';'), section headers and lines without
// '=' are not keys.
bool KeyOfLine(const std::string& line, std::string* key, std::string* value) {
  size_t b = 0;
  while (b < line.size() && static_cast<unsigned char>(line[b]) <= ' ') ++b;
  // Leading blanks and control characters are skipped first, so an indented ";note" or "[x]" is
  // still refused; a blank line returns false here.
  if (b == line.size() || line[b] == ';' || line[b] == '[') return false;
  // Only the first '=' splits, so "a=b=c" gives key "a" and value "b=c".
  const size_t eq = line.find('=', b);
  if (eq == npos) return false;
  if (key != nullptr) *key = LowerAscii(Trim(std::string_view(line).substr(b, eq - b)));
  if (value != nullptr) *value = Trim(std::string_view(line).substr(eq + 1));
  return true;
}

// The explicit length of 3 puts the NUL into the search set; the bare literal would end at the NUL
// and search only for CR and LF.
bool HasLineBreakOrNul(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != npos; }

void CheckSectionName(const std::string& section) {
  const std::string t = Trim(section);
  // Checked on the trimmed name because reading trims too; a ']' would end the header early when
  // the file is read back.
  if (t.empty() || t.find(']') != npos || HasLineBreakOrNul(section))
    throw std::invalid_argument("invalid INI section name: " + section);
}

void CheckKeyName(const std::string& key) {
  const std::string t = Trim(key);
  // A key starting with ';' or '[' would read back as a comment or header, and an '=' would move
  // the split point, so such keys could never be found again.
  if (t.empty() || t[0] == ';' || t[0] == '[' || t.find('=') != npos || HasLineBreakOrNul(key))
    throw std::invalid_argument("invalid INI key name: " + key);
}

bool ParseInt32(const std::string& text, int32_t& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // std::from_chars takes a leading '-' but no '+', so one '+' is stripped here; "+-5" and "++5"
  // are refused rather than read as signed.
  if (first != last && *first == '+') {
    ++first;
    if (first != last && (*first == '-' || *first == '+')) return false;
  }
  int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(first, last, v, 10);
  // "42" gives 42; "42 " and "4x" fail because ptr stops short, "3000000000" fails with
  // result_out_of_range, and an empty string fails too.
  if (ec != std::errc() || ptr != last || first == last) return false;
  out = v;
  return true;
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  const FileStatus st = StatFile(path_, ec);
  // On every failure below lines_ stays empty, so each read gives its default, and readError_
  // later stops UpdateFile from overwriting the file.
  if (ec) {
    readError_ = ec;
    return;
  }
  if (st.kind == FileKind::Missing) return;  // a missing file reads as empty
  if (st.kind != FileKind::Regular) {
    readError_ = std::make_error_code(st.kind == FileKind::Directory ? std::errc::is_a_directory
                                                                     : std::errc::invalid_argument);
    return;
  }
  if (st.size > MaxFileSize) {
    readError_ = std::make_error_code(std::errc::file_too_large);
    return;
  }
  TextFile file;
  try {
    file = ReadTextFile(path_);
  } catch (const std::system_error& e) {
    readError_ = e.code();
    return;
  }
  // The limit is checked again on the text actually read, since the file may have changed after
  // StatFile.
  if (file.text.size() > 4 * MaxFileSize) {  // grew while being read
    readError_ = std::make_error_code(std::errc::file_too_large);
    return;
  }
  encoding_ = file.encoding;
  const std::string& text = file.text;
  const size_t firstLf = text.find('\n');
  // Only the first line break decides: "a\r\nb\n" gives CR LF, "a\nb\r\n" gives LF, and a text
  // with no LF keeps CR LF.
  crlf_ = firstLf == npos || (firstLf > 0 && text[firstLf - 1] == '\r');
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    const size_t stop = lf == npos ? text.size() : lf;
    size_t len = stop - start;
    // A CR is dropped only before an LF, so a last line without LF keeps its trailing CR.
    if (len > 0 && text[stop - 1] == '\r' && lf != npos) --len;
    lines_.emplace_back(text, start, len);
    // A final LF starts no empty line: "a\nb\n" gives two lines, and UpdateFile puts a break back
    // after each.
    start = lf == npos ? text.size() : lf + 1;
  }
}

namespace {

// Half-open line range [header, end) of one section; header stays npos when the section is absent.
struct SectionRange {
  size_t header = npos;  // index of the "[name]" line
  size_t end = npos;     // index of the next section's header, or the line count
};

SectionRange FindSection(const std::vector<std::string>& lines, const std::string& section,
                         size_t from = 0) {
  const std::string want = LowerAscii(Trim(section));
  std::string name;
  SectionRange r;
  // Only the first section with the wanted name counts; its range ends at the next header of any
  // name, so a later duplicate section is never searched.
  for (size_t i = from; i < lines.size(); ++i) {
    if (!SectionOfLine(lines[i], name)) continue;
    if (r.header != npos) {
      r.end = i;
      return r;
    }
    if (name == want) r.header = i;
  }
  if (r.header != npos) r.end = lines.size();
  return r;
}

size_t FindKey(const std::vector<std::string>& lines, const SectionRange& r, const std::string& key,
               std::string* value) {
  if (r.header == npos) return npos;
  const std::string want = LowerAscii(Trim(key));
  std::string name;
  // The first matching key in the range wins, so a later duplicate in the same section stays
  // hidden from reads.
  for (size_t i = r.header + 1; i < r.end; ++i) {
    if (KeyOfLine(lines[i], &name, value) && name == want) return i;
  }
  return npos;
}

}  // namespace

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(lines_, section).header != npos;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindKey(lines_, FindSection(lines_, section), key, nullptr) != npos;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::string value;
  if (FindKey(lines_, FindSection(lines_, section), key, &value) == npos) return def;
  return value;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  int32_t v = def;
  // A missing key reads as an empty string, so a missing key, an empty value and a parse failure
  // all give def.
  return ParseInt32(ReadString(section, key, std::string()), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // "2" and "-1" read as true, "0" as false; "yes" or "true" are not integers and give def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  CheckSectionName(section);
  CheckKeyName(key);
  if (HasLineBreakOrNul(value)) throw std::invalid_argument("INI value holds a line break: " + key);
  // The written line keeps the key's own case while lookups ignore it; an existing line is
  // replaced whole.
  const std::string line = Trim(key) + "=" + value;

  const SectionRange r = FindSection(lines_, section);
  // An absent section is appended at the end of the file together with the new key.
  if (r.header == npos) {
    lines_.push_back("[" + Trim(section) + "]");
    lines_.push_back(line);
    dirty_ = true;
    return;
  }
  const size_t at = FindKey(lines_, r, key, nullptr);
  if (at != npos) {
    // Writing an identical line leaves dirty_ unset, so UpdateFile then writes nothing.
    if (lines_[at] != line) {
      lines_[at] = line;
      dirty_ = true;
    }
    return;
  }
  // After the section's last non-blank line, so that blank lines keep separating sections.
  size_t insert = r.end;
  while (insert > r.header + 1 && Trim(lines_[insert - 1]).empty()) --insert;
  // Example: lines "[a]", "x=1", "", "[b]" give r = {0, 3}; insert steps back from 3 to 2 over the
  // blank, so "y=2" lands between "x=1" and the blank line.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), line);
  dirty_ = true;
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  // Every copy of the key in the section goes, so that no hidden duplicate shows up later.
  const SectionRange r = FindSection(lines_, section);
  if (r.header == npos) return;
  const std::string want = LowerAscii(Trim(key));
  std::string name;
  size_t end = r.end;
  // end shrinks with each erase and i does not advance after one, so the line that moved into
  // position i is checked next.
  for (size_t i = r.header + 1; i < end;) {
    if (KeyOfLine(lines_[i], &name, nullptr) && name == want) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      --end;
      dirty_ = true;
    } else {
      ++i;
    }
  }
}

void TIniFile::EraseSection(const std::string& section) {
  // Every section of that name goes, so that no hidden duplicate shows up later.
  for (;;) {
    // Each pass erases the first remaining section of that name with its lines up to the next
    // header; the loop stops once none is found.
    const SectionRange r = FindSection(lines_, section);
    if (r.header == npos) return;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r.header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(r.end));
    dirty_ = true;
  }
}

void TIniFile::UpdateFile() {
  if (!dirty_) return;
  // Checked after dirty_, so an unreadable file with no pending changes makes UpdateFile return
  // quietly.
  if (readError_) {
    throw std::system_error(readError_, "refusing to overwrite " + path_ + ", which could not be read");
  }
  const char* eol = crlf_ ? "\r\n" : "\n";
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += eol;
  }
  TextEncoding enc = encoding_;
  // Text that Windows-1252 cannot hold is not given up: the file then becomes UTF-8.
  if (enc == TextEncoding::Windows1252 && Windows1252ToUtf8(Utf8ToWindows1252(text)) != text)
    enc = TextEncoding::Utf8;
  WriteTextFileAtomic(path_, text, enc);
  // The fallback to UTF-8 is kept for later writes; dirty_ clears only after the write returned,
  // so a throwing write leaves the changes pending.
  encoding_ = enc;
  dirty_ = false;
}

}  // namespace nuv::platform
