// "/VERIFICAR": what a cycle would do, told without doing any of it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "e2e/ServiceFolder.h"
#include "support/ChildProcess.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;

// Every file below folder with its bytes, and every folder.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // Keys are paths relative to folder, so two snapshots compare equal only when no file or folder
  // was added, removed or rewritten.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string rel = std::filesystem::relative(e.path(), folder).string();
    // Folders map to a fixed marker rather than contents, so even a new empty folder counts as a
    // change.
    out[rel] = e.is_regular_file() ? ReadFile(e.path().string()) : std::string("<pasta>");
  }
  return out;
}

// Runs "/VERIFICAR" against a folder whose INI points SALVAR at its own baixados/ subfolder. The
// folder starts with one log line, two installed executables and a published archive that a real
// cycle could download.
class CheckOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Put("Download.ini", "[NUVDOW]\r\nSALVAR=" + app.file("baixados/") +
                                "\r\n[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00\r\n");
    std::filesystem::create_directory(app.file("baixados"));
    app.Put("AtualizadorServico.log", "01/01/2026 08:00:00:000 > Sistema Atualizado\r\n");
    // This one is older than the published version, so it is the single module the check reports
    // as needing an update.
    app.Put("NUVCAD.exe", PeFixture("module64-1.2.3.4.exe"));   // published 3.2.1.40
    app.Put("NUVFIN.exe", PeFixture("module32-3.2.1.40.exe"));  // current
    repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", PeFixture("module32-3.2.1.40.exe"), 0755}});
  }

  // The run gets the repository's address through ServiceEnv, just as a real cycle would.
  RunResult Verificar() { return RunToEnd(app.exe(), {"/VERIFICAR"}, app.path(), ServiceEnv(repo)); }

  ServiceFolder app;
  Repository repo;
};

TEST_F(CheckOnly, TellsModuleByModuleWhatACycleWouldDoAndChangesNothing) {
  repo.PublishList(
      "nuvcad.zip;3.2.1.40\r\n"
      "NUVFIN.zip;3.2.1.40\r\n"
      "nuvdados.zip;2.0.0.0\r\n"
      "NUVLEIA.txt;1.0.0.0\r\n");
  const auto antes = Snapshot(app.path());
  const RunResult r = Verificar();
  // Exit code 100 means at least one module would be updated. With none pending the code is 0, as
  // the next test shows.
  EXPECT_EQ(r.code, 100) << r.err;
  EXPECT_EQ(r.out,
            "Módulo        Instalada  Publicada  Ação\n"
            "nuvcad.zip    1.2.3.4    3.2.1.40   baixar e instalar\n"
            "NUVFIN.zip    3.2.1.40   3.2.1.40   atual\n"
            "nuvdados.zip  0.0.0.0    2.0.0.0    não instalado\n"
            "NUVLEIA.txt   0.0.0.0    1.0.0.0    sem instalador\n"
            "1 módulo seria atualizado.\n");
  EXPECT_EQ(r.err, "");
  // Not a byte changed, nothing added: no log line, no lock file, no download.
  EXPECT_EQ(Snapshot(app.path()), antes);
  // Only the list may be requested. A module download would show up here as another name.
  for (const std::string& pedido : repo.Fetched()) EXPECT_EQ(pedido, "Download.csv");
}

TEST_F(CheckOnly, NothingPendingAndNoListGiveTheirCodes) {
  repo.PublishList("NUVFIN.zip;3.2.1.40\r\nnuvdados.zip;2.0.0.0\r\nNUVLEIA.txt;1.0.0.0\r\n");
  // A setting that cannot be used is said on stderr, as the log would say it.
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=sim\r\nHORARIOS=8:00\r\n");
  RunResult r = Verificar();
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Nenhum módulo a atualizar.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[ATUALIZADOR] ATUALIZAR=\"sim\" não é 0 nem 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[ATUALIZADOR] HORARIOS: o horário agendado \"8:00\""), std::string::npos) << r.err;

  const auto antes = Snapshot(app.path());
  // A fresh Repository has nothing published.
  Repository semLista;  // answers 404 for Download.csv
  r = RunToEnd(app.exe(), {"/VERIFICAR"}, app.path(), ServiceEnv(semLista));
  // 69 is the same code a cycle gives when the list cannot be obtained.
  EXPECT_EQ(r.code, 69) << r.err;
  EXPECT_NE(r.err.find("não foi possível obter a lista de módulos"), std::string::npos) << r.err;
  // Even the failed check leaves every byte of the folder as it was.
  EXPECT_EQ(Snapshot(app.path()), antes);
}

}  // namespace
}  // namespace nuv::test
