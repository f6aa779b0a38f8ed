/*
 * Makes uniquely named private folders under the system temporary folder, removes them with their
 * content, and offers small whole-file helpers. Every path crosses into std::filesystem through
 * U8Path and back through U8String, so UTF-8 bytes stay UTF-8 on Windows too. The folder path
 * keeps a trailing separator, so TempDir::file just appends a name.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace nuv::test {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 strings; std::filesystem takes them as such on every system (a plain
// std::string would be read in the ANSI code page on Windows).
fs::path U8Path(const std::string& path) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

std::string U8String(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

}  // namespace

TempDir::TempDir() {
  // $TMPDIR (or /tmp) on Linux, the user's temporary folder on Windows.
  const fs::path base = fs::temp_directory_path();
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A random number makes the name. When create_directory returns false with no error, the name
    // is taken, so up to 100 names are tried before giving up.
    const fs::path dir = base / ("nuvtest." + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(dir, ec)) {
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      path_ = U8String(dir) + static_cast<char>(fs::path::preferred_separator);
      return;
    }
    if (ec) throw std::system_error(ec, "cannot create a temporary folder in " + U8String(base));
  }
  throw std::runtime_error("cannot create a temporary folder in " + U8String(base));
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first so that remove_all can enter a folder a test made
  // unreadable. Errors are kept in ec and never thrown from the destructor.
  fs::permissions(U8Path(path_), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(U8Path(path_), ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(U8Path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(U8Path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(U8Path(path), ec);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A final LF adds no empty last line: "a\nb\n" and "a\nb" both give {"a","b"}. In "a\n\nb" the
  // empty middle line is kept, and CR is not removed.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace nuv::test
