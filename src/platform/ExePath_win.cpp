/*
 * Finds the executable with GetModuleFileNameW, growing the buffer until the path fits, and splits
 * the UTF-8 result at the last backslash or slash.
 */
#include <windows.h>

#include <string>
#include <vector>

#include "platform/ExePath.h"
#include "platform/WideText.h"

namespace nuv::platform {
namespace {
std::vector<std::string> g_args;

size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }
}  // namespace

std::string ExePath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off; a smaller one is its full
    // length.
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    if (buf.size() >= 32768) return {};  // longer than any Windows path
    // Doubling from 260 gives 520, 1040, ... 33280, the first size at or above 32768 and the last
    // one tried.
    buf.resize(buf.size() * 2);
  }
}

std::string ExeFolder() {
  std::string path = ExePath();
  const auto sep = LastSeparator(path);
  if (sep == std::string::npos) return ".\\";
  return path.substr(0, sep + 1);
}

std::string ExeFileName() {
  std::string path = ExePath();
  const auto sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

const std::vector<std::string>& ProgramArgs() { return g_args; }

void SetProgramArgs(int argc, char** argv) {
  g_args.clear();
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
}

}  // namespace nuv::platform
