/*
 * Defines the executable's own fixed file version block in the section ".nuv_version", built from
 * the four version numbers the build defines; the file and product version words get the same
 * numbers.
 */
#include "platform/OwnVersionResource.h"

#ifndef NUV_VERSION_MAJOR
#error "NUV_VERSION_MAJOR/MINOR/RELEASE/BUILD must be defined by the build"
#endif

namespace nuv::platform {

namespace {
constexpr uint32_t kVsFfiStrucVersion = 0x00010000u;
constexpr uint32_t kVsFfiFileFlagsMask = 0x3Fu;
constexpr uint32_t kVosNtWindows32 = 0x00040004u;
constexpr uint32_t kVftApp = 0x1u;

// Packs the low 16 bits of a into the high half and those of b into the low half: High(2, 7) is
// 0x00020007.
constexpr uint32_t High(uint32_t a, uint32_t b) { return ((a & 0xFFFFu) << 16) | (b & 0xFFFFu); }
}  // namespace

__attribute__((section(".nuv_version"), used)) const VsFixedFileInfo kOwnVersionResource = {
    kVsFixedFileInfoSignature,
    kVsFfiStrucVersion,
    High(NUV_VERSION_MAJOR, NUV_VERSION_MINOR),
    High(NUV_VERSION_RELEASE, NUV_VERSION_BUILD),
    High(NUV_VERSION_MAJOR, NUV_VERSION_MINOR),
    High(NUV_VERSION_RELEASE, NUV_VERSION_BUILD),
    kVsFfiFileFlagsMask,
    0,
    kVosNtWindows32,
    kVftApp,
    0,
    0,
    0,
};

}  // namespace nuv::platform
