/*
 * Builds a deflated zip archive with libzip. Each entry is added from the caller's buffer, then
 * given deflate compression and Unix permissions. The archive is written only by zip_close; any
 * failure discards it and throws.
 */
#include "e2e/ZipWriter.h"

#include <zip.h>

#include <stdexcept>

namespace nuv::test {

void WriteZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (za == nullptr) throw std::runtime_error("zip_open " + path + ": " + std::to_string(err));
  for (const ZipEntry& e : entries) {
    // The buffers outlive zip_close: they belong to the caller's entries.
    zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t idx = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      // On success libzip owns the source; only a failed add leaves it for the caller to free.
      if (src) zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("zip_file_add " + e.name);
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
    zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                     (0100000u | e.mode) << 16);
  }
  if (zip_close(za) != 0) {
    // The message is read before zip_discard frees the handle.
    const std::string msg = zip_strerror(za);
    zip_discard(za);
    throw std::runtime_error("zip_close " + path + ": " + msg);
  }
}

}  // namespace nuv::test
