// Full reads and writes through a Windows handle and through a C-runtime descriptor, on real
// files and on an anonymous pipe whose writer gives a little at a time.
#include <windows.h>
// After windows.h:
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/ScopedFd.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"
#include "support/TempDir.h"

namespace nuv::platform {
namespace {

// Fills each byte i with (i * 131 + i / 4099) & 0xFF. For example, i = 2 gives 262 & 0xFF = 6. The
// i / 4099 term adds one every 4099 bytes, so the sequence does not simply repeat every 256 bytes
// across the whole buffer.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return bytes;
}

// Both read and write are shared so another handle can open the same path. A failed open still
// comes back wrapped, so callers check get() against INVALID_HANDLE_VALUE.
WinHandle OpenFile(const std::string& path, DWORD access, DWORD disposition) {
  return WinHandle(::CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

struct PipeHandles {
  WinHandle read;
  WinHandle write;
  // A small pipe: the writer blocks until the reader has taken what is there.
  PipeHandles() {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    // 512 is the buffer size passed to CreatePipe. A failure throws before either handle is owned.
    if (!::CreatePipe(&r, &w, nullptr, 512)) throw std::runtime_error("CreatePipe");
    // Ownership of each raw handle passes to a WinHandle, so the pipe ends close with the struct
    // or on an explicit reset().
    read.reset(r);
    write.reset(w);
  }
};

TEST(WinHandleTest, WriteAllThenReadsOfAFile) {
  test::TempDir dir;
  const std::string path = dir.file("data.bin");
  // 3u << 20 is 3,145,728 bytes.
  const std::string bytes = Pattern(3u << 20);
  {
    // The inner block closes the writing handle before the file is reopened for reading.
    WinHandle out = OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(out.get(), INVALID_HANDLE_VALUE);
    ASSERT_EQ(WriteAll(out.get(), bytes.data(), bytes.size()), 0u);
  }
  WinHandle in = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(in.get(), INVALID_HANDLE_VALUE);

  std::string head(1000, '\0');
  std::size_t got = 0;
  // Returns 0 on success and reports the count in got; 1000 bytes are expected from a file this
  // large.
  ASSERT_EQ(ReadUpTo(in.get(), head.data(), head.size(), got), 0u);
  EXPECT_EQ(got, head.size());
  std::string rest;
  // Reads on from where ReadUpTo stopped, so head + rest must rebuild the whole pattern.
  ASSERT_EQ(ReadAll(in.get(), rest), 0u);
  EXPECT_TRUE(head + rest == bytes);

  struct Case {
    int64_t offset;
    std::size_t size;
    std::size_t expected;
  };
  const int64_t total = static_cast<int64_t>(bytes.size());
  // These cases read from the start and from the middle, cross the end where only 10 bytes remain,
  // start exactly at the end, and start 100 bytes past it. The last two return success with 0
  // bytes.
  for (const Case c : {Case{0, 4096, 4096}, Case{12345, 70000, 70000}, Case{total - 10, 100, 10},
                       Case{total, 5, 0}, Case{total + 100, 5, 0}}) {
    std::string buf(c.size, '\0');
    // Seeding got with 99 makes a call that leaves got unset fail the next check.
    got = 99;
    EXPECT_EQ(ReadUpToAt(in.get(), buf.data(), buf.size(), c.offset, got), 0u) << c.offset;
    EXPECT_EQ(got, c.expected) << c.offset;
    // Clamping to total keeps substr from throwing for the offset total + 100; with got at 0 the
    // compared strings are both empty.
    const std::size_t from = static_cast<std::size_t>(std::min<int64_t>(c.offset, total));
    EXPECT_TRUE(buf.substr(0, got) == bytes.substr(from, got)) << c.offset;
  }
}

// The reader gets the bytes as the writer gives them, 300 at a time: ReadUpTo still fills
// its buffer, and ReadAll ends when the writer closes its end.
TEST(WinHandleTest, ReadsFillFromAPipeGivingALittleAtATime) {
  PipeHandles pipe;
  const std::string sent = Pattern(200000);
  // Starting at 1 makes the check fail if the thread body never ran.
  DWORD writeErr = 1;
  std::thread writer([&] {
    writeErr = 0;
    // The loop stops at the first nonzero error. The last piece is 200000 - 199800 = 200 bytes.
    for (std::size_t at = 0; at < sent.size() && writeErr == 0; at += 300) {
      writeErr = WriteAll(pipe.write.get(), sent.data() + at, std::min<std::size_t>(300, sent.size() - at));
    }
    // Closing the write end is what lets ReadAll on the other end see the end of data.
    pipe.write.reset();
  });
  std::string first(50000, '\0');
  std::size_t got = 0;
  // 50000 bytes span about 167 writes of 300, so ReadUpTo has to keep reading until its buffer is
  // full.
  const DWORD upToErr = ReadUpTo(pipe.read.get(), first.data(), first.size(), got);
  std::string rest;
  const DWORD allErr = ReadAll(pipe.read.get(), rest);
  // The join comes after both reads: the writer blocks on the 512-byte pipe until the reader
  // drains it.
  writer.join();
  EXPECT_EQ(writeErr, 0u);
  EXPECT_EQ(upToErr, 0u);
  EXPECT_EQ(got, first.size());
  EXPECT_EQ(allErr, 0u);
  EXPECT_TRUE(first + rest == sent);
}

TEST(WinHandleTest, FailuresComeBackAsTheWin32Error) {
  test::TempDir dir;
  const std::string path = dir.file("data.bin");
  {
    WinHandle out = OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_EQ(WriteAll(out.get(), "abc", 3), 0u);
    char buf[4];
    std::size_t got = 0;
    // Reading through a write-only handle reports ERROR_ACCESS_DENIED as the return value.
    EXPECT_EQ(ReadUpTo(out.get(), buf, sizeof buf, got), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  WinHandle in = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_EQ(WriteAll(in.get(), "abc", 3), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  PipeHandles pipe;
  // Only the read end is closed here; the write end stays open for the next call.
  pipe.read.reset();
  EXPECT_NE(WriteAll(pipe.write.get(), "abc", 3), 0u);  // nobody reads: ERROR_NO_DATA
}

// The descriptor owner and its helpers on a C-runtime descriptor.
TEST(WinHandleTest, ScopedFdOwnsARuntimeDescriptor) {
  test::TempDir dir;
  const std::string path = dir.file("fd.bin");
  const std::string bytes = Pattern(100000);
  // _O_BINARY keeps the runtime from translating line ends, so the bytes on disk match the
  // pattern.
  ScopedFd out(::_wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE));
  ASSERT_TRUE(out.valid());
  ASSERT_EQ(WriteAll(out.get(), bytes.data(), bytes.size()), 0);
  std::size_t got = 0;
  EXPECT_EQ(out.Close(), 0);
  EXPECT_EQ(out.Close(), 0);  // nothing held

  ScopedFd in(::_wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY));
  ASSERT_TRUE(in.valid());
  std::string head(10, '\0');
  // A read at offset 500 must return the 10 pattern bytes starting there.
  ASSERT_EQ(ReadUpToAt(in.get(), head.data(), head.size(), 500, got), 0);
  EXPECT_EQ(got, head.size());
  EXPECT_EQ(head, bytes.substr(500, 10));
  // Rewinds to the start so ReadAll covers the whole file, whatever position the positioned read
  // left behind.
  ASSERT_EQ(::_lseeki64(in.get(), 0, SEEK_SET), 0);
  std::string all;
  ASSERT_EQ(ReadAll(in.get(), all), 0);
  EXPECT_TRUE(all == bytes);

  // After the move only moved holds the descriptor.
  ScopedFd moved(std::move(in));
  EXPECT_FALSE(in.valid());
  EXPECT_TRUE(moved.valid());
}

}  // namespace
}  // namespace nuv::platform
