#pragma once
#include <cstdint>

namespace nuv::platform {

// Fixed file version block of a version resource: thirteen 32-bit words, the first one the
// signature 0xFEEF04BD. Our own ELF executable carries one in its section ".nuv_version".
struct VsFixedFileInfo {
  uint32_t dwSignature;
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS;
  uint32_t dwFileVersionLS;
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
static_assert(sizeof(VsFixedFileInfo) == 52);

inline constexpr uint32_t kVsFixedFileInfoSignature = 0xFEEF04BDu;
inline constexpr const char* kOwnVersionSectionName = ".nuv_version";

// The executable's own version block, placed in the section ".nuv_version". Whoever reads
// the own version must refer to it, so that the linker keeps it in the final executable.
extern const VsFixedFileInfo kOwnVersionResource;

}  // namespace nuv::platform
