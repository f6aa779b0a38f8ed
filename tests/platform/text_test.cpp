#include "platform/Text.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <vector>

#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const std::string kSample = "Atualização: ç ã é € ‚ “x” ÿ ~";

TEST(TextEncodingTest, EachEncodingRoundTripsThroughAFile) {
  TempDir dir;
  for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16LE,
                           TextEncoding::Utf16BE, TextEncoding::Windows1252}) {
    SCOPED_TRACE(static_cast<int>(enc));
    const std::string path = dir.file("f.txt");
    WriteTextFileAtomic(path, kSample, enc);
    const TextFile back = ReadTextFile(path);
    EXPECT_EQ(back.encoding, enc);
    EXPECT_EQ(back.text, kSample);
    EXPECT_EQ(EncodeText(back.text, back.encoding), ReadFile(path));
  }
}

TEST(TextEncodingTest, BytesOnDiskAreThoseOfTheEncoding) {
  struct Case {
    TextEncoding enc;
    std::string bytes;
  };
  const Case cases[] = {
      {TextEncoding::Utf8, "a\xC3\xA7"},
      {TextEncoding::Utf8Bom, "\xEF\xBB\xBF" "a\xC3\xA7"},
      {TextEncoding::Utf16LE, std::string("\xFF\xFE" "a\0\xE7\0", 6)},
      {TextEncoding::Utf16BE, std::string("\xFE\xFF\0a\0\xE7", 6)},
      {TextEncoding::Windows1252, "a\xE7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.enc));
    EXPECT_EQ(EncodeText("aç", c.enc), c.bytes);
    const TextFile f = DecodeText(c.bytes);
    EXPECT_EQ(f.encoding, c.enc);
    EXPECT_EQ(f.text, "aç");
  }
}

TEST(TextEncodingTest, EveryWindows1252ByteMapsAndComesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Windows1252ToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToWindows1252(utf8), all);
  // The five bytes Windows leaves undefined become the C1 control of the same number.
  for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    EXPECT_EQ(Utf8ToUtf16(Windows1252ToUtf8(std::string(1, static_cast<char>(b)))),
              std::u16string(1, static_cast<char16_t>(b)));
  }
  EXPECT_EQ(Windows1252ToUtf8("\x80\x99\xA0\xFF"), "€™\u00A0ÿ");
  EXPECT_EQ(Utf8ToWindows1252("a€Ωz😀"), "a\x80?z?");
}

TEST(TextEncodingTest, InvalidUtf8IsReadAsWindows1252) {
  const TextFile f = DecodeText("S\xE3o Paulo \xE9 \xD0\xB1x\xFF");
  EXPECT_EQ(f.encoding, TextEncoding::Windows1252);
  EXPECT_EQ(f.text, "São Paulo é Ð±xÿ");
}

TEST(TextEncodingTest, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA7", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xFE\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(TextEncodingTest, Utf16ConversionKeepsSurrogatePairsAndReplacesBrokenInput) {
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("a😀ç")), "a😀ç");
  EXPECT_EQ(Utf8ToUtf16("😀"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'a'}), "\uFFFDa");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00}), "\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("a\xFF"), (std::u16string{u'a', 0xFFFD}));
  // A BOM file with broken bytes, or an odd UTF-16 length, still gives valid UTF-8.
  EXPECT_TRUE(IsValidUtf8(DecodeText("\xEF\xBB\xBF" "a\xFF").text));
  EXPECT_EQ(DecodeText(std::string("\xFF\xFE" "a\0b", 5)).text, "a\uFFFD");
}

TEST(TextEncodingTest, LowerAsciiAndTrim) {
  EXPECT_EQ(LowerAscii("NUVDOW.ZIP Ção"), "nuvdow.zip Ção");
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(Trim("\xC2\xA0x"), "\xC2\xA0x");  // only ASCII blanks and controls
  EXPECT_EQ(Trim("   "), "");
}

TEST(AtomicWriteTest, CreatesAndReplacesWithoutLeftovers) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFileAtomic(path, "one");
  WriteFileAtomic(path, "two");
  EXPECT_EQ(ReadFile(path), "two");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// Names are UTF-8 strings: the file on disk carries the very name (on Windows through the
