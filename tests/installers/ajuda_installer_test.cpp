/*
 * Checks the help installer against a real archive in a temporary folder. Each test makes a
 * download folder with Prepare, writes the module's zip into it and runs execute on that folder.
 * It then reads back the unpacked files, the lines the recording log received and the arguments
 * file that the shell-script setup leaves beside itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "installers/NuvAtualizaModuloAjuda.h"
#include "support/RecordingSinks.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

using LinesLog = test::RecordingVerbose;

// A setup program that writes its arguments, one a line, beside itself.
const char* const kSetup =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/ajuda-args.txt\"\n";

// Splits text at line ends, keeping a last line that has no newline; "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class AjudaInstallerTest : public ::testing::Test {
 protected:
  // Each call makes a new subfolder with a trailing slash, so the two rounds of the first test do
  // not share files.
  void Prepare(const std::string& folderName) {
    pasta = tmp.path() + folderName + "/";
    fs::create_directory(pasta);
    modulo.nome = "nuvajuda.zip";
  }
  test::TempDir tmp;
  std::string pasta;
  TNuvDownloadModulo modulo;
};

TEST_F(AjudaInstallerTest, UnpacksAndRunsTheSetupSilentlyIntoTheFolder) {
  // The second name has a blank and a non-ASCII letter, which checks that the folder reaches the
  // setup as one argument, unchanged.
  for (const std::string folder : {"ajuda", "com espaço"}) {
    SCOPED_TRACE(folder);
    Prepare(folder);
    test::MakeZip(pasta + modulo.nome,
                  {{"NUVAjuda.exe", kSetup, S_IFREG | 0755}, {"ajuda.chm", "paginas"}});
    auto log = std::make_shared<LinesLog>();
    auto installer = std::make_shared<TNuvAtualizaModuloAjuda>(modulo, log, nullptr);
    installer->execute(pasta);
    EXPECT_EQ(test::ReadFile(pasta + "ajuda.chm"), "paginas");
    EXPECT_EQ(log->lines, (std::vector<std::string>{"Extraindo Ajuda", "Instalando Ajuda"}));
    // The setup gets /DIR= followed by the folder exactly as given, trailing slash included.
    EXPECT_EQ(Lines(test::ReadFile(pasta + "ajuda-args.txt")),
              (std::vector<std::string>{"/SP-", "/SILENT", "/DIR=" + pasta}));
  }
}

// With a null log and no NUVAjuda.exe in the archive, the help file is still unpacked and execute
// returns.
TEST_F(AjudaInstallerTest, WithoutSinkOrSetupProgramItEndsNormally) {
  Prepare("ajuda");
  test::MakeZip(pasta + modulo.nome, {{"ajuda.chm", "paginas"}});
  TNuvAtualizaModuloAjuda installer(modulo, nullptr, nullptr);
  EXPECT_NO_THROW(installer.execute(pasta));
  EXPECT_EQ(test::ReadFile(pasta + "ajuda.chm"), "paginas");
}

TEST_F(AjudaInstallerTest, UnpackingErrorStopsBeforeTheSetup) {
  Prepare("ajuda");
  test::WriteFile(pasta + modulo.nome, "isto não é um zip");
  auto log = std::make_shared<LinesLog>();
  TNuvAtualizaModuloAjuda installer(modulo, log, nullptr);
  try {
    installer.execute(pasta);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Arquivo Corrompido: Inicie a Atualização Novamente.");
  }
  // Only the extraction line is logged, so the install step and its setup were never reached.
  EXPECT_EQ(log->lines, std::vector<std::string>{"Extraindo Ajuda"});
}

}  // namespace
}  // namespace nuv
