#pragma once
#include <string>
#include <vector>

namespace nuv::platform {

// The shell's "open" of a program: starts it in a session of its own, with the given
// working folder, and returns at once without waiting for it. Returns 0 when it started,
// otherwise the system's error code of the failure (errno, for instance EACCES for a file
// that is not executable; GetLastError on Windows, for instance ERROR_FILE_NOT_FOUND).
int ShellOpen(const std::string& file, const std::vector<std::string>& args,
              const std::string& directory);

}  // namespace nuv::platform
