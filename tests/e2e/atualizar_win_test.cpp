// One update cycle ("/ATUALIZAR") of the Windows program under Wine, as support staff run it:
// the real NUVDOWService.exe in a folder of its own, the update site on 127.0.0.1.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "e2e/WindowsSite_win.h"
#include "platform/WideText.h"

namespace nuv::test {
namespace {

using Lines = std::vector<std::string>;

const std::string kIni = "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00;12:30\r\n";

class WindowsCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    app.Put("Download.ini", kIni);
    SetEnvironment(ServiceEnv(site_));
  }
  int Run() { return RunProgram(app.exe(), {"/ATUALIZAR"}, app.path()); }

  WinApp app;
  WinSite site_;
  const std::string oldCad = PeFixture("module64-1.2.3.4.exe");
  const std::string newCad = PeFixture("module32-3.2.1.40.exe");
};

// Modules with real version resources: the changed one is installed with a ".old" copy of
// what it replaces, a damaged archive and a missing one fail alone, the current one is left.
TEST_F(WindowsCycle, InstallsWhatChangedWithOldCopiesAndReportsDamagedAndMissingArchives) {
  app.Put("NUVCAD.exe", oldCad);
  app.Put("NUVFIN.exe", newCad);
  site_.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", newCad}, {"LEIAME.txt", "Manual do NUVCAD\r\n"}});
  site_.Put("nuvestoque-2.0.0.0.zip", "PK\x03\x04 not really an archive");
  site_.PublishList(
      "nuvcad.zip;3.2.1.40\r\n"
      "NUVFIN.zip;3.2.1.40\r\n"
      "nuvestoque.zip;2.0.0.0\r\n"
      "nuvfalta.zip;1.0.0.0\r\n");

  ASSERT_EQ(Run(), 1);

  EXPECT_EQ(app.LogMessages(),
            (Lines{"Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"), InstallLine("nuvcad-3.2.1.40.zip"),
                   DownloadLine("nuvestoque-2.0.0.0.zip"), InstallLine("nuvestoque-2.0.0.0.zip"),
                   ErrorLine("Arquivo Corrompido: Inicie a Atualização Novamente.", "nuvestoque-2.0.0.0.zip"),
                   DownloadLine("nuvfalta-1.0.0.0.zip"),
                   ErrorLine("Falha ao realizar download do arquivo " + site_.UrlSite() +
                                 "/NUV/versao/nuvfalta-1.0.0.0.zip",
                             "nuvfalta-1.0.0.0.zip"),
                   "Sistema Atualizado"}));
  EXPECT_EQ(site_.Fetched(),
            (Lines{"Download.csv", "nuvcad-3.2.1.40.zip", "nuvestoque-2.0.0.0.zip", "nuvfalta-1.0.0.0.zip"}));
  EXPECT_EQ(app.Get("NUVCAD.exe"), newCad);
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), oldCad);
  EXPECT_EQ(app.Get("LEIAME.txt"), "Manual do NUVCAD\r\n");
  EXPECT_FALSE(app.Has("LEIAME.txt.old"));
  EXPECT_EQ(app.Get("NUVFIN.exe"), newCad);
  EXPECT_FALSE(app.Has("NUVFIN.exe.old"));
  // The damaged archive goes, so that the next cycle fetches it again; no file was left
  // for the missing one.
  EXPECT_FALSE(app.Has("nuvestoque.zip"));
  EXPECT_FALSE(app.Has("nuvfalta.zip"));
  EXPECT_TRUE(app.Has("nuvcad.zip"));

  // The second cycle finds the module current.
  ASSERT_EQ(Run(), 1);
  const Lines all = app.LogMessages();
  for (size_t i = 9; i < all.size(); ++i) EXPECT_EQ(all[i].find("nuvcad-"), std::string::npos) << all[i];
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), oldCad);
}

