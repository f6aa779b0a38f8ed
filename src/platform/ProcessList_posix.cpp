/*
 * Lists, probes and kills processes through /proc. ListProcesses reads the numeric /proc entries
 * and each one's exe link, ProcessRunning tests with signal 0 and then reads the state in stat,
 * and EndProcess sends SIGKILL.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/ProcessList.h"

namespace nuv::platform {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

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
    info.pid = pid;
    char buf[PATH_MAX];
    std::string link = std::string("/proc/") + name + "/exe";
    // One byte of the buffer is held back; an unreadable link leaves exePath and exeName empty.
    ssize_t n = readlink(link.c_str(), buf, sizeof(buf) - 1);
    if (n > 0) {
      info.exePath.assign(buf, static_cast<size_t>(n));
      // A path ending in " (deleted)" has that suffix cut off.
      const std::string deleted = " (deleted)";
      if (info.exePath.size() > deleted.size() &&
          info.exePath.compare(info.exePath.size() - deleted.size(), deleted.size(), deleted) == 0) {
        info.exePath.resize(info.exePath.size() - deleted.size());
      }
    }
    // Without a '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // taken.
    info.exeName = info.exePath.substr(info.exePath.find_last_of('/') + 1);
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(), [](const ProcessInfo& x, const ProcessInfo& y) { return x.pid < y.pid; });
  return out;
}

ProcessId CurrentProcessId() { return getpid(); }

bool ProcessRunning(ProcessId pid) {
  if (pid <= 0) return false;
  // EPERM means the process exists but may not be signalled by us, so it still counts.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // An ended child that nobody has waited for yet (a zombie) has not the state of a live one.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the last ')' and a space, because the command name in parentheses may
  // itself hold ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return true;  // no state to read
  return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

bool EndProcess(ProcessId pid) {
  return pid > 0 && kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace nuv::platform
