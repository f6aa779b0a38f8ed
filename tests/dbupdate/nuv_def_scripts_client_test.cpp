// The script source before any database is read: the file looked for in the current folder
// only, and a file that no client library can open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbupdate/NuvDefScripts.h"
#include "firebird/FbError.h"
#include "platform/DynamicLibrary.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

std::filesystem::path Caminho(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

// Runs the test body in another current working directory.
class InDir {
 public:
  explicit InDir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(Caminho(dir));
  }
  ~InDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

bool AnyClientInstalled() {
  for (const char* name : {"libfbclient.so.2", "fbclient.dll", "fbembed.dll"}) {
    std::string error;
    if (platform::DynamicLibrary::Load(name, error)) return true;
  }
  return false;
}

TEST(NuvDefScriptsSemBanco, NoFileInTheCurrentFolderIsNoUpdateAndNoError) {
  test::TempDir vazia, outra;
  test::WriteFile(outra.file("NUVDEF.FDB"), "não é um banco");
  InDir in(vazia.path());
  TNuvDefScripts_FirebirdEmbed fonte;
  EXPECT_FALSE(fonte.TemAtualizacao(0));
  EXPECT_TRUE(fonte.GetItens().empty());
  EXPECT_EQ(fonte.GetPrimeiroScript(), nullptr);
  EXPECT_EQ(fonte.GetUltimoScript(), nullptr);
}

// Neither the embedded engine nor the client library can open it: the second attempt's error
// reaches the caller, and nothing is loaded. A folder name outside ASCII on the way.
TEST(NuvDefScriptsSemBanco, AFileNoClientCanOpenRaisesTheSecondAttemptsError) {
  test::TempDir dir;
  const std::string pasta = dir.file("definições");
  std::filesystem::create_directory(Caminho(pasta));
  test::WriteFile(pasta + "/NUVDEF.FDB", std::string(8192, 'x'));
  InDir in(pasta);
  TNuvDefScripts_FirebirdEmbed fonte;
  try {
    fonte.TemAtualizacao(0);
    ADD_FAILURE() << "a file that is no database was read";
  } catch (const firebird::FbError& e) {
    if (!AnyClientInstalled()) {
#ifdef _WIN32
      EXPECT_EQ(std::string(e.what()).rfind("Biblioteca cliente do Firebird não encontrada (fbclient.dll): ", 0), 0u)
          << e.what();
#else
      EXPECT_EQ(std::string(e.what()).rfind("Biblioteca cliente do Firebird não encontrada (libfbclient.so.2): ", 0), 0u)
          << e.what();
#endif
    }
  }
  EXPECT_TRUE(fonte.GetItens().empty());
  EXPECT_EQ(fonte.GetUltimoScript(), nullptr);
}

}  // namespace
}  // namespace nuv
