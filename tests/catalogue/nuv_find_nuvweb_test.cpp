// The web module's base URL in the customer database, and the two web-module entries of
// the catalogue, against the loopback Firebird server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CentralStub.h"
#include "support/RecordingSinks.h"
#include "catalogue/NuvDown.h"
#include "catalogue/NuvFindNuvweb.h"
#include "catalogue/NuvwebNotFoundException.h"
#include "platform/NUVFuncoesAPI.h"
#include "support/FirebirdTestSupport.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

// Tests TNuvFindNuvweb, which reads a Firebird host, port and database path from nuvcon.ini and
// looks up the web module's base URL in row 21 of nuvwebparams. It also tests the catalogue's two
// web entries built on that URL. The customer database and table are created once per suite, and
// only when a Firebird server runs. Each test empties the table and rewrites the settings file,
// and SetRow21 replaces the one row the lookup reads. WebModulesTest adds a loopback web server
// for the installed-version endpoints under the stored base URL, and each test adds a central stub
// for published versions.
class NuvwebDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a server nothing is created, and each test is then stopped by NUV_REQUIRE_FIREBIRD
    // in SetUp, before the fbDir assertion.
    if (!test::FirebirdServerRunning()) return;
    fbDir = std::make_unique<test::FbTestDir>();
    dbPath = fbDir->file("cliente.fdb");
    test::CreateCustomerDatabase(dbPath);
    test::RunSql(test::FbServerPath(dbPath),
                 "create table nuvwebparams (id integer not null primary key, keyvalue varchar(200))");
  }
  static void TearDownTestSuite() { fbDir.reset(); }

  void SetUp() override {
    NUV_REQUIRE_FIREBIRD();
    ASSERT_TRUE(fbDir) << "customer database not created";
    // Every test starts from an empty table, so a row left by an earlier test cannot answer.
    test::RunSql(test::FbServerPath(dbPath), "delete from nuvwebparams");
    // The connection test expects these three settings joined as "localhost/3055:<path>".
    test::WriteFile(exe.file("nuvcon.ini"),
                    "[SERVIDOR]\r\nNOME=localhost\r\nPORTA=3055\r\n[NUV]\r\nCAMINHO=" + dbPath + "\r\n");
  }

  // Deleting first keeps id 21 unique under the primary key. valueSql is raw SQL, so string values
  // bring their own quotes and "null" stores a null.
  static void SetRow21(const std::string& valueSql) {
    test::RunSql(test::FbServerPath(dbPath), "delete from nuvwebparams where id=21");
    test::RunSql(test::FbServerPath(dbPath),
                 "insert into nuvwebparams (id, keyvalue) values (21, " + valueSql + ")");
  }
  std::string Ini() const { return exe.file("nuvcon.ini"); }

  static inline std::unique_ptr<test::FbTestDir> fbDir;
  static inline std::string dbPath;
  test::TempDir exe;  // stands for the executable's folder
};

TEST_F(NuvwebDatabaseTest, BaseUrlAsStored) {
  const struct {
    const char* sql;
    const char* expected;
  } cases[] = {
      {"'NUVWEB.EXEMPLO.COM.BR:8080'", "http://nuvweb.exemplo.com.br:8080"},
      {"'HTTPS://Servidor/NuvWeb'", "https://servidor/nuvweb"},
      {"'meuhttpservidor.local'", "meuhttpservidor.local"},  // "http" inside the host: no prefix
      {"'  Servidor  '", "http://  servidor  "},              // blanks kept as stored
      {"'Ação.com'", "http://ação.com"},                      // only A to Z lower-cased
  };
  for (const auto& c : cases) {
    SetRow21(c.sql);
    TNuvFindNuvweb finder(Ini());
    EXPECT_EQ(finder.getUrl(), c.expected) << c.sql;
  }
}

