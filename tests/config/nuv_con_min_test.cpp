/*
 * Tests TNuvConMin, which reads the server name, port and database path from nuvcon.ini, and the
 * setup classes that turn those values into SqlConnection parameters for Firebird or MSSQL. The
 * reading and parameter tests need no server. The last test follows the calling order used by
 * every caller: read the file, drop the reader, ask the factory for the Firebird setup, configure
 * and open the connection, then query the customer database on the test server. It then checks
 * that an unreachable port fails at open with the database layer's error.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/NuvConMin.h"
#include "config/NuvSetupSQLConnection.h"
#include "contracts/NUVException.h"
#include "firebird/FbError.h"
#include "firebird/SqlConnection.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "support/FirebirdTestSupport.h"
#include "support/TempDir.h"

namespace {

using nuv::TNuvConMin;
using nuv::firebird::SqlConnection;

TEST(NuvConMin, ReadsServerPortAndPath) {
  nuv::test::TempDir dir;
  const std::string ini = dir.file("nuvcon.ini");
  struct Case {
    const char* what;
    const char* text;  // nullptr: no file
    const char* servidor;
    const char* caminho;
  };
  // Missing files, sections or keys give localhost and port 3055, and section and key names match
  // in any case. A NOME that is present but empty is used as is, giving "/3051", rather than the
  // default. The connection string is server/port, a colon, then the path, for example
  // "srv01/3050:C:\NUV\NUV.FDB".
  for (const Case& c : {
           Case{"no file", nullptr, "localhost/3055", ""},
           Case{"empty file", "", "localhost/3055", ""},
           Case{"all keys", "[SERVIDOR]\nNOME=srv01\nPORTA=3050\n[NUV]\nCAMINHO=C:\\NUV\\NUV.FDB\n",
                "srv01/3050", "C:\\NUV\\NUV.FDB"},
           Case{"port absent", "[servidor]\nnome=10.0.0.5\n", "10.0.0.5/3055", ""},
           Case{"name present but empty", "[SERVIDOR]\nNOME=\nPORTA=3051\n", "/3051", ""},
           Case{"path empty", "[NUV]\nCAMINHO=\n", "localhost/3055", ""},
           Case{"other sections only", "[OUTRA]\nNOME=x\n", "localhost/3055", ""},
       }) {
    SCOPED_TRACE(c.what);
    // Deletes any file left by the previous case so the null-text case really has no file.
    std::remove(ini.c_str());
    if (c.text) nuv::test::WriteFile(ini, c.text);
    TNuvConMin con(ini);
    EXPECT_EQ(con.getServidorComPorta(), c.servidor);
    EXPECT_EQ(con.getCaminho(), c.caminho);
    EXPECT_EQ(con.getConnectionString(), std::string(c.servidor) + ":" + c.caminho);
    if (c.text) {
      // TNuvConMin only reads: the file keeps its bytes and a missing one is not created.
      EXPECT_EQ(nuv::test::ReadFile(ini), c.text);  // never written
    } else {
      EXPECT_FALSE(nuv::test::FileExists(ini));
    }
  }
}

TEST(NuvConMin, DefaultConstructorReadsTheExecutablesFolder) {
  // The test executable's folder holds no nuvcon.ini.
  TNuvConMin con;
  EXPECT_EQ(con.getServidorComPorta(), "localhost/3055");
  EXPECT_EQ(con.getCaminho(), "");
}

TEST(NuvSetupConnection, FactoryMakesTheSetupOfEachKind) {
  using nuv::NuvFactorySetupConnection;
  using nuv::TNUVBancoDadosEnum;
  auto fbSetup = NuvFactorySetupConnection::getNewSetupConnection(TNUVBancoDadosEnum::zrvFB);
  // A non-null dynamic_cast shows the concrete setup type for each kind.
  EXPECT_NE(dynamic_cast<nuv::TNuvSetupSQLConnectionFirebird*>(fbSetup.get()), nullptr);
  auto ms = NuvFactorySetupConnection::getNewSetupConnection(TNUVBancoDadosEnum::zrvMSSQL);
  EXPECT_NE(dynamic_cast<nuv::TNuvSetupSQLConnectionMSSQL*>(ms.get()), nullptr);
  // Each call makes a new object, so the two pointers differ.
  EXPECT_NE(NuvFactorySetupConnection::getNewSetupConnection(TNUVBancoDadosEnum::zrvFB), fbSetup);
  for (auto k : {TNUVBancoDadosEnum::zrvOracle, TNUVBancoDadosEnum::zrvSybase,
                 TNUVBancoDadosEnum::zrvSQLite})
    EXPECT_EQ(NuvFactorySetupConnection::getNewSetupConnection(k), nullptr);
}

TEST(NuvSetupConnection, FirebirdReplacesEveryParameter) {
  SqlConnection cnx;
  cnx.setParam("HostName", "antigo");
  cnx.setParam("Password", "velha");
  cnx.setLoginPrompt(true);
  // The Firebird setup throws away earlier parameters such as HostName and Password, turns off the
  // login prompt and leaves exactly this list in this order. The database value is the server, a
  // colon and the path.
  nuv::TNuvSetupSQLConnectionFirebird().SetupConnection(cnx, "localhost/3055", "/dados/NUV.FDB");
  EXPECT_EQ(cnx.driverName(), "Firebird");
  EXPECT_EQ(cnx.libraryName(), "dbxfb.dll");
  EXPECT_EQ(cnx.vendorLib(), "fbclient.dll");
  EXPECT_FALSE(cnx.loginPrompt());
  std::vector<std::pair<std::string, std::string>> expected = {
      {"ServerCharset", "WIN1252"}, {"UseUnicode", "False"}, {"CommitRetain", "False"},
      {"User_Name", "MXIRMZ"},      {"Password", "wzx"},     {"SQLDialect", "3"},
      {"database", "localhost/3055:/dados/NUV.FDB"}};
  EXPECT_EQ(cnx.params(), expected);

  nuv::TNuvSetupSQLConnectionFirebird().SetupConnection(cnx, "", "/dados/NUV.FDB");
  // With an empty server the database is the path alone, with no colon, while an empty path keeps
  // the colon; looking up "DATABASE" here and "database" below shows that param ignores case.
  EXPECT_EQ(cnx.param("DATABASE"), "/dados/NUV.FDB");
  nuv::TNuvSetupSQLConnectionFirebird().SetupConnection(cnx, "localhost/3055", "");
  EXPECT_EQ(cnx.param("database"), "localhost/3055:");
}

TEST(NuvSetupConnection, MssqlAddsItsParametersAndKeepsTheRest) {
  SqlConnection cnx;
  cnx.setParam("Password", "x");
  cnx.setParam("hostname", "antigo");
  cnx.setLoginPrompt(true);
  // The MSSQL setup keeps earlier parameters and the login prompt. It replaces the value of the
  // existing "hostname" entry where it stands and appends the rest.
  nuv::TNuvSetupSQLConnectionMSSQL().SetupConnection(cnx, "sqlsrv", "NUV");
  EXPECT_EQ(cnx.driverName(), "MSSQL");
  EXPECT_EQ(cnx.libraryName(), "dbxmss.dll");
  EXPECT_EQ(cnx.vendorLib(), "sqlncli10.dll");
  EXPECT_TRUE(cnx.loginPrompt());
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Password", "x"}, {"hostname", "sqlsrv"}, {"DataBase", "NUV"},
      {"OS Authentication", "True"}, {"Prepare SQL", "True"}};
  EXPECT_EQ(cnx.params(), expected);
  // Not a driver this system can open.
  EXPECT_THROW(cnx.open(), nuv::TNUVException);
  EXPECT_FALSE(cnx.connected());
}

// The calling order every caller uses, against the test server.
TEST(NuvSetupConnection, OpensTheCustomerDatabaseFromNuvconIni) {
  // Skips the test when no Firebird test server is available.
  NUV_REQUIRE_FIREBIRD();
  nuv::test::FbTestDir fbDir;
  const std::string db = fbDir.file("NUV.FDB");
  nuv::test::CreateCustomerDatabase(db);
  nuv::test::RunSql(nuv::test::FbServerPath(db),
                    "create table nuvwebparams (id integer, keyvalue varchar(200));"
                    "insert into nuvwebparams values (21, 'http://servidor:8080')");
  nuv::test::TempDir dir;
  nuv::test::WriteFile(dir.file("nuvcon.ini"), "[SERVIDOR]\nNOME=localhost\nPORTA=3055\n[NUV]\nCAMINHO=" + db + "\n");

  auto con = std::make_unique<TNuvConMin>(dir.file("nuvcon.ini"));
  std::string caminho = con->getCaminho(), servidor = con->getServidorComPorta();
  // The values are copied into strings first, so the reader can be dropped before connecting.
  con.reset();
  SqlConnection cnx;
  nuv::NuvFactorySetupConnection::getNewSetupConnection(nuv::TNUVBancoDadosEnum::zrvFB)
      ->SetupConnection(cnx, servidor, caminho);
  cnx.open();
  ASSERT_TRUE(cnx.connected());
  // The connection uses the WIN1252 character set named in the ServerCharset parameter.
  EXPECT_EQ(cnx.database().charset(), "WIN1252");
  nuv::firebird::Transaction tr(cnx.database());
  nuv::firebird::Statement q(cnx.database(), tr);
  q.prepare("select keyvalue from nuvwebparams where id=21");
  q.open();
  EXPECT_EQ(q.asText("keyvalue"), "http://servidor:8080");
  q.close();
  cnx.close();
  EXPECT_FALSE(cnx.connected());

  // Server down or wrong port: the database layer's error at open.
  SqlConnection down;
  nuv::TNuvSetupSQLConnectionFirebird().SetupConnection(down, "localhost/3059", db);
  EXPECT_THROW(down.open(), nuv::firebird::FbError);
  EXPECT_FALSE(down.connected());
}

}  // namespace
