#include "platform/ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/Text.h"

namespace nuv::platform {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

std::string_view StripExe(std::string_view s) {
  if (s.size() >= 4) {
    std::string tail = LowerAscii(s.substr(s.size() - 4));
    if (tail == ".exe") s.remove_suffix(4);
  }
  return s;
}

}  // namespace

bool SameExecutableName(std::string_view a, std::string_view b) {
  return LowerAscii(StripExe(a)) == LowerAscii(StripExe(b));
}

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> out;
  std::unique_ptr<DIR, DirCloser> dir(opendir("/proc"));
  if (!dir) return out;
  while (dirent* e = readdir(dir.get())) {
    const char* name = e->d_name;
    if (*name < '1' || *name > '9') continue;
    char* end = nullptr;
    long pid = std::strtol(name, &end, 10);
    if (end == nullptr || *end != '\0' || pid <= 0) continue;
    ProcessInfo info;
    info.pid = static_cast<pid_t>(pid);
    char buf[PATH_MAX];
    std::string link = std::string("/proc/") + name + "/exe";
    ssize_t n = readlink(link.c_str(), buf, sizeof(buf) - 1);
    if (n > 0) {
      info.exePath.assign(buf, static_cast<size_t>(n));
      const std::string deleted = " (deleted)";
      if (info.exePath.size() > deleted.size() &&
          info.exePath.compare(info.exePath.size() - deleted.size(), deleted.size(), deleted) == 0) {
        info.exePath.resize(info.exePath.size() - deleted.size());
      }
    }
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(), [](const ProcessInfo& x, const ProcessInfo& y) { return x.pid < y.pid; });
  return out;
}

}  // namespace nuv::platform
