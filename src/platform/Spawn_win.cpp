#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/Spawn.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"
#include "platform/WinCommandLine.h"

namespace nuv::platform {
namespace {

using Handle = WinHandle;

// The handles of the children not waited for yet: like a POSIX zombie, a child's exit code
// stays readable until WaitProcess takes it, even when the child has long ended.
std::mutex g_mutex;
std::map<ProcessId, Handle>& Children() {
  static std::map<ProcessId, Handle> children;
  return children;
}

bool HasFolder(const std::string& program) { return program.find_first_of("\\/:") != std::string::npos; }

bool IsFile(const std::wstring& path) {
  const DWORD attrs = ::GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The program's file: a bare name in the current directory first, then through PATH
// (SearchPathW with ".exe" for a name without an extension).
std::wstring ResolveProgram(const std::string& program) {
  const std::wstring wide = Widen(program);
  if (HasFolder(program)) return wide;
  if (IsFile(wide)) return L".\\" + wide;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::SearchPathW(nullptr, wide.c_str(), L".exe", static_cast<DWORD>(path.size()),
                                  path.data(), nullptr);
    if (n == 0) return wide;  // CreateProcessW gives the error
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);
  }
}

}  // namespace

ProcessId SpawnProcess(const std::string& program, const std::vector<std::string>& args,
                       const SpawnOptions& options, int* error) {
  auto fail = [error](DWORD code) {
    if (error != nullptr) *error = static_cast<int>(code);
    return kNoProcess;
  };
  if (program.empty()) return fail(ERROR_FILE_NOT_FOUND);

  const std::wstring application = ResolveProgram(program);
  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  std::wstring commandLine = Widen(JoinWindowsCommandLine(all));  // CreateProcessW may write to it
  const std::wstring workingDir = Widen(options.workingDir);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (options.hidden) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;  // a console program gets no console: its output goes nowhere
  }
  // A console of its own (a hidden child has none at all), in a process group of its own.
  if (options.newSession) flags |= CREATE_NEW_PROCESS_GROUP | (options.hidden ? 0 : CREATE_NEW_CONSOLE);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, workingDir.empty() ? nullptr : workingDir.c_str(), &si, &pi)) {
    return fail(::GetLastError());
  }
  Handle thread(pi.hThread);
  const ProcessId id = pi.dwProcessId;
  std::lock_guard lock(g_mutex);
  Children()[id] = Handle(pi.hProcess);
  return id;
}

int WaitProcess(ProcessId pid) {
  Handle process;
  {
    std::lock_guard lock(g_mutex);
    auto it = Children().find(pid);
    if (it != Children().end()) {
      process = std::move(it->second);
      Children().erase(it);
    }
  }
  if (!process) {
    // Not one of ours: wait on it by its id while it still exists.
    process.reset(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                static_cast<DWORD>(pid)));
    if (!process) return -1;
  }
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return -1;
  return static_cast<int>(code);
}

}  // namespace nuv::platform
