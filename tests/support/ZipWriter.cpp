/*
 * Writes zip archives for tests with libzip. Each item becomes either a directory or a file made
 * from its in-memory data, stored or deflated, with optional Unix attributes. Any libzip failure
 * discards the unfinished archive and throws with libzip's reason. FindAll and PutLE32 let tests
 * locate and patch bytes of a written archive.
 */
#include "support/ZipWriter.h"

#include <zip.h>

#include <stdexcept>

namespace nuv::test {
namespace {

// Permission bits alone stand for a regular file.
uint32_t UnixMode(uint32_t mode) { return (mode & 0170000) == 0 ? (0100000 | mode) : mode; }

}  // namespace

void MakeZip(const std::string& path, const std::vector<ZipItem>& items) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open failed for " + path);
  auto fail = [&](const std::string& what) {
    const std::string reason = zip_strerror(za);
    zip_discard(za);
    throw std::runtime_error(what + ": " + reason);
  };
  for (const auto& item : items) {
    zip_int64_t index;
    if (item.directory) {
      index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* src = zip_source_buffer(za, item.data.data(), item.data.size(), 0);
      if (!src) fail("zip_source_buffer");
      index = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) {
        // When zip_file_add fails, the source still belongs to the caller, so it is freed here
        // before the archive is discarded.
        zip_source_free(src);
        fail("zip_file_add " + item.name);
      }
      if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                   item.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0) {
        fail("zip_set_file_compression");
      }
    }
    if (index < 0) fail("zip add " + item.name);
    // A Unix mode lives in the high 16 bits of the external attributes. Permission bits 0755
    // become 0100755, a regular file, before the shift.
    if (item.unixMode && zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0,
                                                          ZIP_OPSYS_UNIX, UnixMode(*item.unixMode) << 16) != 0) {
      fail("zip_file_set_external_attributes");
    }
  }
  if (zip_close(za) != 0) fail("zip_close");
}

std::vector<size_t> FindAll(const std::string& bytes, const std::string& pattern) {
  std::vector<size_t> out;
  // Searching again from pos + 1 also finds overlapping matches: "aa" in "aaa" gives {0, 1}.
  for (size_t pos = bytes.find(pattern); pos != std::string::npos; pos = bytes.find(pattern, pos + 1)) {
    out.push_back(pos);
  }
  return out;
}

void PutLE32(std::string& bytes, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace nuv::test
