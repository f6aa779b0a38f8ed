// Files written beside their destination, and the folders the service may write into.
#include "platform/SafeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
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
    EXPECT_EQ(Names(dir.path()).size(), 2u);
    file.Commit();
  }
  EXPECT_EQ(ReadFile(dir.file("m.exe")), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"m.exe"});
  {
    ReplacementFile abandoned(dir.file("m.exe"));
    abandoned.Write("lost", 4);
  }
  EXPECT_EQ(ReadFile(dir.file("m.exe")), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"m.exe"});
}

TEST(ReplacementFileTest, LeftoversOfAKilledTransferGoWithTheNextOne) {
  TempDir dir, outside;
  WriteFile(dir.file(".m.exe.nuvdl-0123abcd"), "left by a killed process");
  WriteFile(dir.file(".m.exe.nuvdl-notmine"), "other");
  WriteFile(dir.file(".n.exe.nuvdl-0123abcd"), "another destination");
  WriteFile(outside.file("target"), "keep");
  std::filesystem::create_symlink(outside.file("target"), dir.file(".m.exe.nuvdl-89abcdef"));
  ReplacementFile file(dir.file("m.exe"));
  file.Commit();
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{".m.exe.nuvdl-89abcdef", ".m.exe.nuvdl-notmine",
                                                         ".n.exe.nuvdl-0123abcd", "m.exe"}));
  EXPECT_EQ(ReadFile(outside.file("target")), "keep");
}

TEST(ReplacementFileTest, ALinkAtTheDestinationIsReplacedNotFollowed) {
  TempDir dir, outside;
  WriteFile(outside.file("target"), "keep");
  std::filesystem::create_symlink(outside.file("target"), dir.file("m.exe"));
  ReplacementFile file(dir.file("m.exe"));
  file.Write("bytes", 5);
  file.Commit();
  EXPECT_EQ(ReadFile(outside.file("target")), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("m.exe")));
  EXPECT_EQ(ReadFile(dir.file("m.exe")), "bytes");
}

TEST(ReplacementFileTest, FailuresLeaveNothingBehind) {
  TempDir dir;
  EXPECT_THROW(ReplacementFile(dir.file("missing/m.exe")), std::system_error);
  std::filesystem::create_directories(dir.file("folder.exe/inside"));
  ReplacementFile file(dir.file("folder.exe"));
  file.Write("x", 1);
  EXPECT_THROW(file.Commit(), std::system_error);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder.exe"});
}

TEST(UnsafeFolderTest, OnlyFoldersOfTheServiceWithoutGroupOrOtherWriteAreAccepted) {
  struct Case {
    mode_t mode;
    bool accepted;
  };
  TempDir dir;
  const std::string folder = dir.file("pasta");
  std::filesystem::create_directory(folder);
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
      EXPECT_EQ(UnsafeFolderReason({dir.path(), folder}), reason);
    }
  }
  EXPECT_EQ(UnsafeFolderReason(dir.file("nao-existe")), "");
}

TEST(UnsafeFolderTest, AFolderOfAnotherUserIsRefused) {
  TempDir dir;
  const std::string folder = dir.file("alheia");
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid();
  if (::chown(folder.c_str(), other, static_cast<gid_t>(-1)) != 0 || other == ::geteuid())
    GTEST_SKIP() << "giving a folder to another user needs root";
  const std::string reason = UnsafeFolderReason(folder);
  EXPECT_NE(reason.find("dono uid 65534"), std::string::npos) << reason;
}

}  // namespace
}  // namespace nuv::platform
