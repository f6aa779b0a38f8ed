// The definitions package end to end: the cycle downloads "nuvdef7.zip", unpacks it, runs its
// setup program, which brings the scripts database into the service's folder, and the
// customer database on the Firebird server is brought up to the newest script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "e2e/ServiceFolder.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "support/FirebirdTestSupport.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// This process and the service reach the test server through its configuration.
const bool kFbConfig = (UseTestServerClientConfig(), true);

// One value from the customer database, through the server, as the product's own user.
int32_t ConsultaInt(const std::string& database, const std::string& sql) {
  firebird::Database db(FbServerPath(database), {"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"});
  db.connect();
  int32_t v = 0;
  {
    firebird::Transaction tr(db);
    firebird::Statement st(db, tr);
    st.prepare(sql);
    v = st.firstInt();
    st.close();
    tr.commit();
  }
  db.disconnect();
  return v;
}

int32_t Tabelas(const std::string& database, const std::string& nome) {
  return ConsultaInt(database, "select count(*) from rdb$relations where rdb$relation_name = '" + nome + "'");
}

// One row of SCRIPTS, through the embedded engine; the script may hold several statements.
void GravaScript(const std::string& scriptsDb, int codigo, const std::string& script, const char* demorado) {
  auto literal = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  firebird::Database db(scriptsDb, {"user_name=MXIRMZ", "password=wzx", "lc_ctype=NONE"}, "fbembed.dll");
  db.connect();
  {
    firebird::Transaction tr(db);
    firebird::Statement st(db, tr);
    st.execute("insert into SCRIPTS (CODIGO, SCRIPT, DEMORADO) values (" + std::to_string(codigo) + ", " +
               literal(script) + ", " + (demorado ? literal(demorado) : std::string("NULL")) + ")");
    st.close();
    tr.commit();
  }
  db.disconnect();
}

bool Executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

class DefinitionsPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    NUV_REQUIRE_FIREBIRD();
    ASSERT_TRUE(kFbConfig);
    CreateCustomerDatabase(cliente);
    RunSql(FbServerPath(cliente),
           "create table NUVDEF (ID integer not null primary key, ULTIMO integer, DTULTIMO date, HRULTIMO time);"
           "insert into NUVDEF (ID, ULTIMO) values (1, 100)");

    // The scripts database that the package's setup program installs; 100 is already applied.
    const std::string scripts = pacote.file("scripts.fdb");
    CreateScriptsDatabase(scripts);
    GravaScript(scripts, 100, "create table JA_APLICADO (ID integer);", nullptr);
    GravaScript(scripts, 101, "create table CLIENTE_E2E (ID integer not null primary key, NOME varchar(60));",
                 nullptr);
    GravaScript(scripts, 102,
                 "insert into CLIENTE_E2E (ID, NOME) values (1, 'Padaria Central');\n"
                 "insert into CLIENTE_E2E (ID, NOME) values (2, 'Mercado Sul');",
                 nullptr);
    GravaScript(scripts, 103, "alter table CLIENTE_E2E add CIDADE varchar(40);", "S");
    // Creates what exists already: passed over, and still recorded.
    GravaScript(scripts, 104, "create table CLIENTE_E2E (ID integer);", nullptr);

    repo.PutZip("nuvdef7-7.0.0.1.zip", {{"NUVDEF7.exe", ReadFile(NUV_NUVDEF7_SETUP), 0755},
                                        {"nuvdef-scripts.fdb", ReadFile(scripts), 0644}});
    repo.PublishList("nuvdef7.zip;7.0.0.1\r\n");

    app.Put("Download.ini", "[NUVDOW]\r\nSALVAR=" + baixados.path() +
                                "\r\n[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00\r\n");
    app.Put("nuvcon.ini", "[SERVIDOR]\r\nNOME=localhost\r\nPORTA=3055\r\n[NUV]\r\nCAMINHO=" + cliente + "\r\n");
  }

  int RunCycle(std::string* err) {
    // The scripts database is opened by its bare name: the service runs in its own folder.
    ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
    const int code = p.Wait(300s);
    *err = p.Stderr();
    return code;
  }

  FbTestDir fb;
  const std::string cliente = fb.file("cliente.fdb");
  TempDir pacote;
  TempDir baixados;  // the download folder, apart from the service's own
  ServiceFolder app;
  Repository repo;
};

