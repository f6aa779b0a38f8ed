// One update cycle run in the foreground ("/ATUALIZAR"), as support staff run it: the real
// service program in a folder of its own, the update site on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "e2e/ServiceFolder.h"
#include "platform/Text.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kIni = "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00;12:30\r\n";

int RunCycle(const ServiceFolder& app, const Repository& repo, const std::string& sw = "/ATUALIZAR",
             std::string* err = nullptr) {
  ChildProcess p(app.exe(), {sw}, app.path(), ServiceEnv(repo));
  const int code = p.Wait(120s);
  if (err != nullptr) *err = p.Stderr();
  return code;
}

bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

// The installed product and the published list of the main scenario.
class UpdateCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Put("Download.ini", kIni);
    app.Put("NUVCAD.exe", oldCad);                          // 1.2.3.4, published 3.2.1.40
    app.Put("NUVFIN.exe", PeFixture("module32-3.2.1.40.exe"));  // current
    app.Put("NUVETQ.exe", PeFixture("nores.exe"));           // no version: 0.0.0.0, as published
    app.Put("NuvSemVer.exe", PeFixture("noversion.exe"));    // no version, published 1.0.0.0

    repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", newCad, 0755}, {"LEIAME.txt", "Manual do NUVCAD\r\n"}});
    repo.PutZip("NUVREL-1.0.0.0.zip", {{"NUVREL.dat", "Relatórios\r\n"}});
    repo.PutZip("NuvSemVer-1.0.0.0.zip", {{"NuvSemVer.exe", newCad, 0755}});
    repo.Put("nuvestoque-2.0.0.0.zip", "PK\x03\x04 not really an archive");
    repo.Put("NUVLEIA-1.0.0.0.txt", "Leia-me\r\n");
    repo.PublishList(
        "nuvcad.zip;3.2.1.40\r\n"
        "NUVFIN.zip;3.2.1.40\r\n"
        "NUVREL.ZIP;1.0.0.0\r\n"
        "NUVETQ.zip;0.0.0.0\r\n"
        "NuvSemVer.zip;1.0.0.0\r\n"
        "nuvestoque.zip;2.0.0.0\r\n"
        "nuvfalta.zip;1.0.0.0\r\n"
        "NUVLEIA.txt;1.0.0.0\r\n"
        "nuvweb;5.0.0.0\r\n"
        "NUV;8.0.0.0\r\n");
  }

  ServiceFolder app;
  Repository repo;
  const std::string oldCad = PeFixture("module64-1.2.3.4.exe");
  const std::string newCad = PeFixture("module32-3.2.1.40.exe");
};

