#include "platform/ShellOpen.h"

#include <cerrno>
#include <thread>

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
  int error = 0;
  const ProcessId pid = SpawnProcess(program, args, options, &error);
  if (pid == kNoProcess) return error != 0 ? error : ENOENT;
  // Nobody waits for it here: a thread of its own collects its exit.
  std::thread([pid] { WaitProcess(pid); }).detach();
  return 0;
}

}  // namespace nuv::platform
