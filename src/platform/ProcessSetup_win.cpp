#include <windows.h>

#include <shellapi.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "platform/ExePath.h"
#include "platform/ProcessSetup.h"
#include "platform/WideText.h"

namespace nuv::platform {

void PrepareProcess(int argc, char** argv) {
  std::setlocale(LC_TIME, "");
  // The texts written to the console are UTF-8.
  ::SetConsoleOutputCP(CP_UTF8);
  // argv holds the arguments in the ANSI code page, which loses what it cannot show: they are
  // taken again from the wide command line.
  int count = 0;
  struct LocalFreer {
    void operator()(LPWSTR* p) const { ::LocalFree(p); }
  };
  const std::unique_ptr<LPWSTR, LocalFreer> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!wide) {
    SetProgramArgs(argc, argv);
    return;
  }
  std::vector<std::string> utf8;
  utf8.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) utf8.push_back(Narrow(wide.get()[i]));
  std::vector<char*> pointers;
  for (std::string& a : utf8) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  SetProgramArgs(count, pointers.data());
}

}  // namespace nuv::platform
