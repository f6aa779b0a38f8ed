// Drives the zip installer's own archive handling with arbitrary bytes: the directory read
// (entry names decoded, attributes, sizes), the up-front checks, then the staging of every
// entry to temporary files (size and CRC checked), which are discarded. Seeds: fuzz/seeds/zip.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "installers/ZipExtractor.h"

namespace {

// A folder of its own for the staged files, made once per process.
const std::string& StageFolder() {
  static const std::string folder = [] {
    const auto base = std::filesystem::temp_directory_path() / "nuv_fuzz_zip";
    std::filesystem::create_directories(base);
    return base.string() + "/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nuv::TZipExtractor zip;
  zip.SetExtrBaseDir(StageFolder());
  try {
    zip.OpenFromMemory(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  for (const auto& e : zip.Entries()) {
    // Whatever the stored name, an entry is only ever written under a plain file name.
    if (!e.fileName.empty() &&
        (e.fileName.find('/') != std::string::npos || e.fileName == ".." || e.fileName == ".")) {
      __builtin_trap();
    }
  }
  try {
    zip.CheckEntries();
    if (zip.TotalSize() > 4 * 1024 * 1024) return 0;  // bound the work per input
    auto staged = zip.Stage();
    for (const auto& s : staged) {
      if (s.file->Name().rfind(nuv::TZipExtractor::kTempPrefix, 0) != 0) __builtin_trap();
    }
  } catch (const std::exception&) {
  }
  return 0;
}
