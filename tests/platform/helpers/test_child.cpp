// A small program for the process-helper tests. Usage:
//   test_child <record-file> [sleep-seconds] [args...]
// Writes its process id, its arguments (one per line) and its working folder to
// <record-file>, prints a line on stdout and stderr, then sleeps. An argument "exit=N" makes
// it end with exit code N.
#ifdef _WIN32
#include <process.h>
#define NUV_GETPID _getpid
#else
#include <unistd.h>
#define NUV_GETPID getpid
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int code = 0;
  {
    std::ofstream out(std::string(argv[1]) + ".tmp", std::ios::binary);
    out << "pid=" << NUV_GETPID() << "\n";
    for (int i = 2; i < argc; ++i) {
      out << "arg=" << argv[i] << "\n";
      if (std::string(argv[i]).rfind("exit=", 0) == 0) code = std::atoi(argv[i] + 5);
    }
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) out << "cwd=" << cwd.string() << "\n";
  }
  std::error_code ec;
  std::filesystem::rename(std::string(argv[1]) + ".tmp", argv[1], ec);
  std::printf("child stdout\n");
  std::fprintf(stderr, "child stderr\n");
  std::fflush(nullptr);
  int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return code;
}
