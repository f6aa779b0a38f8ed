// The catalogue inside a real program: the executable's own folder and file name.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when popen fails or the child does not end with a normal exit.
struct RunResult {
  int exitCode = -1;
  std::string out;
};

// The program runs through the shell in single quotes, so spaces in the temporary path survive.
// 2>&1 merges stderr into out, so the helper's error message can be checked.
RunResult RunProgram(const std::string& program) {
  RunResult r;
  FILE* p = popen(("'" + program + "' 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = pclose(p);
  // A child ended by a signal reports -1, never a code of its own.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class ExecutableNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the catalogue at the local server. The list is then fetched from
    // /Web/NUV/versao/Download.csv below that URL.
    setenv("NUV_URL_SITE", server.url("/Web").c_str(), 1);
    server.Serve("/Web/NUV/versao/Download.csv", "nuvdow.zip;1.2.3.4\nnovo.zip;1.0\n");
    fs::copy_file(std::string(NUV_SOURCE_DIR) + "/tests/platform/data/pe/module64-1.2.3.4.exe",
                  dir.file("nuvdow.exe"));
  }
  // Copies the list helper under the given name into the temporary folder and adds the owner
  // execute bit, so the name and folder it reads are those of the test.
  std::string Install(const std::string& name) {
    fs::copy_file(NUV_CATALOGUE_LIST, dir.file(name));
    fs::permissions(dir.file(name), fs::perms::owner_exec, fs::perm_options::add);
    return dir.file(name);
  }

  test::HttpTestServer server;
  test::TempDir dir;
};

TEST_F(ExecutableNameTest, InstalledVersionsComeFromTheProgramsOwnFolder) {
  RunResult r = RunProgram(Install("AtualizadorNUV"));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "nuvdow.zip;1.2.3.4;0\nnovo.zip;0.0.0.0;1\n");
}

TEST_F(ExecutableNameTest, OnlyTheDataToolKeepsACopyOfTheList) {
  const struct {
    const char* exe;
    bool copia;
  } cases[] = {
      {"VazizaroDado.exe", true},
      {"VazizaroDado", true},
      {"vazizarodado.exe", false},  // the name is compared exactly
      {"AtualizadorNUV", false},
  };
  // An old copy is written before each run, so a run that keeps no copy must remove it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    test::WriteFile(dir.file("Download.csv"), "copia antiga\r\n");
    const std::string program = Install(c.exe);
    RunResult r = RunProgram(program);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    if (c.copia) {
      // Served with LF, the copy is written with CR LF line ends.
      EXPECT_EQ(test::ReadFile(dir.file("Download.csv")), "nuvdow.zip;1.2.3.4\r\nnovo.zip;1.0\r\n");
    } else {
      EXPECT_FALSE(fs::exists(dir.file("Download.csv")));  // the old one removed, none written
    }
    // Removed so the next iteration's copy_file, which does not overwrite, can use the folder
    // again.
    fs::remove(program);
  }
}

TEST_F(ExecutableNameTest, AFailingListEndsTheProgramWithTheError) {
  server.Serve("/Web/NUV/versao/Download.csv", "umcampo\n");
  RunResult r = RunProgram(Install("AtualizadorNUV"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("Linha 1 da lista de atualizações inválida"), std::string::npos) << r.out;
}

TEST_F(ExecutableNameTest, AFailingCopyEndsTheCall) {
  // A folder in the way of the copy (not empty, so nothing removes it).
  fs::create_directory(dir.file("Download.csv"));
  // A file inside the folder keeps it from being removed as an empty one, so the copy has to fail.
  test::WriteFile(dir.file("Download.csv/x"), "x");
  RunResult r = RunProgram(Install("VazizaroDado"));
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(fs::is_directory(dir.file("Download.csv")));
}

}  // namespace
}  // namespace nuv
