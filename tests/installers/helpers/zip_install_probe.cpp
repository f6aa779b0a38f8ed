// Runs the zip installer in a process of its own, so that a test can kill it at a chosen
// step (NUV_TEST_KILL_AT) or give it a file size limit, and look at what is left on disk.
// Usage: zip_install_probe <folder/> <archive name> [file size limit in bytes]
// Exit 0 when installed; 1 with the error on standard error otherwise.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "installers/NuvAtualizaModuloZip.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  if (argc > 3) {
    // Writing past the limit then fails with EFBIG, as a full disk fails with ENOSPC.
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = std::strtoull(argv[3], nullptr, 10);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 3;
  }
  nuv::TNuvDownloadModulo modulo;
  modulo.nome = argv[2];
  try {
    auto installer = std::make_shared<nuv::TNuvAtualizaModuloZip>(modulo, nullptr);
    installer->execute(argv[1]);
  } catch (const std::exception& e) {
    std::fputs(e.what(), stderr);
    return 1;
  }
  return 0;
}
