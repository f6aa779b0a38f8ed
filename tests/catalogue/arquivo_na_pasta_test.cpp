// Installed files found by name in a folder whose own name is outside ASCII: exactly, or by
// the one name that differs only in the case of A to Z.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/ArquivoNaPasta.h"
#include "contracts/NUVException.h"
#include "platform/ExePath.h"
#include "platform/Text.h"
#include "platform/Utf8Path.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

TEST(ArquivoNaPasta, NamesOutsideAsciiInTheFolderAndTheFile) {
  test::TempDir dir;
  const std::string pasta = dir.file("Atualização") + platform::kFolderSeparator;
  std::filesystem::create_directory(platform::Utf8Path(pasta));
  test::WriteFile(pasta + "NUVCAD.exe", "x");
  test::WriteFile(pasta + "Ajuda-ç.chm", "x");
  const struct {
    const char* nome;
    std::string esperado;
    bool existe;
  } casos[] = {
      {"NUVCAD.exe", pasta + "NUVCAD.exe", true},
      {"nuvcad.EXE", pasta + "NUVCAD.exe", true},
      {"Ajuda-ç.chm", pasta + "Ajuda-ç.chm", true},
      {"AJUDA-ç.CHM", pasta + "Ajuda-ç.chm", true},
      {"nuvfin.exe", pasta + "nuvfin.exe", false},
  };
  const TPastaIndexada indexada(pasta);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
#ifdef _WIN32
    // The file system finds a name ignoring case: the name as asked names the installed file.
    EXPECT_EQ(platform::LowerAscii(ArquivoNaPasta(pasta, c.nome)), platform::LowerAscii(c.esperado));
#else
    EXPECT_EQ(ArquivoNaPasta(pasta, c.nome), c.esperado);
#endif
    EXPECT_EQ(indexada.Arquivo(c.nome), c.esperado);
    EXPECT_EQ(indexada.Existe(c.nome), c.existe);
  }
}

#ifndef _WIN32
// Windows file systems (and Wine) hold at most one of two names that differ only in case.
TEST(ArquivoNaPasta, TwoNamesDifferingOnlyInCaseAreAnError) {
  test::TempDir dir;
  test::WriteFile(dir.file("NUVCAD.exe"), "x");
  test::WriteFile(dir.file("nuvcad.EXE"), "x");
  EXPECT_THROW(ArquivoNaPasta(dir.path(), "Nuvcad.exe"), TNUVException);
  EXPECT_EQ(ArquivoNaPasta(dir.path(), "NUVCAD.exe"), dir.file("NUVCAD.exe"));
}
#endif

}  // namespace
}  // namespace nuv
