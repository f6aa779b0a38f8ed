// Starts the self-update installer with this program's own arguments. When the installer
// ends the process, the exit code is its; when it raises, the message goes to stderr and
// the exit code is 3.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "catalogue/NuvDownRepositorio.h"
#include "installers/NuvAtualizaModuloNuvdow.h"
#include "platform/ExePath.h"

int main(int argc, char** argv) {
  nuv::platform::SetProgramArgs(argc, argv);
  auto repo = nuv::TNuvDownRepositorio::REPO_VERSAO;
  if (const char* r = std::getenv("PROBE_REPO")) repo = static_cast<nuv::TNuvDownRepositorio>(std::atoi(r));
  try {
    nuv::TNuvAtualizaModuloNuvdow installer(repo);
    installer.execute("/nao/usada/");
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 3;
  }
  return 4;  // execute returned: the process was not ended
}
