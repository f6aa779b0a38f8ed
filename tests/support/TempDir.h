#pragma once
#include <string>
#include <vector>

namespace nuv::test {

// A fresh folder under $TMPDIR (or /tmp; on Windows the user's temporary folder), removed
// with everything in it at destruction. Paths are UTF-8.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, with a trailing separator.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The lines of a text, without their LF.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace nuv::test
