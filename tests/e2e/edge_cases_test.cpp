// The cycle facing a published list or archives that try to reach outside the folders, and
// the updater's own archive, which hands the process over to the self-update program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "e2e/ServiceFolder.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kIni = "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00\r\n";

// A published list naming a module with a path is refused as a whole, like any other
// malformed list: nothing is downloaded, no log line, the failure goes to stderr.
TEST(UnsafeInput, AListWithModuleNamesHoldingAPathIsRefused) {
  for (const std::string nome : {"../fora.zip", "sub/dentro.zip", "..\\fora.zip", ".."}) {
    SCOPED_TRACE(nome);
    ServiceFolder app;
    Repository repo;
    app.Put("Download.ini", kIni);
    repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", PeFixture("module32-3.2.1.40.exe"), 0755}});
    repo.PublishList("nuvcad.zip;3.2.1.40\r\n" + nome + ";1.0.0.0\r\n");

    ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
    EXPECT_NE(p.Wait(120s), 0);
    EXPECT_NE(p.Stderr().find("nome de módulo inválido"), std::string::npos) << p.Stderr();
    EXPECT_FALSE(app.Has("AtualizadorServico.log"));
    EXPECT_EQ(repo.Fetched(), Lines{"Download.csv"});
    EXPECT_FALSE(app.Has("NUVCAD.exe"));
  }
}

// Entries with folders, parent references or absolute paths land in the download folder
// under their file name, or not at all; nothing is written elsewhere.
TEST(UnsafeInput, ArchiveEntriesStayInTheFolder) {
  ServiceFolder app;
  Repository repo;
  app.Put("Download.ini", kIni);
  const std::string marca = "e2e-" + std::to_string(getpid());
  const std::string fora = std::filesystem::path(app.path()).parent_path().parent_path().string() + "/" + marca + ".txt";
  repo.PutZip("nuvzip-1.0.0.0.zip", {{"../" + marca + ".txt", "fora"},
                                    {"/tmp/" + marca + "-abs.txt", "absoluto"},
                                    {"pasta/interno.txt", "dentro"}});
  repo.PublishList("nuvzip.zip;1.0.0.0\r\n");

  ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
  ASSERT_EQ(p.Wait(120s), 0) << p.Stderr();

  EXPECT_FALSE(FileExists(fora));
  EXPECT_FALSE(FileExists("/tmp/" + marca + "-abs.txt"));
  EXPECT_FALSE(FileExists(app.file("pasta")));
  const Lines log = app.LogMessages();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Sistema Atualizado");
  std::filesystem::remove(fora);
  std::filesystem::remove("/tmp/" + marca + "-abs.txt");
}

// The updater's own archive is not downloaded: the self-update program beside the service
// takes over, and the process ends there with success; later modules wait for the next run.
TEST(SelfUpdate, HandsOverToTheSelfUpdateProgramAndEnds) {
  ServiceFolder app;
  Repository repo;
  app.Put("Download.ini", kIni);
  app.Put("DownloadNUVDOW.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/selfupdate-args.tmp\"\n"
                                "mv \"$(dirname \"$0\")/selfupdate-args.tmp\" \"$(dirname \"$0\")/selfupdate-args.txt\"\n");
  ASSERT_EQ(chmod(app.file("DownloadNUVDOW.exe").c_str(), 0755), 0);
  repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", PeFixture("module32-3.2.1.40.exe"), 0755}});
  repo.PublishList("NUVDOW.ZIP;9.0.0.0\r\nnuvcad.zip;3.2.1.40\r\n");

  ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
  EXPECT_EQ(p.Wait(120s), 0) << p.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return app.Has("selfupdate-args.txt"); }, 20s));
  EXPECT_EQ(app.Get("selfupdate-args.txt"), app.exe() + "\n/repo\nREPO_VERSAO\n");
  EXPECT_EQ(app.LogMessages(), Lines{"Verificando Atualização"});
  EXPECT_EQ(repo.Fetched(), Lines{"Download.csv"});
  EXPECT_FALSE(app.Has("NUVCAD.exe"));
}

}  // namespace
}  // namespace nuv::test
