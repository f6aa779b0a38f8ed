// Drives our own zip reader (zlib) with arbitrary bytes: the central directory (ZIP64, extra
// fields, names), then every entry read to its end through the size and CRC checks. Nothing
// may be read outside the input, and no entry may yield more than it announces.
// Seeds: fuzz/seeds/zip.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "installers/zipreader/ZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<nuv::IZipReader> reader;
  try {
    reader = nuv::OpenZipReaderFromMemory(nuv::TZipReaderKind::Zlib, data, size, "fuzz");
  } catch (const std::exception&) {
    return 0;
  }
  if (reader->Entries().size() > size / 46) __builtin_trap();  // each entry takes 46 bytes at least
  std::vector<char> buffer(64 * 1024);
  uint64_t budget = 64ull * 1024 * 1024;  // bound the work per input
  for (size_t i = 0; i < reader->Entries().size(); ++i) {
    const auto& e = reader->Entries()[i];
    if (e.encrypted || !reader->CanDecode(e.method) || e.size > budget) continue;
    budget -= e.size;
    try {
      auto in = reader->OpenEntry(i);
      uint64_t total = 0;
      for (size_t n; (n = in->Read(buffer.data(), buffer.size())) > 0;) {
        total += n;
        if (total > e.size) __builtin_trap();  // the stream must have refused it
      }
      if (total != e.size) __builtin_trap();  // ended without the size check
    } catch (const nuv::TZipDataError&) {
    }
  }
  return 0;
}
