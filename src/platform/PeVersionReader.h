#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nuv::platform {

// The four numbers of a fixed file version.
struct FileVersion {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t release = 0;
  uint16_t build = 0;
  bool operator==(const FileVersion&) const = default;
};

// Reads the fixed file version of an executable image without loading it:
// - PE32 and PE32+ (Windows): the first language of the first RT_VERSION resource, its
//   VS_VERSIONINFO block and the file version of its VS_FIXEDFILEINFO;
// - ELF32 and ELF64 (either byte order): the VS_FIXEDFILEINFO held by the section
//   ".nuv_version".
// Every offset and length taken from the image is checked; only the first 256 MiB of an
// image are looked at. Damaged or foreign input gives nullopt, never an error.
std::optional<FileVersion> ReadFileVersion(const std::string& path);
std::optional<FileVersion> ReadFileVersionFromBytes(std::string_view image);

inline constexpr uint64_t kMaxVersionImageSize = uint64_t{256} << 20;

}  // namespace nuv::platform
