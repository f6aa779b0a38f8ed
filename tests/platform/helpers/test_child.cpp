// A small program for the process-helper tests. Usage:
//   test_child <record-file> [sleep-seconds] [args...]
// Writes its arguments (one per line) and whether stdout is a terminal-less sink to
// <record-file>, prints a line on stdout and stderr, then sleeps.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  {
    std::ofstream out(std::string(argv[1]) + ".tmp");
    out << "pid=" << getpid() << "\n";
    for (int i = 2; i < argc; ++i) out << "arg=" << argv[i] << "\n";
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) out << "cwd=" << cwd << "\n";
  }
  std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
  std::printf("child stdout\n");
  std::fprintf(stderr, "child stderr\n");
  std::fflush(nullptr);
  int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
  if (seconds > 0) sleep(static_cast<unsigned>(seconds));
  return 0;
}
