// The definitions installer run as a program of its own: the package unpacked, its setup
// program started silently, then the customer database on the loopback server brought up to
// the scripts the package carries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "support/FirebirdTestSupport.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

// Connection parameters for the test server with a chosen character set; ScriptsDatabase opens its
// file with "NONE".
std::vector<std::string> Owner(const char* cs = "WIN1252") {
  return {"user_name=MXIRMZ", "password=wzx", std::string("lc_ctype=") + cs};
}

// Writes its arguments beside itself and installs the scripts database into /DIR.
const char* const kSetup =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$here/nuvdef-args.txt\"\n"
    "for a in \"$@\"; do case \"$a\" in /DIR=*) cp \"$here/NUVDEF.FDB\" \"${a#/DIR=}\";; esac; done\n";

// Wraps a string in single quotes for the shell and turns each quote inside into '\''; a'b becomes
// 'a'\''b'.
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Result {
  // Stays -1 when popen fails or the probe did not exit normally.
  int code = -1;
  std::vector<std::string> lines;
};

class NuvdefInstallerTest : public ::testing::Test {
 protected:
  // The probe is copied into a folder whose name has blanks. nuvcon.ini beside it names the
  // loopback server and the customer database, so the installer finds its settings there. The
  // customer database gets the NUVDEF bookkeeping table and an empty clientes table that the
  // scripts fill.
  void SetUp() override {
    NUV_REQUIRE_FIREBIRD();
    exeDir_ = tmp_.path() + "programa com espacos/";
    pasta_ = tmp_.path() + "download/";
    fs::create_directories(exeDir_);
    fs::create_directories(pasta_);
    fs::copy_file(NUVDEF_PROBE, exeDir_ + "nuvdef_installer_probe");
    customer_ = fbdir_.file("cliente.fdb");
    test::CreateCustomerDatabase(customer_);
    test::RunSql(test::FbServerPath(customer_),
                 "create table NUVDEF (ID integer not null primary key, ULTIMO integer, DTULTIMO date, "
                 "HRULTIMO time);create table clientes (id integer)");
    test::WriteFile(exeDir_ + "nuvcon.ini",
                    "[SERVIDOR]\r\nNOME=localhost\r\nPORTA=3055\r\n[NUV]\r\nCAMINHO=" + customer_ + "\r\n");
  }

  // The scripts database of the package, with scripts 1..n.
  std::string ScriptsDatabase(int n) {
    // The counter gives each call a file of its own, so a second call in one test (as in
    // PackageWithoutSetup) does not reuse the first file.
    const std::string path = fbdir_.file("scripts" + std::to_string(++made_) + ".fdb");
    test::CreateScriptsDatabase(path);
    firebird::Database db(path, Owner("NONE"), "fbembed.dll");
    db.connect();
    firebird::Transaction tr(db);
    firebird::Statement q(db, tr);
    // Script i inserts the row i into clientes, so counting clientes afterwards tells how many
    // scripts ran.
    for (int i = 1; i <= n; ++i)
      q.execute("insert into SCRIPTS (CODIGO, SCRIPT) values (" + std::to_string(i) +
                ", 'insert into clientes values (" + std::to_string(i) + ");')");
    tr.commit();
    db.disconnect();
    // Returns the file's bytes so they can go into the zip as NUVDEF.FDB.
    return test::ReadFile(path);
  }

  void Package(bool withSetup, int scripts) {
    std::vector<test::ZipItem> items;
    if (withSetup) items.emplace_back("NUVDEF7.exe", kSetup, S_IFREG | 0755);
    items.emplace_back("NUVDEF.FDB", ScriptsDatabase(scripts));
    test::MakeZip(pasta_ + "nuvdef7.zip", items);
  }

  Result Run(bool withLog = true) {
    // The probe is started from its own folder so it reads the nuvcon.ini placed there. stderr is
    // merged into the captured lines.
    std::string cmd = "cd " + Quote(exeDir_) + " && ./nuvdef_installer_probe " + Quote(pasta_) +
                      (withLog ? "" : " --sem-log") + " 2>&1";
    Result r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    // A probe ended by a signal counts as -1, apart from any exit code the probe chooses.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    return r;
  }

