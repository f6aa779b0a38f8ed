#pragma once
// File names are UTF-8 strings in memory. std::filesystem::path built from a std::string takes
// it in the system's narrow encoding, which on Windows is the ANSI code page, not UTF-8: every
// path handed to std::filesystem or the standard streams is made here.
#include <filesystem>
#include <string>
#include <string_view>

namespace nuv::platform {

inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}

}  // namespace nuv::platform
