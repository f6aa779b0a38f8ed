#include "platform/ShellOpen.h"

#include <cerrno>

#include "platform/Spawn.h"

namespace nuv::platform {

int ShellOpen(const std::string& file, const std::vector<std::string>& args,
              const std::string& directory) {
  SpawnOptions options;
  options.hidden = false;
  options.newSession = true;
  options.workingDir = directory;
  // A bare name is never looked up in PATH: the shell opens the file it was given.
  std::string program = file;
  if (file.find('/') == std::string::npos && !directory.empty()) {
    program = directory.back() == '/' ? directory + file : directory + "/" + file;
  }
  errno = 0;
  const pid_t pid = SpawnProcess(program, args, options);
  if (pid < 0) return errno != 0 ? errno : ENOENT;
  return 0;
}

}  // namespace nuv::platform
