// A stand-in for the definitions package's setup program "NUVDEF7.exe": called as
//   NUVDEF7.exe /SP- /SILENT /DIR="<folder>/"
// it copies the scripts database shipped beside it ("nuvdef-scripts.fdb") into <folder> as
// "NUVDEF.FDB", and writes the arguments it received to "<folder>/nuvdef7-args.txt".
// With NUV_TEST_SETUP_GATE=<path> in its environment it first creates "<path>.started" and
// waits until <path> exists: a test then holds the install in progress for as long as it needs.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string dir;
  std::string received;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    received += arg + "\n";
    if (arg.rfind("/DIR=", 0) == 0) dir = arg.substr(5);
  }
  if (dir.empty()) {
    std::cerr << "NUVDEF7: /DIR= missing\n";
    return 2;
  }
  std::error_code ec;
  if (const char* gate = std::getenv("NUV_TEST_SETUP_GATE"); gate != nullptr && *gate != '\0') {
    std::ofstream(std::string(gate) + ".started");
    // A test that failed never opens it: give up after two minutes rather than stay behind.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(gate, ec) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) return 3;
  std::ofstream(fs::path(dir) / "nuvdef7-args.txt", std::ios::binary) << received;
  fs::copy_file(self.parent_path() / "nuvdef-scripts.fdb", fs::path(dir) / "NUVDEF.FDB",
                fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::cerr << "NUVDEF7: " << ec.message() << "\n";
    return 4;
  }
  return 0;
}
