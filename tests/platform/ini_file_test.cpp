/*
 * Checks TIniFile against files written into a temporary folder: each test writes raw bytes, opens
 * the path, reads or changes values, then compares UpdateFile's bytes exactly or reopens the file
 * to read back. Reads match section and key names without regard to case and use the first match.
 * Writes keep comments, order, line breaks and encoding. A file that could not be read, or is over
 * the size bound, reads as empty, and UpdateFile then throws rather than replace it.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class IniFileTest : public ::testing::Test {
 protected:
  // Declared before path_ so it is built first, since path_'s initializer calls dir_.file.
  TempDir dir_;
  std::string path_ = dir_.file("Download.ini");
};

TEST_F(IniFileTest, ReadsWithProfileFileRules) {
  // Lines above the first header, comment lines and lines without '=' give no keys; spaces around
  // names and values are trimmed and only the first '=' splits, so "Senha=a=b" reads "a=b".
  WriteFile(path_,
            "top=ignored\r\n"
            "; comment=1\r\n"
            "[Nuvdow]\r\n"
            "  UsaProxy  =  1  \r\n"
            "Servidor=proxy.local\r\n"
            "servidor=second\r\n"
            "Senha=a=b\r\n"
            "Vazio=\r\n"
            "no equals sign\r\n"
            ";SENHA=commented\r\n"
            "[ NUVDOW ]\r\n"
            "UF=SP\r\n"
            "[Outra\r\n"
            "k=v\r\n");
  const TIniFile ini(path_);
  EXPECT_TRUE(ini.SectionExists("NUVDOW"));
  // A header missing its closing bracket still opens a section, here "Outra".
  EXPECT_TRUE(ini.SectionExists("outra"));
  EXPECT_FALSE(ini.SectionExists("TOP"));
  EXPECT_EQ(ini.ReadString("nuvdow", "USAPROXY", "d"), "1");
  EXPECT_EQ(ini.ReadString("NUVDOW", "SERVIDOR", "d"), "proxy.local");  // first key wins
  EXPECT_EQ(ini.ReadString("NUVDOW", "senha", "d"), "a=b");
  EXPECT_EQ(ini.ReadString("NUVDOW", "Vazio", "d"), "");
  EXPECT_TRUE(ini.ValueExists("NUVDOW", "Vazio"));
  EXPECT_FALSE(ini.ValueExists("NUVDOW", ";SENHA"));
  // UF sits in a second NUVDOW section, and lookups stop at the first one, so its keys are never
  // seen.
  EXPECT_EQ(ini.ReadString("NUVDOW", "UF", "none"), "none");  // first section wins
  EXPECT_EQ(ini.ReadString("OUTRA", "k", "d"), "v");
  EXPECT_EQ(ini.ReadString("", "top", "d"), "d");
  EXPECT_EQ(ini.ReadString("X", "Y", "def"), "def");
}

TEST_F(IniFileTest, NumbersAndBooleans) {
  struct Case {
    std::string value;
    int32_t asInt;  // with default -7
    bool asBool;    // with default true
  };
  // Only an optional sign and decimal digits within the int32 range read as numbers; hex, trailing
  // text, a space or second sign and 2147483648 give -7. Only "0" reads false here; with a default
  // of true, other values can't be told from the default.
  const Case cases[] = {
      {"0", 0, false},           {"1", 1, true},          {"2", 2, true},
      {"-15", -15, true},        {"+3", 3, true},         {"007", 7, true},
      {"sim", -7, true},         {"", -7, true},          {"1x", -7, true},
      {"0x10", -7, true},        {"2147483647", 2147483647, true},
      {"-2147483648", INT32_MIN, true},                   {"2147483648", -7, true},
      {"+-1", -7, true},         {"- 1", -7, true},
  };
  for (const Case& c : cases) {
    WriteFile(path_, "[S]\nK=" + c.value + "\n");
    const TIniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("S", "K", -7), c.asInt) << c.value;
    EXPECT_EQ(ini.ReadBool("S", "K", true), c.asBool) << c.value;
  }
  const TIniFile ini(path_);
  EXPECT_FALSE(ini.ReadBool("S", "absent", false));
  EXPECT_EQ(ini.ReadInteger("S", "absent", 5), 5);
}

TEST_F(IniFileTest, WritesKeepCommentsOrderAndLineBreaks) {
  WriteFile(path_,
            "; settings\r\n"
            "[NUVDOW]\r\n"
            "USAPROXY=1\r\n"
            "; proxy\r\n"
            "SERVIDORPROXY=old\r\n"
            "\r\n"
            "[Other]\r\n"
            "x = 1\r\n");
  TIniFile ini(path_);
  // A replaced value is rewritten in place under the name as the caller spells it; a new key goes
  // after the section's last key, before the blank line, and a new section goes at the end.
  ini.WriteString("nuvdow", "servidorproxy", "new");
  ini.WriteString("NUVDOW", "PORTAPROXY", "8080");
  ini.WriteInteger("ATUALIZADOR", "N", -3);
  ini.WriteBool("ATUALIZADOR", "ATUALIZAR", true);
  // Changes stay in memory until this call; added lines take the file's CRLF breaks, and
  // WriteBool(true) stores 1.
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path_),
            "; settings\r\n"
            "[NUVDOW]\r\n"
            "USAPROXY=1\r\n"
            "; proxy\r\n"
            "servidorproxy=new\r\n"
            "PORTAPROXY=8080\r\n"
            "\r\n"
            "[Other]\r\n"
            "x = 1\r\n"
            "[ATUALIZADOR]\r\n"
            "N=-3\r\n"
            "ATUALIZAR=1\r\n");
  const TIniFile back(path_);
  EXPECT_EQ(back.ReadInteger("atualizador", "n", 0), -3);
  EXPECT_TRUE(back.ReadBool("ATUALIZADOR", "ATUALIZAR", false));
}

TEST_F(IniFileTest, LineFeedFileStaysLineFeedAndNewFileGetsCrLf) {
  // The last line has no break; appending gives it an LF, matching the breaks the file already
  // uses.
  WriteFile(path_, "[A]\nk=1");
  TIniFile lf(path_);
  lf.WriteString("A", "j", "2");
  lf.UpdateFile();
  EXPECT_EQ(ReadFile(path_), "[A]\nk=1\nj=2\n");

  const std::string fresh = dir_.file("new.ini");
  // A file that doesn't exist reads as empty, and UpdateFile creates it with CRLF breaks.
  TIniFile ini(fresh);
  EXPECT_FALSE(ini.SectionExists("A"));
  ini.WriteString("A", "k", "ç");
  ini.UpdateFile();
  // In the system's ANSI code page where that is Windows-1252 (Windows), else UTF-8.
  EXPECT_EQ(ReadFile(fresh), EncodeText("[A]\r\nk=\xC3\xA7\r\n", NewTextFileEncoding()));
}

TEST_F(IniFileTest, DeleteKeyAndEraseSectionRemoveEveryCopy) {
  WriteFile(path_,
            "[A]\n"
            "k=1\n"
            "keep=1\n"
            "K=2\n"
            "[B]\n"
            "; about b\n"
            "x=1\n"
            "[a]\n"
            "k=3\n"
            "[C]\n"
            "y=1\n"
            "[b]\n"
            "x=2\n");
  TIniFile ini(path_);
  // Removes both k and K from the first A section only; the later [a] keeps k=3, which a read of A
  // never reaches.
  ini.DeleteKey("a", "K");
  EXPECT_EQ(ini.ReadString("A", "k", "gone"), "gone");
  // Erases every section named B in any case, with the comments inside it; deleting from or
  // erasing a missing section changes nothing.
  ini.EraseSection("B");
  EXPECT_FALSE(ini.SectionExists("b"));
  ini.DeleteKey("none", "k");
  ini.EraseSection("none");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path_),
            "[A]\n"
            "keep=1\n"
            "[a]\n"
            "k=3\n"
            "[C]\n"
            "y=1\n");
}

TEST_F(IniFileTest, NothingIsWrittenWithoutAChange) {
  WriteFile(path_, "[A]\nk=1\n");
  // The write time shows whether the file was rewritten: storing the value already there and
  // deleting an absent key count as no change.
  const auto before = std::filesystem::last_write_time(path_);
  TIniFile ini(path_);
  ini.WriteString("A", "k", "1");
  ini.DeleteKey("A", "absent");
  ini.UpdateFile();
  EXPECT_EQ(std::filesystem::last_write_time(path_), before);

  TIniFile missing(dir_.file("none.ini"));
  missing.UpdateFile();
  EXPECT_FALSE(FileExists(dir_.file("none.ini")));
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldNotReadBack) {
  TIniFile ini(path_);
  // Each would read back as other names or lines: an empty name, a ']' or line break in a section,
  // a key holding '=', starting with ';' or '[', or holding a CR.
  const std::pair<std::string, std::string> badNames[] = {
      {"", "k"}, {"a]b", "k"}, {"a\nb", "k"}, {"S", ""}, {"S", "a=b"}, {"S", ";k"},
      {"S", "[k"}, {"S", "k\r"},
  };
  for (const auto& [section, key] : badNames) {
    EXPECT_THROW(ini.WriteString(section, key, "v"), std::invalid_argument) << section << '/' << key;
  }
  EXPECT_THROW(ini.WriteString("S", "k", "line\r\nINJECTED=1"), std::invalid_argument);
  EXPECT_THROW(ini.WriteString("S", "k", std::string("a\0b", 3)), std::invalid_argument);
  // Refused writes leave no pending change, so no file is created.
  ini.UpdateFile();
  EXPECT_FALSE(FileExists(path_));
}

TEST_F(IniFileTest, EncodingOfTheFileIsKept) {
  struct Case {
    TextEncoding enc;
    std::string bytes;
  };
  // Each encoding is detected on load, reads give UTF-8, and UpdateFile writes back in the same
  // encoding with its byte order mark. The UTF-16 bytes are given with their length because they
  // hold NULs.
  const Case cases[] = {
      {TextEncoding::Utf8Bom, "\xEF\xBB\xBF[A]\r\nk=\xC3\xA7\r\n"},
      {TextEncoding::Utf16LE, std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE7\0\r\0\n\0", 22)},
      {TextEncoding::Windows1252, "[A]\r\nk=\xE7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.enc));
    WriteFile(path_, c.bytes);
    TIniFile ini(path_);
    EXPECT_EQ(ini.Encoding(), c.enc);
    EXPECT_EQ(ini.ReadString("A", "k", ""), "ç");
    ini.WriteString("A", "n", "ã");
    ini.UpdateFile();
    EXPECT_EQ(DecodeText(ReadFile(path_)).encoding, c.enc);
    const TIniFile back(path_);
    EXPECT_EQ(back.ReadString("A", "k", ""), "ç");
    EXPECT_EQ(back.ReadString("A", "n", ""), "ã");
  }
}

// Ω has no Windows-1252 byte, so the whole file is rewritten as UTF-8 without a byte order mark,
// converting the existing ç too, instead of losing the character.
TEST_F(IniFileTest, Windows1252FileBecomesUtf8RatherThanLoseText) {
  WriteFile(path_, "[A]\r\nk=\xE7\r\n");
  TIniFile ini(path_);
  ini.WriteString("A", "n", "Ω");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path_), "[A]\r\nk=\xC3\xA7\r\nn=\xCE\xA9\r\n");
}

// In each case the load fails, reads give defaults, and UpdateFile throws std::system_error with
// the file on disk unchanged, since writing would replace content that was never read.
TEST_F(IniFileTest, UnreadableOrOversizedFileReadsEmptyAndIsNeverOverwritten) {
  // A folder in place of the file.
  std::filesystem::create_directory(path_);
  {
    TIniFile ini(path_);
    EXPECT_FALSE(ini.SectionExists("A"));
    ini.WriteString("A", "k", "1");
    EXPECT_THROW(ini.UpdateFile(), std::system_error);
    EXPECT_TRUE(std::filesystem::is_directory(path_));
  }
#ifdef _WIN32
  // Held open without sharing by another program: the read fails (sharing violation).
  {
    const std::string locked = dir_.file("locked.ini");
    WriteFile(locked, "[A]\nk=1\n");
    const std::u16string wide = Utf8ToUtf16(locked);
    // Share mode 0 makes TIniFile's own open fail with a sharing violation, which ReadError
    // reports.
    HANDLE holder = ::CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    TIniFile ini(locked);
    EXPECT_TRUE(ini.ReadError());
    EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
    ini.WriteString("A", "k", "2");
    EXPECT_THROW(ini.UpdateFile(), std::system_error);
    ::CloseHandle(holder);
    EXPECT_EQ(ReadFile(locked), "[A]\nk=1\n");
  }
#else
  // No read permission (root reads anyway, so only checked for other accounts).
  if (::geteuid() != 0) {
    // Mode 0200 is write-only, so the read fails though a write could succeed; the refusal comes
    // from the failed read itself.
    const std::string locked = dir_.file("locked.ini");
    WriteFile(locked, "[A]\nk=1\n");
    ::chmod(locked.c_str(), 0200);
    TIniFile ini(locked);
    EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
    ini.WriteString("A", "k", "2");
    EXPECT_THROW(ini.UpdateFile(), std::system_error);
    ::chmod(locked.c_str(), 0600);
    EXPECT_EQ(ReadFile(locked), "[A]\nk=1\n");
  }
#endif
  // Larger than the bound (a 10 MB line), though with valid content at its start.
  const std::string big = dir_.file("big.ini");
  // The valid section sits at the start, so the file is refused for its size alone.
  const std::string content = "[A]\r\nk=1\r\n;" + std::string(10'000'000, 'x');
  WriteFile(big, content);
  TIniFile ini(big);
  EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
  ini.WriteString("A", "k", "2");
  EXPECT_THROW(ini.UpdateFile(), std::system_error);
  EXPECT_EQ(ReadFile(big), content);
}

TEST_F(IniFileTest, GarbageAndHugeLinesDoNotCrash) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; ++round) {
    // Random bytes with forty replaced by one of the six characters [ ] = ; CR LF, giving broken
    // headers and key lines; the fixed seed keeps rounds repeatable.
    std::string bytes(4096, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (int i = 0; i < 40; ++i) bytes[rng() % bytes.size()] = "[]=;\r\n"[rng() % 6];
    WriteFile(path_, bytes);
    TIniFile ini(path_);
    ini.ReadString("A", "k", "");
    ini.WriteString("A", "k", "v");
    ini.UpdateFile();
    EXPECT_EQ(TIniFile(path_).ReadString("A", "k", ""), "v");
  }
  // One line of almost 4 MiB, which is a key whose value is that long.
  const std::string longValue(TIniFile::MaxFileSize - 64, 'v');
  WriteFile(path_, "[A]\nk=" + longValue);
  EXPECT_EQ(TIniFile(path_).ReadString("a", "K", "").size(), longValue.size());
}

}  // namespace
}  // namespace nuv::platform
