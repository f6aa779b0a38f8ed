#pragma once
// std::filesystem paths from and to UTF-8 text. Constructed from std::string, a path is taken
// in the ANSI code page on Windows, which mangles names outside it; these keep every name.
#include <filesystem>
#include <string>
#include <string_view>

namespace nuv::platform {

inline std::filesystem::path Utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathUtf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace nuv::platform
