// Files written beside their destination, and the folders the service may write into.
#include "platform/SafeFile.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

#ifdef _WIN32
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// A symbolic link, where the system lets this user make one.
bool MakeSymlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  // The error_code overload turns a refused link into false instead of an exception.
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorting makes the comparisons independent of the order the directory is read in.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacementFileTest, TheDestinationChangesOnlyOnCommit) {
  TempDir dir;
  WriteFile(dir.file("m.exe"), "old");
  {
    ReplacementFile file(dir.file("m.exe"));
    file.Write("new", 3);
    EXPECT_EQ(ReadFile(dir.file("m.exe")), "old");
    // The second entry is the file being written beside the destination.
    EXPECT_EQ(Names(dir.path()).size(), 2u);
    file.Commit();
  }
  EXPECT_EQ(ReadFile(dir.file("m.exe")), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"m.exe"});
  {
    // Without Commit, the destructor leaves the destination as it was and removes its own file.
    ReplacementFile abandoned(dir.file("m.exe"));
    abandoned.Write("lost", 4);
  }
  EXPECT_EQ(ReadFile(dir.file("m.exe")), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"m.exe"});
}

TEST(ReplacementFileTest, LeftoversOfAKilledTransferGoWithTheNextOne) {
  TempDir dir, outside;
  // Only a leftover with the same destination name and a hexadecimal suffix is removed. "notmine"
  // and the leftover of n.exe stay.
  WriteFile(dir.file(".m.exe.nuvdl-0123abcd"), "left by a killed process");
  WriteFile(dir.file(".m.exe.nuvdl-notmine"), "other");
  WriteFile(dir.file(".n.exe.nuvdl-0123abcd"), "another destination");
  WriteFile(outside.file("target"), "keep");
  // A link with a leftover's name is not a leftover (where the system lets this user make one).
  const bool link = MakeSymlink(outside.file("target"), dir.file(".m.exe.nuvdl-89abcdef"));
  ReplacementFile file(dir.file("m.exe"));
  file.Commit();
  std::vector<std::string> expected{".m.exe.nuvdl-notmine", ".n.exe.nuvdl-0123abcd", "m.exe"};
  // The link sorts first because '8' comes before 'n'.
  if (link) expected.insert(expected.begin(), ".m.exe.nuvdl-89abcdef");
  EXPECT_EQ(Names(dir.path()), expected);
  // The link's target still says "keep", so it was not followed.
  EXPECT_EQ(ReadFile(outside.file("target")), "keep");
}

TEST(ReplacementFileTest, ALinkAtTheDestinationIsReplacedNotFollowed) {
  TempDir dir, outside;
  WriteFile(outside.file("target"), "keep");
  if (!MakeSymlink(outside.file("target"), dir.file("m.exe"))) GTEST_SKIP() << "no symbolic links";
  ReplacementFile file(dir.file("m.exe"));
  file.Write("bytes", 5);
  file.Commit();
  EXPECT_EQ(ReadFile(outside.file("target")), "keep");
  // The destination is now a regular file holding the new bytes.
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("m.exe")));
  EXPECT_EQ(ReadFile(dir.file("m.exe")), "bytes");
}

TEST(ReplacementFileTest, FailuresLeaveNothingBehind) {
  TempDir dir;
  // A missing parent folder makes the constructor throw before anything is created.
  EXPECT_THROW(ReplacementFile(dir.file("missing/m.exe")), std::system_error);
  std::filesystem::create_directories(dir.file("folder.exe/inside"));
  // The destination is a non-empty folder, so Commit's replace fails and its temporary file must
  // go as well.
  ReplacementFile file(dir.file("folder.exe"));
  file.Write("x", 1);
  EXPECT_THROW(file.Commit(), std::system_error);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder.exe"});
}

