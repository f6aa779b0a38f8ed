#include <iostream>

#include "platform/ExePath.h"

int main(int argc, char** argv) {
  nuv::platform::SetProgramArgs(argc, argv);
  std::cerr << "NUVDOWService: not built yet\n";
  return 1;
}
