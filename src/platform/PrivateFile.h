#pragma once
#include <string>

namespace nuv::platform {

// Creates `path` as an empty file that only its owner may read and write (mode 0600; on
// Windows an access list of the owner, SYSTEM and the Administrators alone, not inherited
// from the folder), when nothing is at that name yet. A name that exists, a symbolic link
// included, is left alone and its target is never created. False when nothing was created.
bool CreatePrivateFileIfMissing(const std::string& path) noexcept;

}  // namespace nuv::platform