// Names in UTF-8 beyond ASCII, a destination that exists already, the free space of the
// file's disk, and reading the result back.
TEST(ReplacementFileTest, NonAsciiNamesReplaceAndReadBack) {
  TempDir dir;
  const std::string folder = dir.path() + "pasta ação";
  // Building the path from a u8string keeps the UTF-8 name from being read in the narrow system
  // encoding, which on Windows is the ANSI code page.
  std::filesystem::create_directory(std::filesystem::path(std::u8string(
      reinterpret_cast<const char8_t*>(folder.data()), folder.size())));
  const std::string destination = folder + kSep + "módulo.exe";
  WriteFile(destination, "antigo");
  {
    ReplacementFile file(destination);
    EXPECT_GT(FreeBytesOf(file.fd()), 0);
    // The 13 characters take 14 bytes in UTF-8, because ú takes two.
    file.Write("novo conteúdo", 14);
    file.Commit();
  }
  EXPECT_EQ(ReadFile(destination), "novo conteúdo");
  {
    InputFile input(destination);
    EXPECT_EQ(input.size(), 14);
    char buffer[32];
    // Read gives 14 bytes for a 32-byte buffer, then 0 at the end of the file.
    EXPECT_EQ(input.Read(buffer, sizeof buffer), 14u);
    EXPECT_EQ(std::string(buffer, 14), "novo conteúdo");
    EXPECT_EQ(input.Read(buffer, sizeof buffer), 0u);
  }

  // A rename replaces an existing file; a folder is never renamed.
  WriteFile(folder + kSep + "baixado.tmp", "baixado");
  EXPECT_TRUE(IsRegularFileNoFollow(destination));
  EXPECT_TRUE(RenameRegularFile(folder + kSep + "baixado.tmp", destination));
  EXPECT_EQ(ReadFile(destination), "baixado");
  EXPECT_FALSE(IsRegularFileNoFollow(folder));
  EXPECT_FALSE(RenameRegularFile(folder, dir.file("outra")));
  // After the rename, the source name no longer exists.
  EXPECT_FALSE(IsRegularFileNoFollow(folder + kSep + "baixado.tmp"));
  EXPECT_THROW(InputFile(folder + kSep + "baixado.tmp"), std::system_error);
}

#ifndef _WIN32
TEST(UnsafeFolderTest, OnlyFoldersOfTheServiceWithoutGroupOrOtherWriteAreAccepted) {
  struct Case {
    mode_t mode;
    bool accepted;
  };
  TempDir dir;
  const std::string folder = dir.file("pasta");
  std::filesystem::create_directory(folder);
  // Modes 0700, 0755 and 0555 give no write right to group or others. Modes 0775 (group), 0757
  // (others), 0777 and 01777 (both, the last with the sticky bit) are refused. The reason names
  // the folder and the mode in four octal digits, such as "modo 0775".
  for (const Case c : {Case{0700, true}, Case{0755, true}, Case{0555, true}, Case{0775, false}, Case{0757, false},
                       Case{0777, false}, Case{01777, false}}) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    const std::string reason = UnsafeFolderReason(folder);
    EXPECT_EQ(reason.empty(), c.accepted) << reason;
    if (!c.accepted) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
      EXPECT_NE(reason.find(folder), std::string::npos) << reason;
      EXPECT_NE(reason.find(std::string("modo ") + mode), std::string::npos) << reason;
      // Given a list, the temporary folder passes, so the reason is the same as for the unsafe
      // folder alone.
      EXPECT_EQ(UnsafeFolderReason({dir.path(), folder}), reason);
    }
  }
  // A folder that does not exist gives no reason.
  EXPECT_EQ(UnsafeFolderReason(dir.file("nao-existe")), "");
}

TEST(UnsafeFolderTest, AFolderOfAnotherUserIsRefused) {
  TempDir dir;
  const std::string folder = dir.file("alheia");
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  // Only root can give the folder to uid 65534. Otherwise other equals this user, and the test is
  // skipped even though chown to oneself succeeds.
  const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid();
  if (::chown(folder.c_str(), other, static_cast<gid_t>(-1)) != 0 || other == ::geteuid())
    GTEST_SKIP() << "giving a folder to another user needs root";
  const std::string reason = UnsafeFolderReason(folder);
  EXPECT_NE(reason.find("dono uid 65534"), std::string::npos) << reason;
}
#endif

}  // namespace
}  // namespace nuv::platform
