#include "platform/AppendLog.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <system_error>

#include "platform/FileLock.h"
#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(LogEncoding, JudgedFromTheHead) {
  struct Case {
    const char* name;
    std::string head;
    bool whole;
    TextEncoding expected;
  };
  const std::string cut = "abc\xC3";  // "Ã" cut after its first byte by the end of the head
  const std::vector<Case> cases = {
      {"empty", "", true, TextEncoding::Utf8},
      {"ascii", "abc\r\n", true, TextEncoding::Utf8},
      {"ascii with NUL", std::string("a\0b\r\n", 5), true, TextEncoding::Utf8},
      {"utf-8", "S\xC3\xA3o\r\n", true, TextEncoding::Utf8},
      {"utf-8 cut at the end of a partial head", cut, false, TextEncoding::Utf8},
      {"the same bytes as a whole file", cut, true, TextEncoding::Windows1252},
      {"windows-1252", "S\xE3o\r\n", true, TextEncoding::Windows1252},
      {"utf-8 BOM", "\xEF\xBB\xBF" "abc", true, TextEncoding::Utf8Bom},
      {"utf-16 LE", std::string("\xFF\xFE" "a\0", 4), true, TextEncoding::Utf16LE},
      {"utf-16 BE", std::string("\xFE\xFF\0a", 4), true, TextEncoding::Utf16BE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogEncodingOfHead(c.head, c.whole), c.expected);
  }
}

TEST(AppendLog, CreatesAndAppendsWithoutRewriting) {
  TempDir dir;
  const std::string path = dir.file("log");
  AppendLogLine(path, "um");
#ifndef _WIN32
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
#endif
  AppendLogLine(path, "dois");
#ifndef _WIN32
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // the same file, never replaced
#endif
  EXPECT_EQ(ReadFile(path), "um\r\ndois\r\n");
  // A last line without its end is ended first; a folder is refused.
  WriteFile(path, "sem fim");
  AppendLogLine(path, "três");
  EXPECT_EQ(ReadFile(path), "sem fim\r\ntrês\r\n");
  EXPECT_THROW(AppendLogLine(dir.path() + "pasta-nao-existe/log", "x"), std::system_error);
}

TEST(AppendLog, AUtf16FileCutAtAnOddLengthIsRealigned) {
  TempDir dir;
  const std::string path = dir.file("log");
  WriteFile(path, std::string("\xFF\xFE" "a\0\r\0\n\0b", 9));
  AppendLogLine(path, "é");
  EXPECT_EQ(ReadFile(path), std::string("\xFF\xFE" "a\0\r\0\n\0b\0\r\0\n\0\xE9\0\r\0\n\0", 20));
}

// Two open descriptions of one lock file exclude each other (as two processes do); the
// lock goes with its object.
TEST(FileLock, OneHolderAtATime) {
  TempDir dir;
  const std::string path = dir.file("trava");
  std::optional<TFileLock> a = TFileLock::TryAcquire(path);
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(TFileLock::TryAcquire(path).has_value());
  std::optional<TFileLock> moved = std::move(a);
  a.reset();
  EXPECT_FALSE(TFileLock::TryAcquire(path).has_value());
  moved.reset();
  EXPECT_TRUE(TFileLock::TryAcquire(path).has_value());
  EXPECT_EQ(ReadFile(path), "");
}

TEST(FileLock, ASymbolicLinkOrAFolderIsRefused) {
  TempDir dir;
  WriteFile(dir.file("alvo"), "x");
  std::error_code noLinks;
  std::filesystem::create_symlink(dir.file("alvo"), dir.file("link"), noLinks);
  if (!noLinks) {
    EXPECT_THROW(TFileLock::TryAcquire(dir.file("link")), std::system_error);
  }
  EXPECT_THROW(TFileLock::TryAcquire(dir.path()), std::system_error);
  EXPECT_THROW(TFileLock::TryAcquire(dir.file("nao/existe")), std::system_error);
}

}  // namespace
}  // namespace nuv::platform
