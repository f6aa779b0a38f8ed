#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "platform/ShellOpen.h"
#include "platform/WideText.h"
#include "platform/WinCommandLine.h"

namespace nuv::platform {

int ShellOpen(const std::string& file, const std::vector<std::string>& args,
              const std::string& directory) {
  // A bare name is the file of that name in the given folder, never one found through PATH.
  std::string target = file;
  if (file.find_first_of("\\/:") == std::string::npos && !directory.empty()) {
    const char last = directory.back();
    target = (last == '\\' || last == '/') ? directory + file : directory + "\\" + file;
  }
  const std::wstring wfile = Widen(target);
  const std::wstring wparams = Widen(JoinWindowsCommandLine(args));
  const std::wstring wdir = Widen(directory);

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No dialog on failure (a service has nobody to answer it); finish starting before return.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wfile.c_str();
  info.lpParameters = wparams.empty() ? nullptr : wparams.c_str();
  info.lpDirectory = wdir.empty() ? nullptr : wdir.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    const DWORD code = ::GetLastError();
    return code != 0 ? static_cast<int>(code) : ERROR_FILE_NOT_FOUND;
  }
  return 0;
}

}  // namespace nuv::platform