// wide-character API, whatever the ANSI code page).
TEST(AtomicWriteTest, NonAsciiNamesAreKept) {
  TempDir dir;
  const std::string name = "Atualiza\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xCE\xA9.ini";
  WriteTextFileAtomic(dir.file(name), kSample, TextEncoding::Utf16LE);
  WriteTextFileAtomic(dir.file(name), kSample, TextEncoding::Utf8);
  EXPECT_EQ(ReadTextFile(dir.file(name)).text, kSample);
  std::vector<std::u8string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().u8string());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(std::string(names[0].begin(), names[0].end()), name);
  std::error_code ec;
  EXPECT_EQ(StatFile(dir.file(name), ec).kind, FileKind::Regular);
  EXPECT_FALSE(ec);
}

TEST(TextEncodingTest, NewFilesUseTheAnsiCodePageWhereItIsWindows1252) {
#ifdef _WIN32
  EXPECT_EQ(NewTextFileEncoding(), ::GetACP() == 1252 ? TextEncoding::Windows1252 : TextEncoding::Utf8);
#else
  EXPECT_EQ(NewTextFileEncoding(), TextEncoding::Utf8);
#endif
}

#ifndef _WIN32
TEST(AtomicWriteTest, KeepsThePermissionBitsOfTheReplacedFile) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFile(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  WriteFileAtomic(path, "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A settings file or unit file that is a symbolic link is refused: the file it points to
// (possibly another account's) is never written, nor is the link replaced.
TEST(AtomicWriteTest, RefusesASymbolicLinkAndLeavesItsTargetAlone) {
  TempDir dir;
  WriteFile(dir.file("real.ini"), "old");
  std::filesystem::create_symlink(dir.file("real.ini"), dir.file("link.ini"));
  EXPECT_THROW(WriteFileAtomic(dir.file("link.ini"), "new"), std::system_error);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.ini")));
  EXPECT_EQ(ReadFile(dir.file("real.ini")), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

#endif  // !_WIN32

TEST(AtomicWriteTest, FailureLeavesTheOldFileWhole) {
  TempDir dir;
  // The folder of the target is a plain file: no temporary file can be made there.
  WriteFile(dir.file("notadir"), "x");
  EXPECT_THROW(WriteFileAtomic(dir.file("notadir/a.ini"), "new"), std::system_error);

  // The target is a folder: refused, the folder and its contents stay.
  std::filesystem::create_directory(dir.file("sub"));
  WriteFile(dir.file("sub/keep"), "keep");
  EXPECT_THROW(WriteFileAtomic(dir.file("sub"), "new"), std::system_error);
  EXPECT_EQ(ReadFile(dir.file("sub/keep")), "keep");
}

#ifdef _WIN32
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// On Windows a file that another program holds open without delete sharing cannot be
// replaced, nor can a read-only file (MoveFileExW fails): the old file stays and the
// temporary file is removed.
TEST(AtomicWriteTest, FailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFile(path, "old contents");
  const std::u16string wide = Utf8ToUtf16(path);
  const auto* wpath = reinterpret_cast<const wchar_t*>(wide.c_str());
  auto onlyTheOldFile = [&] {
    EXPECT_EQ(ReadFile(path), "old contents");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
  };
  {
    HANDLE holder = ::CreateFileW(wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_THROW(WriteFileAtomic(path, "new"), std::system_error);
    ::CloseHandle(holder);
    onlyTheOldFile();
  }
  if (UnderWine()) {
    // Wine 8 replaces a read-only file where Windows refuses to.
    std::cout << "[ NOTE     ] Wine replaces read-only files; that case is checked on Windows only\n";
    return;
  }
  ASSERT_TRUE(::SetFileAttributesW(wpath, FILE_ATTRIBUTE_READONLY));
  EXPECT_THROW(WriteFileAtomic(path, "new"), std::system_error);
  ::SetFileAttributesW(wpath, FILE_ATTRIBUTE_NORMAL);
  onlyTheOldFile();
}
#else
// Lowers the file-size limit for the life of the object so that writes fail with EFBIG.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

TEST(AtomicWriteTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir.file("a.ini");
  WriteFile(path, "old contents");
  {
    FileSizeLimit limit(16);
    EXPECT_THROW(WriteFileAtomic(path, std::string(4096, 'x')), std::system_error);
  }
  EXPECT_EQ(ReadFile(path), "old contents");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

#endif  // _WIN32

TEST(ReadTextFileTest, MissingFolderAndDeviceAreErrors) {
  TempDir dir;
  EXPECT_THROW(ReadTextFile(dir.file("none")), std::system_error);
  EXPECT_THROW(ReadTextFile(dir.path()), std::system_error);
#ifdef _WIN32
  EXPECT_THROW(ReadTextFile("NUL"), std::system_error);
#else
  EXPECT_THROW(ReadTextFile("/dev/zero"), std::system_error);
#endif
}

}  // namespace
}  // namespace nuv::platform