  // Opens a fresh connection for each query and returns the first column of the first row.
  int64_t Value(const std::string& sql) {
    firebird::Database db(test::FbServerPath(customer_), Owner());
    db.connect();
    firebird::Transaction tr(db);
    firebird::Statement q(db, tr);
    q.prepare(sql);
    return q.firstInt();
  }

  test::TempDir tmp_;
  test::FbTestDir fbdir_;
  std::string exeDir_;
  std::string pasta_;
  std::string customer_;
  int made_ = 0;
};

TEST_F(NuvdefInstallerTest, EmptyNuvdefGetsEveryScriptOfThePackage) {
  Package(true, 3);
  Result r = Run();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"LOG: Extraindo NUVDEF", "LOG: Instalando NUVDEF",
                                               "LOG: Verificando TABDEF",
                                               "LOG: Encontrada atualização do TABDEF versão 3", "FIM"}));
  // An empty NUVDEF gets the row with ID 1, and ULTIMO holds the highest script applied.
  EXPECT_EQ(Value("select ultimo from nuvdef where id = 1"), 3);
  EXPECT_EQ(Value("select count(*) from clientes"), 3);
  // The setup ran silently into the program's folder, blanks and all.
  EXPECT_EQ(test::ReadFile(pasta_ + "nuvdef-args.txt"), "/SP-\n/SILENT\n/DIR=" + exeDir_ + "\n");
}

TEST_F(NuvdefInstallerTest, UpToDateDatabaseIsLeftAlone) {
  test::RunSql(test::FbServerPath(customer_), "insert into nuvdef (id, ultimo) values (1, 3)");
  Package(true, 3);
  Result r = Run();
  EXPECT_EQ(r.code, 0);
  // ULTIMO already equals the package's last script, so nothing is applied and clientes stays
  // empty.
  EXPECT_EQ(r.lines, (std::vector<std::string>{"LOG: Extraindo NUVDEF", "LOG: Instalando NUVDEF",
                                               "LOG: Verificando TABDEF", "LOG: Nenhuma atualização do TABDEF",
                                               "FIM"}));
  EXPECT_EQ(Value("select count(*) from clientes"), 0);
}

TEST_F(NuvdefInstallerTest, WithoutLogTheSameStepsRunSilently) {
  test::RunSql(test::FbServerPath(customer_), "insert into nuvdef (id, ultimo) values (1, 1)");
  Package(true, 2);
  Result r = Run(false);
  EXPECT_EQ(r.code, 0);
  // Without a log the probe prints only FIM, yet ULTIMO still moves from 1 to 2.
  EXPECT_EQ(r.lines, std::vector<std::string>{"FIM"});
  EXPECT_EQ(Value("select ultimo from nuvdef where id = 1"), 2);
}

TEST_F(NuvdefInstallerTest, PackageWithoutSetupStillChecksTheDatabase) {
  Package(false, 2);
  // With no setup in the package, the scripts database is put by hand where the setup would have
  // copied it.
  test::WriteFile(exeDir_ + "NUVDEF.FDB", ScriptsDatabase(2));
  Result r = Run();
  EXPECT_EQ(r.code, 0);
  ASSERT_GE(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[3], "LOG: Encontrada atualização do TABDEF versão 2");
  EXPECT_EQ(Value("select ultimo from nuvdef where id = 1"), 2);
}

TEST_F(NuvdefInstallerTest, MissingBookkeepingTableStopsBeforeTheScripts) {
  test::RunSql(test::FbServerPath(customer_), "drop table nuvdef");
  Package(true, 2);
  Result r = Run();
  // Exit code 3 is the probe's code for an error raised by execute.
  EXPECT_EQ(r.code, 3);
  // The server's error as it is: "Table unknown" / "-NUVDEF".
  std::string saida;
  for (const auto& l : r.lines) saida += l + "\n";
  EXPECT_NE(saida.find("ERRO: "), std::string::npos) << saida;
  EXPECT_NE(saida.find("-NUVDEF"), std::string::npos) << saida;
  EXPECT_EQ(Value("select count(*) from clientes"), 0);
}

}  // namespace
}  // namespace nuv
