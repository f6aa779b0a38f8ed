// Opens an archive from bytes, lists it the way the zip installer does and reads every
// entry through a small buffer, with a bound on the bytes read per input.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "installers/ZipExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  if (!src) {
    zip_error_fini(&error);
    return 0;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!za) {
    zip_source_free(src);
    zip_error_fini(&error);
    return 0;
  }
  const zip_int64_t count = zip_get_num_entries(za, 0);
  uint64_t budget = 4 * 1024 * 1024;
  char buffer[4096];
  for (zip_int64_t i = 0; i < count && i < 1000; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
    const std::string name = nuv::ZipEntryFileName(st.name);
    if (name.find('/') != std::string::npos || name == ".." || name == ".") __builtin_trap();
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes);
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) continue;
    while (budget > 0) {
      const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
      if (n <= 0) break;
      budget -= static_cast<uint64_t>(n) > budget ? budget : static_cast<uint64_t>(n);
    }
    zip_fclose(f);
  }
  zip_discard(za);
  zip_error_fini(&error);
  return 0;
}