TEST_F(UpdateCycle, InstallsWhatChangedLeavesTheRestAndLogsEveryStep) {
  std::string err;
  // Two modules fail (a damaged archive, a missing one): the cycle goes through all of them
  // and says so in its exit code. Modules without an installer are logged, not failures.
  ASSERT_EQ(RunCycle(app, repo, "/ATUALIZAR", &err), 1) << err;

  const std::string semInstalador = "Não Existe Atualizador Definido para o módulo ";
  EXPECT_EQ(app.LogMessages(),
            (Lines{"Verificando Atualização",
                   DownloadLine("nuvcad-3.2.1.40.zip"),
                   InstallLine("nuvcad-3.2.1.40.zip"),
                   DownloadLine("NUVREL-1.0.0.0.zip"),
                   InstallLine("NUVREL-1.0.0.0.zip"),
                   DownloadLine("NuvSemVer-1.0.0.0.zip"),
                   InstallLine("NuvSemVer-1.0.0.0.zip"),
                   DownloadLine("nuvestoque-2.0.0.0.zip"),
                   InstallLine("nuvestoque-2.0.0.0.zip"),
                   ErrorLine("Arquivo Corrompido: Inicie a Atualização Novamente.", "nuvestoque-2.0.0.0.zip"),
                   DownloadLine("nuvfalta-1.0.0.0.zip"),
                   ErrorLine("Falha ao realizar download do arquivo " + repo.UrlSite() +
                                 "/NUV/versao/nuvfalta-1.0.0.0.zip",
                             "nuvfalta-1.0.0.0.zip"),
                   DownloadLine("NUVLEIA-1.0.0.0.txt"),
                   InstallLine("NUVLEIA-1.0.0.0.txt"),
                   ErrorLine(semInstalador + "NUVLEIA.txt", "NUVLEIA-1.0.0.0.txt"),
                   ErrorLine(semInstalador + "nuvweb", "nuvweb-5.0.0.0"),
                   ErrorLine(semInstalador + "NUV", "NUV-8.0.0.0"),
                   "Sistema Atualizado"}));
  EXPECT_TRUE(app.LogIsUtf8());

  // Only the list and the archives of modules to update were asked for; the web modules never.
  EXPECT_EQ(repo.Fetched(), (Lines{"Download.csv", "nuvcad-3.2.1.40.zip", "NUVREL-1.0.0.0.zip",
                                   "NuvSemVer-1.0.0.0.zip", "nuvestoque-2.0.0.0.zip", "nuvfalta-1.0.0.0.zip",
                                   "NUVLEIA-1.0.0.0.txt"}));

  // Replaced files keep their former content as ".old"; new files come without one.
  EXPECT_EQ(app.Get("NUVCAD.exe"), newCad);
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), oldCad);
  EXPECT_TRUE(Executable(app.file("NUVCAD.exe")));
  EXPECT_EQ(app.Get("LEIAME.txt"), "Manual do NUVCAD\r\n");
  EXPECT_FALSE(app.Has("LEIAME.txt.old"));
  EXPECT_EQ(app.Get("NUVREL.dat"), "Relatórios\r\n");
  EXPECT_EQ(app.Get("NuvSemVer.exe"), newCad);
  EXPECT_EQ(app.Get("NuvSemVer.exe.old"), PeFixture("noversion.exe"));
  // The archives stay in the download folder (the executable's), under the published name.
  EXPECT_TRUE(app.Has("nuvcad.zip"));
  EXPECT_TRUE(app.Has("NUVREL.ZIP"));
  // A damaged archive is removed so that the next cycle fetches it again.
  EXPECT_FALSE(app.Has("nuvestoque.zip"));
  // Current modules are left alone.
  EXPECT_EQ(app.Get("NUVFIN.exe"), PeFixture("module32-3.2.1.40.exe"));
  EXPECT_FALSE(app.Has("NUVFIN.exe.old"));
  EXPECT_EQ(app.Get("NUVETQ.exe"), PeFixture("nores.exe"));
  EXPECT_FALSE(app.Has("NUVETQ.exe.old"));
  // No copy of the list is left beside the service.
  EXPECT_FALSE(app.Has("Download.csv"));
}

TEST_F(UpdateCycle, ASecondCycleFindsTheUpdatedModuleCurrentAndExtendsTheLog) {
  ASSERT_EQ(RunCycle(app, repo), 1);
  const Lines first = app.LogMessages();
  ASSERT_EQ(RunCycle(app, repo), 1);  // the damaged and the missing archives fail again
  const Lines both = app.LogMessages();
  ASSERT_GT(both.size(), first.size());
  EXPECT_EQ(Lines(both.begin(), both.begin() + static_cast<long>(first.size())), first);
  const Lines second(both.begin() + static_cast<long>(first.size()), both.end());
  EXPECT_EQ(second.front(), "Verificando Atualização");
  EXPECT_EQ(second.back(), "Sistema Atualizado");
  for (const std::string& line : second) EXPECT_EQ(line.find("nuvcad-"), std::string::npos) << line;
  // The ".old" copy of the first installation is still the original module.
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), oldCad);
}

