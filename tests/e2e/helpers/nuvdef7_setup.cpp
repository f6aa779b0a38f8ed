// A stand-in for the definitions package's setup program "NUVDEF7.exe": called as
//   NUVDEF7.exe /SP- /SILENT /DIR="<folder>/"
// it copies the scripts database shipped beside it ("nuvdef-scripts.fdb") into <folder> as
// "NUVDEF.FDB", and writes the arguments it received to "<folder>/nuvdef7-args.txt".
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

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
