#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuv::test {

// One entry of an archive written by MakeZip. `unixMode` may be permission bits alone
// (0755) or a whole st_mode (S_IFLNK | 0777); without it the entry carries no Unix
// attributes, as written on Windows.
struct ZipItem {
  ZipItem(std::string n, std::string d, std::optional<uint32_t> mode = std::nullopt, bool store = false,
          bool dir = false)
      : name(std::move(n)), data(std::move(d)), unixMode(mode), stored(store), directory(dir) {}
  std::string name;
  std::string data;
  std::optional<uint32_t> unixMode;  // full st_mode (type and permission bits)
  bool stored = false;               // no compression
  bool directory = false;
};

// Writes a real zip archive with libzip (names flagged as UTF-8). Throws std::runtime_error
// on failure.
void MakeZip(const std::string& path, const std::vector<ZipItem>& items);

// Offsets of every occurrence of a byte pattern (to damage an archive on purpose).
std::vector<size_t> FindAll(const std::string& bytes, const std::string& pattern);
void PutLE32(std::string& bytes, size_t offset, uint32_t value);

}  // namespace nuv::test