// The switch is understood with '/' or '-' and in any case, and the program finds its files
// beside itself whatever the current folder.
TEST(UpdateSwitch, AnySpellingRunsOneCycleFromAnyFolder) {
  struct Case {
    std::string sw;
    std::string cwd;  // empty: the program's folder
  };
  for (const Case& c : {Case{"/ATUALIZAR", ""}, Case{"/atualizar", "/"}, Case{"-Atualizar", ""}}) {
    SCOPED_TRACE(c.sw + " in " + (c.cwd.empty() ? "its folder" : c.cwd));
    ServiceFolder app;
    Repository repo;
    app.Put("Download.ini", kIni);
    repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", PeFixture("module32-3.2.1.40.exe"), 0755}});
    repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
    ChildProcess p(app.exe(), {c.sw}, c.cwd.empty() ? app.path() : c.cwd, ServiceEnv(repo));
    ASSERT_EQ(p.Wait(120s), 0) << p.Stderr();
    EXPECT_EQ(app.LogMessages(), (Lines{"Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"),
                                        InstallLine("nuvcad-3.2.1.40.zip"), "Sistema Atualizado"}));
    EXPECT_EQ(app.Get("NUVCAD.exe"), PeFixture("module32-3.2.1.40.exe"));
  }
}

// With a download folder of its own ("SALVAR", written without a final separator), archives
// are fetched into it and unpacked there.
TEST(UpdateSwitch, ArchivesGoToTheConfiguredDownloadFolder) {
  ServiceFolder app;
  Repository repo;
  TempDir baixados;
  const std::string pasta = baixados.path().substr(0, baixados.path().size() - 1);
  app.Put("Download.ini", "[NUVDOW]\r\nSALVAR=" + pasta + "\r\n" + kIni);
  repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", PeFixture("module32-3.2.1.40.exe"), 0755}});
  repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
  ASSERT_EQ(RunCycle(app, repo), 0);
  EXPECT_EQ(app.LogMessages(), (Lines{"Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"),
                                      InstallLine("nuvcad-3.2.1.40.zip"), "Sistema Atualizado"}));
  EXPECT_TRUE(FileExists(baixados.file("nuvcad.zip")));
  EXPECT_EQ(ReadFile(baixados.file("NUVCAD.exe")), PeFixture("module32-3.2.1.40.exe"));
  EXPECT_FALSE(app.Has("nuvcad.zip"));
}

// Without the module list there is no cycle: a failure code and the reason on stderr, and
// no line in the activity log.
TEST(ModuleListUnavailable, FailsWithoutAnyLogLine) {
  struct Case {
    const char* name;
    const char* list;  // nullptr: not published
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"not published", nullptr, "Resposta HTTP 404"},
      {"a line with one field", "nuvcad.zip;3.2.1.40\r\nnuvfin.zip\r\n", ""},
      {"an empty line in the middle", "nuvcad.zip;3.2.1.40\r\n\r\nnuvfin.zip;1.0.0.0\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceFolder app;
    Repository repo;
    app.Put("Download.ini", kIni);
    if (c.list != nullptr) repo.PublishList(c.list);
    std::string err;
    EXPECT_NE(RunCycle(app, repo, "/ATUALIZAR", &err), 0);
    EXPECT_NE(err.find("Falha na atualização: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_FALSE(app.Has("AtualizadorServico.log"));
    EXPECT_EQ(repo.Fetched(), Lines{"Download.csv"});
  }
}

TEST(ModuleListUnavailable, NoServerAtTheSiteAddress) {
  ServiceFolder app;
  app.Put("Download.ini", kIni);
  std::map<std::string, std::string> env;
  {
    Repository gone;
    env = ServiceEnv(gone);
  }  // its port is closed now
  ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), env);
  EXPECT_NE(p.Wait(120s), 0);
  EXPECT_NE(p.Stderr().find("Falha na atualização: "), std::string::npos) << p.Stderr();
  EXPECT_FALSE(app.Has("AtualizadorServico.log"));
}

}  // namespace
}  // namespace nuv::test
