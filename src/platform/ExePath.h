#pragma once
#include <string>
#include <vector>

namespace nuv::platform {

// The separator that ExeFolder ends with.
#ifdef _WIN32
inline constexpr char kFolderSeparator = '\\';
#else
inline constexpr char kFolderSeparator = '/';
#endif

// Full path of the running executable (/proc/self/exe; GetModuleFileNameW on Windows).
std::string ExePath();
// The executable's folder, always with a trailing separator ('/'; '\\' on Windows).
std::string ExeFolder();
// The executable's file name, without folder.
std::string ExeFileName();
// The command-line arguments after the program name, as given at start.
const std::vector<std::string>& ProgramArgs();
void SetProgramArgs(int argc, char** argv);

}  // namespace nuv::platform
