// The files an install stages beside the ones it replaces, and what a name holds.
#include "platform/InstallFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "contracts/NUVException.h"
#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Two files with the same prefix get distinct names starting with it, and Path is the folder path
// followed by the name. "módulo" is 7 bytes in UTF-8. Leaving scope deletes a file unless Keep was
// called, whether it was synced or only closed.
TEST(ExclusiveFileTest, StagedFilesAreRemovedUnlessKept) {
  TempDir dir;
  std::string dropped, kept;
  {
    TExclusiveFile a(dir.path(), "~nuv");
    TExclusiveFile b(dir.path(), "~nuv");
    EXPECT_NE(a.Path(), b.Path());
    EXPECT_EQ(a.Path(), dir.path() + a.Name());
    EXPECT_EQ(a.Name().rfind("~nuv", 0), 0u) << a.Name();
    a.Write("módulo", 7);
    a.SetMode(0755);
    a.SyncAndClose();
    b.Write("x", 1);
    b.CloseForLaterSync();
    b.Keep();
    dropped = a.Path();
    kept = b.Path();
    EXPECT_EQ(ReadFile(dropped), "módulo");
    EXPECT_EQ(FileSize(dropped), 7);
  }
  SyncFileSystem(dir.path());
  SyncFolder(dir.path());
  EXPECT_FALSE(FileExists(dropped));
  EXPECT_EQ(ReadFile(kept), "x");
  // The folder path ends with a separator, so appending dir.path().back() forms a missing folder's
  // path; creating a file there throws TNUVException.
  EXPECT_THROW(TExclusiveFile(dir.path() + "nao-existe" + dir.path().back(), "~nuv"), TNUVException);
}

TEST(PathKindTest, TellsFilesFoldersAndNothing) {
  TempDir dir;
  WriteFile(dir.file("arquivo ç.exe"), "abc");
  std::filesystem::create_directory(dir.path() + "pasta");
  EXPECT_EQ(PathKind(dir.file("arquivo ç.exe")), TPathKind::File);
  EXPECT_EQ(PathKind(dir.path() + "pasta"), TPathKind::Folder);
  EXPECT_EQ(PathKind(dir.file("nada")), TPathKind::None);
  EXPECT_EQ(FileSize(dir.file("arquivo ç.exe")), 3);
  EXPECT_EQ(FileSize(dir.path() + "pasta"), -1);
  EXPECT_EQ(FileSize(dir.file("nada")), -1);
  std::error_code noLinks;
  // Where links can't be made the error lands in noLinks and the checks are skipped; a link reads
  // as Other with no size, not as its target.
  std::filesystem::create_symlink(dir.file("arquivo ç.exe"), dir.file("link"), noLinks);
  if (!noLinks) {
    EXPECT_EQ(PathKind(dir.file("link")), TPathKind::Other);
    EXPECT_EQ(FileSize(dir.file("link")), -1);
  }
  EXPECT_GE(MaxFileNameLength(dir.path()), 255u);
}

}  // namespace
}  // namespace nuv::platform