// A module's file that a running program holds open without sharing its deletion cannot be
// replaced (a sharing violation): "Módulo Aberto", and the module is left exactly as it was.
TEST_F(WindowsCycle, AFileInUseIsAnOpenModuleAndTheModuleIsLeftAsItWas) {
  app.Put("NUVCAD.exe", oldCad);
  app.Put("NUVCAD.dll", "biblioteca antiga");
  site_.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.dll", "biblioteca nova"}, {"NUVCAD.exe", newCad}});
  site_.PublishList("nuvcad.zip;3.2.1.40\r\n");
  {
    // As a running module holds its executable.
    const HANDLE held = ::CreateFileW(platform::Widen(app.file("NUVCAD.exe")).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const int code = Run();
    ::CloseHandle(held);
    ASSERT_EQ(code, 1);
  }
  EXPECT_EQ(app.LogMessages(),
            (Lines{"Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"), InstallLine("nuvcad-3.2.1.40.zip"),
                   // The line break inside the message is a blank in the log.
                   ErrorLine("Módulo Aberto: \"" + app.file("NUVCAD.exe") +
                                 " Não foi possível Instalar a atualização do módulo pois ele está sendo utilizado",
                             "nuvcad-3.2.1.40.zip"),
                   "Sistema Atualizado"}));
  // Nothing half-installed: both files as before, no ".old" copy, no staged file left.
  EXPECT_EQ(app.Get("NUVCAD.exe"), oldCad);
  EXPECT_EQ(app.Get("NUVCAD.dll"), "biblioteca antiga");
  EXPECT_FALSE(app.Has("NUVCAD.exe.old"));
  EXPECT_FALSE(app.Has("NUVCAD.dll.old"));
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(platform::Widen(app.file(".~nuvinst*")).c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "staged file left: " << platform::Narrow(found.cFileName);
  if (search != INVALID_HANDLE_VALUE) ::FindClose(search);

  // Once the module is closed, the next cycle installs it.
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(app.Get("NUVCAD.exe"), newCad);
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), oldCad);
  EXPECT_EQ(app.Get("NUVCAD.dll"), "biblioteca nova");
}

// Through the customer's proxy, with the credentials of Download.ini: the module's archive.
// The list itself is always fetched directly.
// The site is named "localhost": with the proxy and the origin both "127.0.0.1", Wine's
// WinHTTP sends origin-form requests to the proxy (Windows does not).
TEST_F(WindowsCycle, TheArchiveComesThroughTheProxyWithItsCredentials) {
  ServerLog proxyLog;
  PythonServer proxy("forward_proxy.py", {"--user", "nuvproxy", "--password", "senha", "--log", UnixPathOf(proxyLog.path())});
  app.Put("Download.ini", "[NUVDOW]\r\nUSAPROXY=1\r\nSERVIDORPROXY=127.0.0.1\r\nPORTAPROXY=" +
                              std::to_string(proxy.port()) +
                              "\r\nUSUARIOPROXY=nuvproxy\r\n"
                              "SENHAPROXY=\xC3\xB3\xC3\xA5\xC3\xAE\xC3\xA8\xC3\xA1\r\n" +  // "senha" ciphered
                              kIni);
  std::string site = site_.UrlSite();
  site.replace(site.find("127.0.0.1"), 9, "localhost");
  SetEnvironment({{"NUV_URL_SITE", site}});
  app.Put("NUVCAD.exe", oldCad);
  site_.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", newCad}});
  site_.PublishList("nuvcad.zip;3.2.1.40\r\n");

  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(app.Get("NUVCAD.exe"), newCad);
  const std::string credentials = "Basic bnV2cHJveHk6c2VuaGE=";  // nuvproxy:senha
  const Lines requests = proxyLog.Lines();
  EXPECT_EQ(requests, Lines{"GET " + site + "/NUV/versao/nuvcad-3.2.1.40.zip|" + credentials});
  EXPECT_EQ(site_.Fetched(), (Lines{"Download.csv", "nuvcad-3.2.1.40.zip"}));
}

}  // namespace
}  // namespace nuv::test