TEST_F(NuvwebDatabaseTest, MissingOrBlankBaseUrl) {
  // No row, a null, only blanks and an empty string all raise TNuvwebNotFoundException with the
  // same text.
  const struct {
    const char* name;
    const char* sql;  // nullptr: no row 21
  } cases[] = {{"no row", nullptr}, {"null", "null"}, {"blank", "'   '"}, {"empty", "''"}};
  for (const auto& c : cases) {
    if (c.sql != nullptr) {
      SetRow21(c.sql);
    } else {
      test::RunSql(test::FbServerPath(dbPath), "delete from nuvwebparams");
    }
    TNuvFindNuvweb finder(Ini());
    try {
      finder.getUrl();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TNuvwebNotFoundException& e) {
      EXPECT_STREQ(e.what(), "NUVWeb não encontrado") << c.name;
    }
  }
}

// getUrl keeps only a successful result: after a failure it queries again, and after a success it
// returns the kept value even when the row changes. findUrl queries every time.
TEST_F(NuvwebDatabaseTest, LookupIsKeptOnlyAfterSuccess) {
  TNuvFindNuvweb finder(Ini());
  EXPECT_THROW(finder.getUrl(), TNuvwebNotFoundException);
  SetRow21("'primeiro'");
  EXPECT_EQ(finder.getUrl(), "http://primeiro");  // looked up again
  SetRow21("'segundo'");
  EXPECT_EQ(finder.getUrl(), "http://primeiro");  // kept
  EXPECT_EQ(finder.findUrl(), "http://segundo");  // a lookup of its own
}

TEST_F(NuvwebDatabaseTest, ConnectionFromTheSettingsFile) {
  // The connection is returned unconnected, built from the settings, with the login prompt turned
  // off.
  auto cnx = TNuvFindNuvweb(Ini()).getNewConnection();
  EXPECT_FALSE(cnx->connected());
  EXPECT_EQ(cnx->param("database"), "localhost/3055:" + dbPath);
  EXPECT_EQ(cnx->param("User_Name"), "MXIRMZ");
  EXPECT_FALSE(cnx->loginPrompt());

  // A database that is not there: the database layer's error, not "not found".
  test::WriteFile(Ini(), "[NUV]\r\nCAMINHO=" + fbDir->file("inexistente.fdb") + "\r\n");
  TNuvFindNuvweb finder(Ini());
  try {
    finder.getUrl();
    ADD_FAILURE() << "no error";
  } catch (const TNuvwebNotFoundException&) {
    ADD_FAILURE() << "reported as not found";
  } catch (const std::exception&) {
  }
}

// The catalogue's two web modules, end to end: base URL from the database, installed
// version from the web module, published version from the central server.
class WebModulesTest : public NuvwebDatabaseTest {
 protected:
  void SetUp() override {
    NuvwebDatabaseTest::SetUp();
    // If the base SetUp skipped or failed fatally, the web setup is not run.
    if (IsSkipped() || HasFatalFailure()) return;
    test::UseLoopbackCentralEndpoints();
    TNUVFuncoesAPI::ResetIPValdranoOnlineForTests();
    setenv("NUV_URL_SITE", web.url("/Web").c_str(), 1);
    SetRow21("'" + web.url("/app") + "'");  // lower case: the lookup lower-cases it
    web.Serve("/app/nuv/versao", "8.0.0.2\r\n");
    web.Serve("/app/nuvweb/versao", "9.0.0.0.77\r\n");
  }
  test::HttpTestServer web;
};

