// The service killed in the middle of installing a module, then the next cycle: the module is
// either old whole and installed again, or its install is finished; never a mix.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "e2e/ServiceFolder.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;

TEST(InterruptedInstall, NextCycleLeavesTheModuleOldOrNewWhole) {
  struct Case {
    const char* step;       // where the first cycle is killed
    bool finished;          // the next cycle finishes it (else it undoes and installs again)
  };
  const std::vector<Case> cases = {{"preparando", false}, {"preparado", false}, {"diario", true},
                                   {"trocando", true}};
  const std::string oldCad = PeFixture("module64-1.2.3.4.exe");
  const std::string newCad = PeFixture("module32-3.2.1.40.exe");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    ServiceFolder app;
    Repository repo;
    app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00\r\n");
    app.Put("NUVCAD.exe", oldCad);
    app.Put("LEIAME.txt", "manual antigo");
    repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", newCad, 0755}, {"LEIAME.txt", "manual novo"}});
    repo.PublishList("nuvcad.zip;3.2.1.40\r\n");

    auto env = ServiceEnv(repo);
    env["NUV_TEST_KILL_AT"] = c.step;
    {
      ChildProcess first(app.exe(), {"/ATUALIZAR"}, app.path(), env);
      ASSERT_EQ(first.Wait(120s), 128 + 9) << first.Stderr();
    }
    ChildProcess next(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
    ASSERT_EQ(next.Wait(120s), 0) << next.Stderr();

    EXPECT_EQ(app.Get("NUVCAD.exe"), newCad);
    EXPECT_EQ(app.Get("LEIAME.txt"), "manual novo");
    EXPECT_EQ(app.Get("NUVCAD.exe.old"), oldCad);
    EXPECT_EQ(app.Get("LEIAME.txt.old"), "manual antigo");
    const auto log = app.LogMessages();
    // The killed cycle logged up to its install; the next one starts with the recovery.
    const std::vector<std::string> killed = {"Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"),
                                             InstallLine("nuvcad-3.2.1.40.zip")};
    ASSERT_GE(log.size(), killed.size() + 2) << ::testing::PrintToString(log);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3), killed);
    const std::string recovered = log[3];
    std::vector<std::string> rest(log.begin() + 4, log.end());
    if (c.finished) {
      EXPECT_EQ(recovered.rfind("Instalação interrompida do módulo nuvcad.zip concluída", 0), 0u) << recovered;
      EXPECT_EQ(rest, (std::vector<std::string>{"Verificando Atualização", "Sistema Atualizado"}));
    } else {
      EXPECT_EQ(recovered.rfind("Instalação interrompida desfeita: ", 0), 0u) << recovered;
      EXPECT_EQ(rest, (std::vector<std::string>{"Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"),
                                                InstallLine("nuvcad-3.2.1.40.zip"), "Sistema Atualizado"}));
    }
  }
}

}  // namespace
}  // namespace nuv::test
