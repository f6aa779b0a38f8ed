// What the engine takes from the site: files checked against their published SHA-256 as they
// arrive, HTTPS with certificate and host-name checks (also through the proxy), addresses
// shown without their credentials.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contracts/NUVException.h"
#include "download/NuvDownload.h"
#include "support/FtpTestServer.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/TrustTestSupport.h"

namespace nuv {
namespace {

using test::FileExists;
using test::ReadFile;
using test::WriteFile;

const std::string kCorpo = test::HttpTestServer::GeneratedBytes(0, 200000);
// The user domain is read once per process: this binary runs as the maker's own domain.
const bool kDominio = (::setenv("USERDOMAIN", "revaduvovoduz", 1), true);

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename() != "Download.ini") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class Conferencia : public ::testing::Test {
 protected:
  Conferencia() {
    auto config = std::make_unique<TDownloadConfig>(dir.file("Download.ini"));
    cfg = config.get();
    engine = std::make_shared<TNuvDownload>(std::move(config));
  }
  // The failure text of a download, empty when it succeeded.
  std::string Falha(const std::string& url, const std::string& arq, const std::string& sha256 = {}) {
    try {
      EXPECT_TRUE(engine->DownloadHTTPConferido(url, arq, sha256));
      return {};
    } catch (const TNUVException& e) {
      return e.what();
    }
  }

  test::HttpTestServer server;
  test::TempDir dir;
  TDownloadConfig* cfg = nullptr;
  std::shared_ptr<TNuvDownload> engine;
  const std::string hash = test::Sha256Sum(kCorpo);
};

TEST_F(Conferencia, TheFileMustHaveItsPublishedSha256) {
  server.Serve("/m.zip", kCorpo);
  server.ServeChunked("/chunked.zip", kCorpo, 1000);
  std::string maiusculo = hash;
  std::transform(maiusculo.begin(), maiusculo.end(), maiusculo.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string outro = hash;
  outro[10] = outro[10] == '0' ? '1' : '0';
  const char* const kCorrompido = "Arquivo Corrompido: Inicie a Atualização Novamente.";
  const struct {
    const char* caso;
    const char* path;
    std::string sha256;
    const char* falha;
  } casos[] = {
      {"no hash", "/m.zip", "", ""},
      {"matching", "/m.zip", hash, ""},
      {"matching, upper case", "/m.zip", maiusculo, ""},
      {"matching, no length announced", "/chunked.zip", hash, ""},
      {"another file's hash", "/m.zip", outro, kCorrompido},
      {"another file's hash, no length announced", "/chunked.zip", outro, kCorrompido},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    WriteFile(dir.file("m.zip"), "archive of an earlier cycle");
    EXPECT_EQ(Falha(server.url(c.path), dir.file("m.zip"), c.sha256), c.falha);
    if (*c.falha == '\0') {
      EXPECT_EQ(ReadFile(dir.file("m.zip")), kCorpo);
    } else {
      // Nothing to install is left under the name, and no temporary file either.
      EXPECT_TRUE(Names(dir.path()).empty());
    }
  }
  // A hash that is not one is a caller's error, before anything is fetched.
  server.ClearRequests();
  EXPECT_NE(Falha(server.url("/m.zip"), dir.file("m.zip"), "abc").find("SHA-256 inválido"), std::string::npos);
  EXPECT_TRUE(server.Requests().empty());
  // The expected hash holds for that transfer only.
  EXPECT_EQ(Falha(server.url("/m.zip"), dir.file("m.zip")), "");
}

TEST_F(Conferencia, ShareCopyIsCheckedToo) {
  ScopedEnv raiz("NUV_FILE_SERVER", dir.file("fs"));
  std::filesystem::create_directories(dir.file("fs/nuv/NUV7/NUV_ARQ/Site"));
  std::filesystem::create_directories(dir.file("local"));
  WriteFile(dir.file("fs/nuv/NUV7/NUV_ARQ/Site/m.zip"), kCorpo);
  engine->setParametroEquipe(true);
  EXPECT_EQ(Falha("http://h/Web/NUV/versao/m.zip", dir.file("local/m.zip"), hash), "");
  EXPECT_EQ(ReadFile(dir.file("local/m.zip")), kCorpo);
  WriteFile(dir.file("fs/nuv/NUV7/NUV_ARQ/Site/m.zip"), kCorpo + "x");
  EXPECT_EQ(Falha("http://h/Web/NUV/versao/m.zip", dir.file("local/m.zip"), hash),
            "Arquivo Corrompido: Inicie a Atualização Novamente.");
  EXPECT_TRUE(Names(dir.file("local")).empty());
}

TEST_F(Conferencia, CredentialsInAnAddressNeverReachTheMessage) {
  server.Serve("/404", "page", 404);
  const std::string semCredenciais = server.url("/404");
  const std::string comCredenciais = "http://usuario:segredo@" + semCredenciais.substr(7);
  EXPECT_EQ(Falha(comCredenciais, dir.file("m.zip")), "Falha ao realizar download do arquivo " + semCredenciais);
  const std::string recusado = Falha("http://usuario:segredo@127.0.0.1:1/m.zip", dir.file("m.zip"));
  EXPECT_EQ(recusado, "Falha ao realizar download do arquivo http://127.0.0.1:1/m.zip");
}

// HTTPS against a loopback server whose certificate a throwaway CA issued.
class Https : public Conferencia {
 protected:
  Https() { WriteFile(site.file("m.zip"), kCorpo); }
  test::TestCa ca;
  test::TempDir site;
  test::HttpsTestServer https{ca, site.path()};
};

TEST_F(Https, CertificateAndHostNameAreChecked) {
  {
    ScopedEnv caFile("NUV_CA_FILE", ca.caFile());
    EXPECT_EQ(Falha(https.url("/m.zip"), dir.file("m.zip"), hash), "");
    EXPECT_EQ(ReadFile(dir.file("m.zip")), kCorpo);
    EXPECT_EQ(Falha("https://localhost:" + std::to_string(https.port()) + "/m.zip", dir.file("m.zip")), "");
  }
  // Not issued by a known authority: refused, with curl's reason, and nothing written.
  WriteFile(dir.file("m.zip"), "previous");
  const std::string semCa = Falha(https.url("/m.zip"), dir.file("m.zip"));
  EXPECT_EQ(semCa.rfind("Falha ao realizar download do arquivo " + https.url("/m.zip") + ": ", 0), 0u) << semCa;
  EXPECT_NE(semCa.find("certificate"), std::string::npos) << semCa;
  EXPECT_EQ(ReadFile(dir.file("m.zip")), "previous");
  // Issued for another name.
  test::TestCa outroNome("DNS:outro.nuv.invalid");
  test::HttpsTestServer outro(outroNome, site.path());
  ScopedEnv caFile("NUV_CA_FILE", outroNome.caFile());
  const std::string nome = Falha(outro.url("/m.zip"), dir.file("m.zip"));
  EXPECT_NE(nome.find("127.0.0.1"), std::string::npos) << nome;
  EXPECT_NE(nome.find(": "), std::string::npos) << nome;
  EXPECT_EQ(ReadFile(dir.file("m.zip")), "previous");
}

TEST_F(Https, ThroughTheProxyTheTunnelStillChecksTheServer) {
  test::ConnectProxyTestServer proxy("usuário", "s3nh@");
  cfg->utilizaProxy(true);
  cfg->servidorProxy("127.0.0.1");
  cfg->portaProxy(std::to_string(proxy.port()));
  cfg->usuarioProxy("usuário");
  cfg->senhaProxy("s3nh@");
  {
    ScopedEnv caFile("NUV_CA_FILE", ca.caFile());
    EXPECT_EQ(Falha(https.url("/m.zip"), dir.file("m.zip"), hash), "");
    EXPECT_EQ(ReadFile(dir.file("m.zip")), kCorpo);
  }
  const std::string semCa = Falha(https.url("/m.zip"), dir.file("m.zip"));
  EXPECT_NE(semCa.find("certificate"), std::string::npos) << semCa;
  const auto pedidos = proxy.Requests();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[0].rfind("CONNECT 127.0.0.1:" + std::to_string(https.port()), 0), 0u) << pedidos[0];
}

}  // namespace
}  // namespace nuv