TEST_F(DefinitionsPackage, BringsTheCustomerDatabaseToTheNewestScript) {
  std::string err;
  ASSERT_EQ(RunCycle(&err), 0) << err;

  EXPECT_EQ(app.LogMessages(), (Lines{"Verificando Atualização", DownloadLine("nuvdef7-7.0.0.1.zip"),
                                      InstallLine("nuvdef7-7.0.0.1.zip"), "Sistema Atualizado"}));

  // The package was unpacked in the download folder and its setup ran from there, silently,
  // into the service's folder.
  EXPECT_TRUE(Executable(baixados.file("NUVDEF7.exe")));
  EXPECT_EQ(app.Get("nuvdef7-args.txt"), "/SP-\n/SILENT\n/DIR=" + app.path() + "\n");
  EXPECT_TRUE(app.Has("NUVDEF.FDB"));

  EXPECT_EQ(ConsultaInt(cliente, "select ultimo from nuvdef where id = 1"), 104);
  EXPECT_EQ(Tabelas(cliente, "JA_APLICADO"), 0);
  EXPECT_EQ(ConsultaInt(cliente, "select count(*) from CLIENTE_E2E"), 2);
  EXPECT_EQ(ConsultaInt(cliente,
                        "select count(*) from rdb$relation_fields where rdb$relation_name = 'CLIENTE_E2E' "
                        "and rdb$field_name = 'CIDADE'"),
            1);
}

TEST_F(DefinitionsPackage, ACurrentDatabaseIsLeftAsItIs) {
  RunSql(FbServerPath(cliente), "update NUVDEF set ULTIMO = 104");
  std::string err;
  ASSERT_EQ(RunCycle(&err), 0) << err;

  EXPECT_EQ(app.LogMessages(), (Lines{"Verificando Atualização", DownloadLine("nuvdef7-7.0.0.1.zip"),
                                      InstallLine("nuvdef7-7.0.0.1.zip"), "Sistema Atualizado"}));
  EXPECT_EQ(ConsultaInt(cliente, "select ultimo from nuvdef where id = 1"), 104);
  EXPECT_EQ(Tabelas(cliente, "CLIENTE_E2E"), 0);
}

// A script that fails for a reason other than an existing object stops the update there:
// the scripts before it stay recorded and the cycle reports the module's error.
TEST_F(DefinitionsPackage, AFailingScriptStopsTheUpdateAfterTheScriptsBeforeIt) {
  GravaScript(pacote.file("scripts.fdb"), 105, "insert into TABELA_QUE_NAO_EXISTE (ID) values (1);", nullptr);
  GravaScript(pacote.file("scripts.fdb"), 106, "create table DEPOIS_DO_ERRO (ID integer);", nullptr);
  repo.PutZip("nuvdef7-7.0.0.1.zip", {{"NUVDEF7.exe", ReadFile(NUV_NUVDEF7_SETUP), 0755},
                                      {"nuvdef-scripts.fdb", ReadFile(pacote.file("scripts.fdb")), 0644}});
  std::string err;
  ASSERT_EQ(RunCycle(&err), 1) << err;  // the definitions module failed

  const Lines log = app.LogMessages();
  ASSERT_EQ(log.size(), 5u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[2], InstallLine("nuvdef7-7.0.0.1.zip"));
  // The database's error text, several lines long, stays on the module's one error line.
  const std::string inicio = "Erro ao instalar: Erro na Atualização da Base de Dados. Script nº 105 ";
  const std::string fim = " Módulo: nuvdef7-7.0.0.1.zip";
  EXPECT_EQ(log[3].rfind(inicio, 0), 0u) << log[3];
  EXPECT_NE(log[3].find("TABELA_QUE_NAO_EXISTE"), std::string::npos) << log[3];
  ASSERT_GT(log[3].size(), fim.size());
  EXPECT_EQ(log[3].substr(log[3].size() - fim.size()), fim) << log[3];
  EXPECT_EQ(log[4], "Sistema Atualizado");
  EXPECT_EQ(ConsultaInt(cliente, "select ultimo from nuvdef where id = 1"), 104);
  EXPECT_EQ(Tabelas(cliente, "DEPOIS_DO_ERRO"), 0);
}

}  // namespace
}  // namespace nuv::test
