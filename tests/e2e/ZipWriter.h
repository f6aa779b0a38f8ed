#pragma once
#include <string>
#include <vector>

namespace nuv::test {

// One file of a test archive.
struct ZipEntry {
  std::string name;
  std::string bytes;
  unsigned mode = 0644;  // stored as Unix permissions
};

// Writes a real (deflated) zip archive at path. Throws on failure.
void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries);

}  // namespace nuv::test
