#include <clocale>
#include <csignal>

#include "platform/ExePath.h"
#include "platform/ProcessSetup.h"
#include "platform/ServiceFramework.h"

namespace nuv::platform {

void PrepareProcess(int argc, char** argv) {
  // Before any thread exists: the control thread alone receives the control signals.
  TServiceFramework::BlockControlSignals();
  std::signal(SIGPIPE, SIG_IGN);
  std::setlocale(LC_TIME, "");
  // The Firebird client converts file names through the character type: UTF-8, once, here.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  SetProgramArgs(argc, argv);
}

}  // namespace nuv::platform