TEST_F(WebModulesTest, VersionsPerRepository) {
  test::CentralStub central(test::CentralHost(1),
                            R"([{"id":1,"versaoDisponivel":"9.0.0.1"},{"id":2,"versaoDisponivel":"8.0.0.2"},)"
                            R"({"id":3,"versaoDisponivel":"9.0.0.0"},{"id":4,"versaoDisponivel":"8.1.0.0"}])");
  const struct {
    TNuvDownRepositorio repo;
    const char *nuvSite, *nuvwebSite;
    bool nuvAtualizar, nuvwebAtualizar;
  } cases[] = {{TNuvDownRepositorio::REPO_VERSAO, "8.0.0.2", "9.0.0.1", false, true},
               {TNuvDownRepositorio::REPO_BETA, "8.1.0.0", "9.0.0.0", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nuvSite);
    TNuvDown catalogue(c.repo, exe.path());
    auto nuv = catalogue.createModuloNuv8(nullptr);
    EXPECT_EQ(nuv->nome, "nuv");
    EXPECT_EQ(nuv->versaoSite, c.nuvSite);
    EXPECT_EQ(nuv->versaoLocal, "8.0.0.2");
    EXPECT_EQ(nuv->atualizar, c.nuvAtualizar);
    auto nuvweb = catalogue.createModuloNuvweb(nullptr);
    EXPECT_EQ(nuvweb->nome, "nuvweb");
    EXPECT_EQ(nuvweb->versaoSite, c.nuvwebSite);
    EXPECT_EQ(nuvweb->versaoLocal, "9.0.0.0");
    EXPECT_EQ(nuvweb->atualizar, c.nuvwebAtualizar);
  }
}

TEST_F(WebModulesTest, MessagesOfAFullList) {
  test::CentralStub central(test::CentralHost(1),
                            R"([{"id":1,"versaoDisponivel":"9.0.0.1"},{"id":2,"versaoDisponivel":"8.0.0.3"}])");
  // The list comes from this server, because NUV_URL_SITE points at it.
  web.Serve("/Web/NUV/versao/Download.csv", "a.zip;1\r\n");
  auto log = std::make_shared<test::RecordingVerbose>();
  auto bar = std::make_shared<test::RecordingProgressBar>();
  auto lista = TNuvDown(TNuvDownRepositorio::REPO_VERSAO, exe.path()).createModulosFromXml(log, bar);
  ASSERT_EQ(lista.size(), 3u);
  EXPECT_TRUE(lista[1]->atualizar);
  EXPECT_TRUE(lista[2]->atualizar);
  const std::string base = web.url("/app");
  // nuv logs its published check before its local one, while nuvweb logs its local check first.
  EXPECT_EQ(log->lines, (std::vector<std::string>{
                            "Obtendo Lista de Atualizações",
                            "Verificando Versão Local do Módulo a.zip",
                            "Verificando Versão Disponível do NUV8",
                            "Verificando Versão Local do NUV8 em " + base,
                            "Verificando Versão Local do NUVWeb em " + base,
                            "Verificando Versão Disponível do NUVWeb",
                        }));
  // One list line plus the final step: the web entries add no steps.
  EXPECT_EQ(bar->max, 2);
  EXPECT_EQ(bar->steps, 2);
}

// With the row gone, both local lookups fail "not found". The message is logged and the mark
// cleared, while nuv's published version is still read and nuvweb's published check is never
// logged.
TEST_F(WebModulesTest, ProbeFailuresOnlyClearTheMark) {
  test::CentralStub central(test::CentralHost(1), R"([{"id":1,"versaoDisponivel":"9.0.0.1"},{"id":2,"versaoDisponivel":"8.0.0.3"}])");
  test::RunSql(test::FbServerPath(dbPath), "delete from nuvwebparams");
  auto log = std::make_shared<test::RecordingVerbose>();
  TNuvDown catalogue(TNuvDownRepositorio::REPO_VERSAO, exe.path());
  auto nuv = catalogue.createModuloNuv8(log);
  EXPECT_EQ(nuv->versaoSite, "8.0.0.3");
  EXPECT_FALSE(nuv->atualizar);
  auto nuvweb = catalogue.createModuloNuvweb(log);
  EXPECT_FALSE(nuvweb->atualizar);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"Verificando Versão Disponível do NUV8",
                                                  "NUVWeb não encontrado", "NUVWeb não encontrado"}));
}

}  // namespace
}  // namespace nuv
