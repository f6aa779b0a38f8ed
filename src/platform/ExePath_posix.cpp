/*
 * Finds the executable through the /proc/self/exe link and splits it at the last slash; the
 * arguments live in a global filled once at start.
 */
#include "platform/ExePath.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace nuv::platform {
namespace {
std::vector<std::string> g_args;
}

std::string ExePath() {
  char buf[PATH_MAX];
  // readlink adds no terminator; the count it returns is the length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ExeFolder() {
  std::string path = ExePath();
  auto slash = path.rfind('/');
  // No slash: the current folder.
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

std::string ExeFileName() {
  std::string path = ExePath();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const std::vector<std::string>& ProgramArgs() { return g_args; }

void SetProgramArgs(int argc, char** argv) {
  g_args.clear();
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
}

}  // namespace nuv::platform
