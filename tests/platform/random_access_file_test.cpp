// Reading a file at any offset: what the zip reader stands on.
#include "platform/RandomAccessFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using test::TempDir;
using test::WriteFile;

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  // 251 is prime and 131 is not a multiple of it, so the pattern repeats only every 251 bytes. For
  // example, bytes 0, 1 and 2 are 7, 138 and 18, so an offset error that is not a multiple of 251
  // shows as a mismatch.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

TEST(RandomAccessFileTest, ReadsAtAnyOffsetAndStopsAtTheEnd) {
  TempDir dir;
  const std::string content = Bytes(100000);
  const std::string path = dir.file("módulo.zip");  // a name outside ASCII
  WriteFile(path, content);
  const TRandomAccessFile file(path);
  EXPECT_EQ(file.Size(), content.size());
  EXPECT_EQ(file.Path(), path);
  struct Case {
    uint64_t offset;
    size_t size;
    size_t expected;  // bytes read
  };
  // A read of 10 at 99995 gets the last 5 bytes. Any offset at or past the end gets 0, and so does
  // a size of 0. With an offset 4 below the 64-bit maximum, offset + size would overflow, and the
  // read must still give 0 rather than wrap to the start.
  const std::vector<Case> cases = {
      {0, 10, 10},          {99990, 10, 10},   {99995, 10, 5},  {100000, 10, 0},
      {200000, 10, 0},      {5, 99995, 99995}, {0, 0, 0},       {~uint64_t{0} - 4, 10, 0},
      {70000, 30000, 30000}, {12345, 1, 1},
  };
  // Out of order on purpose: the reads share no position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string buffer(c.size, '\0');
    ASSERT_EQ(file.ReadAt(c.offset, buffer.data(), c.size), c.expected);
    // std::min clamps the offset so substr does not throw past the end; the expected length is 0
    // there.
    EXPECT_EQ(buffer.substr(0, c.expected), content.substr(std::min<uint64_t>(c.offset, content.size()), c.expected));
  }
}

TEST(RandomAccessFileTest, EmptyFile) {
  TempDir dir;
  WriteFile(dir.file("vazio"), "");
  const TRandomAccessFile file(dir.file("vazio"));
  EXPECT_EQ(file.Size(), 0u);
  char c = 0;
  EXPECT_EQ(file.ReadAt(0, &c, 1), 0u);
}

TEST(RandomAccessFileTest, WhatCannotBeOpenedIsNamed) {
  TempDir dir;
  // Both a missing file and a folder must throw, and the message must contain the path.
  for (const std::string& path : {dir.file("nao-existe.zip"), dir.path()}) {
    SCOPED_TRACE(path);
    try {
      TRandomAccessFile file(path);
      ADD_FAILURE() << "opened";
    } catch (const std::system_error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace nuv::platform
