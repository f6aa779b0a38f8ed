/*
 * Lists, probes and ends processes through the Win32 API. ListProcesses walks a Toolhelp process
 * snapshot and asks each process for its full path through FullImageName. ProcessRunning and
 * EndProcess open the process by id with only the access they need.
 */
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "platform/ProcessList.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace nuv::platform {
namespace {

using Handle = WinHandle;

Handle OpenById(DWORD access, ProcessId pid) {
  // Ids of zero or less give an empty handle, so callers fail without calling OpenProcess.
  if (pid <= 0) return Handle();
  return Handle(::OpenProcess(access, FALSE, static_cast<DWORD>(pid)));
}

// The full path of a process's executable; empty when the process cannot be opened.
std::string FullImageName(ProcessId pid) {
  Handle process = OpenById(PROCESS_QUERY_LIMITED_INFORMATION, pid);
  if (!process) return {};
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(buf.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, buf.data(), &size)) {
      buf.resize(size);
      return Narrow(buf);
    }
    // Only a too-small buffer makes it grow, doubling from MAX_PATH until it holds at least 32768
    // characters; any other failure gives an empty path.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> out;
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == 0) continue;  // the idle process
    ProcessInfo info;
    info.pid = entry.th32ProcessID;
    info.exePath = FullImageName(info.pid);
    info.exeName = Narrow(entry.szExeFile);
    out.push_back(std::move(info));
  }
  std::sort(out.begin(), out.end(), [](const ProcessInfo& x, const ProcessInfo& y) { return x.pid < y.pid; });
  return out;
}

ProcessId CurrentProcessId() { return ::GetCurrentProcessId(); }

bool ProcessRunning(ProcessId pid) {
  Handle process = OpenById(SYNCHRONIZE, pid);
  // A zero wait times out only while the process still runs; a process that cannot be opened
  // counts as not running.
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

bool EndProcess(ProcessId pid) {
  Handle process = OpenById(PROCESS_TERMINATE, pid);
  return process && ::TerminateProcess(process.get(), 0);
}

}  // namespace nuv::platform
