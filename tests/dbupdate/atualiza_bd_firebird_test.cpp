// The Firebird executor applying scripts to a customer database on the loopback server.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <string>
#include <vector>

#include "FirebirdUpdateFixture.h"
#include "contracts/NUVException.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "platform/Application.h"
#include "platform/Text.h"

namespace nuv::test {
namespace {

// Plain substring test; an empty part always matches, because find of an empty string returns 0.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each message must equal m exactly. A message that only contains m does not count, so expected
// texts must be complete.
bool HasMessage(const std::vector<std::string>& v, const std::string& m) {
  for (const auto& x : v)
    if (x == m) return true;
  return false;
}

using FirebirdUpdate = FirebirdUpdateTest;

// Starts with no nuvdef row and ends with exactly one, holding 6. Scripts 4 and 5 fail, but their
// errors are passed over and do not stop the run. Row counts: ids 1, 2 and 3 give 3, and the
// duplicate id 1 from script 5 is rejected. Idade: script 3 sets 30 on the two rows present then,
// so 60; row 3 comes later with a null idade, which sum ignores.
TEST_F(FirebirdUpdate, FromAnEmptyNuvdefAppliesEveryScriptAndRecordsTheLast) {
  AddScript(1, "create table clientes (id integer not null primary key, nome varchar(60));");
  // The ';' inside the quoted 'Bia; Cia' must not split the statement. If it did, the second
  // insert would break and the count of 3 would not hold.
  AddScript(2, "insert into clientes values (1, 'Ana');\ninsert into clientes values (2, 'Bia; Cia');");
  // The third argument marks the script as long-running, which produces the "3: ATUALIZAÇÃO
  // DEMORADA" message checked below.
  AddScript(3, "alter table clientes add idade integer;\nupdate clientes set idade = 30;", true);
  AddScript(4, "CREATE TABLE CLIENTES (X INTEGER);");               // "already exists": passed over
  AddScript(5, "insert into clientes values (1, 'Dup', 0);");       // "violation of primary": passed over
  AddScript(6, "insert into clientes (id, nome) values (3, 'Cá');");
  TestExecutor exec;
  Update(exec);
  EXPECT_TRUE(exec.concluido());
  EXPECT_EQ(Ultimo(), 6);
  EXPECT_EQ(Value("select count(*) from nuvdef"), 1);
  EXPECT_EQ(Value("select dtultimo from nuvdef"), -1);  // dates only from 4434 on
  EXPECT_EQ(Value("select count(*) from clientes"), 3);
  EXPECT_EQ(Value("select sum(idade) from clientes"), 60);
  EXPECT_TRUE(HasMessage(sink_->messages, "Nenhuma atualização anterior foi encontrada"));
  EXPECT_TRUE(HasMessage(sink_->messages, "3: ATUALIZAÇÃO DEMORADA... Não feche o sistema"));
  EXPECT_TRUE(HasMessage(sink_->messages, "Atualizando Base de Dados 6"));
  EXPECT_EQ(sink_->titulo, "Atualizador");
  EXPECT_TRUE(dialogs_.empty());
}

// Script 12 runs through the SET TERM block. The procedure returns 3 + 4 = 7, below the clamp of
// 10, so t holds 7. The number 12 is recorded before the final protection step raises FbError, so
// the update never reaches concluido.
TEST_F(FirebirdUpdate, ProcedureScriptRunsButTheCatalogueProtectionIsRefusedAfterEverythingIsRecorded) {
  Sql("insert into nuvdef (id, ultimo) values (1, 10)");
  AddScript(11, "create table t (a integer);");
  AddScript(12,
            "SET TERM ^ ;\n"
            "CREATE PROCEDURE P_SOMA (A INTEGER, B INTEGER) RETURNS (C INTEGER) AS\n"
            "BEGIN\n  C = A + B;\n  IF (C > 10) THEN\n  BEGIN\n    C = 10;\n  END\n  SUSPEND;\nEND^\n"
            "SET TERM ; ^\n"
            "insert into t select c from p_soma(3, 4);");
  TestExecutor exec;
  try {
    Update(exec);
    FAIL() << "the protection went through";
  } catch (const firebird::FbError& e) {
    // Firebird 3 refuses writes to the catalogue.
    EXPECT_TRUE(Contains(platform::LowerAscii(e.what()), "not allowed for system table")) << e.what();
  }
  EXPECT_FALSE(exec.concluido());
  EXPECT_EQ(Ultimo(), 12);
  EXPECT_EQ(Value("select a from t"), 7);
}

// Script 11 fails on its second statement. Its first insert is not kept, script 12 never starts,
// and nuvdef keeps 10 from the last script that fully ran.
TEST_F(FirebirdUpdate, FailingScriptStopsWithNothingRecordedForItAndEverythingBeforeRecorded) {
  Sql("insert into nuvdef (id, ultimo) values (1, 9)");
  AddScript(10, "create table t (a integer);\ninsert into t values (10);");
  AddScript(11, "insert into t values (11);\ninsert into nao_existe values (1);\ninsert into t values (111);");
  AddScript(12, "insert into t values (12);");
  TestExecutor exec;
  try {
    Update(exec);
    FAIL() << "no error";
  } catch (const TNUVException& e) {
    const std::string m = e.what();
    // rfind with position 0 returns 0 only when m starts with the prefix, so this is a starts-with
    // check.
    EXPECT_EQ(m.rfind("Erro na Atualização da Base de Dados. Script nº 11 \r", 0), 0u) << m;
    EXPECT_TRUE(Contains(m, "Table unknown")) << m;
  }
  EXPECT_FALSE(exec.concluido());
  EXPECT_EQ(Ultimo(), 10);
  EXPECT_EQ(Value("select count(*) from t"), 1);  // script 11's rows were never committed
  EXPECT_EQ(Value("select count(*) from t where a = 12"), 0);
}

// The duplicate key in the middle statement is passed over. Rows 2 and 3 are still inserted and 21
// is recorded.
TEST_F(FirebirdUpdate, PassedOverErrorGoesOnWithTheNextStatementAndRecordsTheScript) {
  Sql("insert into nuvdef (id, ultimo) values (1, 20);"
      "create table t (a integer not null primary key);"
      "insert into t values (1)");
  AddScript(21, "insert into t values (2);\ninsert into t values (1);\ninsert into t values (3);");
  TestExecutor exec;
  Update(exec);
  EXPECT_TRUE(exec.concluido());
  EXPECT_EQ(Ultimo(), 21);
  EXPECT_EQ(Value("select count(*) from t where a = 2"), 1);
  EXPECT_EQ(Value("select count(*) from t where a = 3"), 1);
}

TEST_F(FirebirdUpdate, UnsplittableScriptShowsTheDialogAndIsNeitherRunNorRecorded) {
  Sql("insert into nuvdef (id, ultimo) values (1, 30);create table t (a integer)");
  AddScript(31, "insert into t values (31);");
  AddScript(32, "insert into t values (32);\n\ninsert into t values ('sem fim);");
  AddScript(33, "insert into t values (33);");
  TestExecutor exec;
  try {
    Update(exec);
    FAIL() << "no error";
  } catch (const TNUVException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Erro na Atualização da Base de Dados. Script nº 32 \r", 0), 0u);
    EXPECT_TRUE(Contains(e.what(), "linha 3")) << e.what();
  }
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].rfind("Erro na Atualização da Base de Dados. Script nº 32 \r\rErro de sintaxe na linha 3", 0), 0u)
      << dialogs_[0];
  EXPECT_EQ(Ultimo(), 31);
  EXPECT_EQ(Value("select count(*) from t"), 1);
}

// An empty script and a comment-only script both count as applied, so the number advances to 42.
TEST_F(FirebirdUpdate, EmptyScriptIsRecorded) {
  Sql("insert into nuvdef (id, ultimo) values (1, 40)");
  AddScript(41, "");
  AddScript(42, "  -- nada a fazer\n");
  TestExecutor exec;
  Update(exec);
  EXPECT_EQ(Ultimo(), 42);
}

// A 3 MiB block comment plus 200 inserts, each followed by a 2000-character line comment, comes to
// roughly 3.5 MB. All 200 rows must still arrive.
TEST_F(FirebirdUpdate, ScriptOfSeveralMegabytesGoesThrough) {
  Sql("insert into nuvdef (id, ultimo) values (1, 70);create table t (a integer, b varchar(100))");
  std::string script = "/* " + std::string(3u * 1024 * 1024, 'x') + " */\n";
  for (int i = 0; i < 200; ++i)
    script += "insert into t values (" + std::to_string(i) + ", '" + std::string(80, 'y') + "'); -- " +
              std::string(2000, 'z') + "\n";
  AddScript(71, script);
  TestExecutor exec;
  Update(exec);
  EXPECT_EQ(Ultimo(), 71);
  EXPECT_EQ(Value("select count(*) from t"), 200);
}

// stored is the nuvdef number before the run, where 0 means no row is inserted; script is the only
// script applied; datesWritten is the expected outcome.
struct BookCase {
  const char* name;
  int stored;
  int script;
  bool datesWritten;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const BookCase& c, std::ostream* os) { *os << c.name; }

class Bookkeeping : public FirebirdUpdateTest, public ::testing::WithParamInterface<BookCase> {};

// Across the cases, applying script 4433 leaves the date and time columns empty, while scripts
// 4434 and above fill both.
TEST_P(Bookkeeping, WritesDateAndTimeFrom4434On) {
  const BookCase& c = GetParam();
  if (c.stored > 0) Sql("insert into nuvdef (id, ultimo) values (1, " + std::to_string(c.stored) + ")");
  AddScript(c.script, "select 1 from rdb$database;");
  TestExecutor exec;
  Update(exec);
  EXPECT_EQ(Ultimo(), c.script);
  EXPECT_EQ(Value("select count(*) from nuvdef where dtultimo is not null and hrultimo is not null"),
            c.datesWritten ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Bookkeeping,
                         ::testing::Values(BookCase{"Empty", 0, 4433, false}, BookCase{"At4432", 4432, 4433, false},
                                           BookCase{"At4433", 4433, 4434, true}, BookCase{"At4434", 4434, 4435, true},
                                           BookCase{"At4435", 4435, 4436, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored value of -1 means no nuvdef row. withDateColumns false drops both date columns.
// readable says whether reading the last number succeeds.
struct ReadCase {
  const char* name;
  int stored;
  bool withDateColumns;
  bool readable;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadingTheLastScript : public FirebirdUpdateTest, public ::testing::WithParamInterface<ReadCase> {};

// Without the date columns, a stored 4434 still reads but 4435 raises FbError, so the reader asks
// for those columns only above 4434. With no row the number read is 0.
TEST_P(ReadingTheLastScript, AskForTheDateColumnsAbove4434) {
  const ReadCase& c = GetParam();
  if (!c.withDateColumns) Sql("alter table nuvdef drop dtultimo; alter table nuvdef drop hrultimo");
  if (c.stored >= 0) Sql("insert into nuvdef (id, ultimo) values (1, " + std::to_string(c.stored) + ")");
  TestExecutor exec;
  // The executor is connected directly instead of through Update, so only the reading step is
  // exercised.
  exec.SetCaminhoBD(customer_);
  exec.SetServidorComPorta(FbServer());
  exec.TryConnectDatabase();
  if (c.readable)
    EXPECT_EQ(exec.GetLastScriptNumber(), c.stored < 0 ? 0 : c.stored);
  else
    EXPECT_THROW(exec.GetLastScriptNumber(), firebird::FbError);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadingTheLastScript,
                         ::testing::Values(ReadCase{"NoRow", -1, true, true}, ReadCase{"At4434Old", 4434, false, true},
                                           ReadCase{"At4435Old", 4435, false, false},
                                           ReadCase{"At4435", 4435, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored zero is not treated as a normal number. The update raises FbError before script 1
// touches t.
TEST_F(FirebirdUpdate, ExistingNuvdefRecordWithZeroStopsTheUpdateBeforeAnyScript) {
  Sql("insert into nuvdef (id, ultimo) values (1, 0);create table t (a integer)");
  AddScript(1, "insert into t values (1);");
  TestExecutor exec;
  EXPECT_THROW(Update(exec), firebird::FbError);
  EXPECT_EQ(Value("select count(*) from t"), 0);
}

// Without the nuvdef table the number cannot be read, and the error surfaces before any script
// runs.
TEST_F(FirebirdUpdate, MissingNuvdefStopsTheUpdateBeforeAnyScript) {
  Sql("drop table nuvdef;create table t (a integer)");
  AddScript(1, "insert into t values (1);");
  TestExecutor exec;
  EXPECT_THROW(Update(exec), firebird::FbError);
  EXPECT_EQ(Value("select count(*) from t"), 0);
}

// With 5508 stored, both queued user-field scripts, codes 7 and 9, run after the regular script.
// Each leaves the queue, so it ends empty and both columns exist.
TEST_F(FirebirdUpdate, UserFieldScriptsRunAbove5507AndLeaveTheirQueue) {
  Sql("insert into nuvdef (id, ultimo) values (1, 5508);"
      "create table pessoa (id integer);"
      "insert into nuvcamposusuarioscripts values (7, 'alter table pessoa add campo_u1 integer');"
      "insert into nuvcamposusuarioscripts values (9, 'alter table pessoa add campo_u2 integer')");
  AddScript(5509, "insert into pessoa (id) values (1);");
  TestExecutor exec;
  Update(exec);
  EXPECT_TRUE(exec.concluido());
  EXPECT_EQ(Ultimo(), 5509);
  EXPECT_EQ(Value("select count(*) from nuvcamposusuarioscripts"), 0);
  EXPECT_EQ(Value("select count(*) from rdb$relation_fields where rdb$field_name in ('CAMPO_U1', 'CAMPO_U2')"), 2);
  EXPECT_TRUE(HasMessage(sink_->messages, "Executando Campos do Usuário: 7"));
}

// At 5507 the queue is left alone, even though script 5508 is applied in the same run. The
// threshold goes by the number read at the start.
TEST_F(FirebirdUpdate, UserFieldScriptsWaitAt5507) {
  Sql("insert into nuvdef (id, ultimo) values (1, 5507);"
      "insert into nuvcamposusuarioscripts values (7, 'create table u1 (a integer)')");
  AddScript(5508, "select 1 from rdb$database;");
  TestExecutor exec;
  Update(exec);
  EXPECT_EQ(Ultimo(), 5508);
  EXPECT_EQ(Value("select count(*) from nuvcamposusuarioscripts"), 1);
}

// Thrown by the end-process hook, so a process end becomes an exception the test can catch and
// inspect.
struct ProcessEnded {
  int code;
};

// Update() is not used here, so the sink and a missing database file are set by hand. The
// connection failure must show one dialog and end the process with code 0.
TEST_F(FirebirdUpdate, UnreachableDatabaseShowsTheDialogAndEndsTheProcess) {
  platform::SetEndProcessHookForTests([](int code) { throw ProcessEnded{code}; });
  TestExecutor exec;
  exec.SetNUVAguarde(sink_);
  exec.SetCaminhoBD(dir_.file("nao_existe.fdb"));
  exec.SetServidorComPorta(FbServer());
  int code = -1;
  try {
    exec.ExecutarAtualizacao();
  } catch (const ProcessEnded& e) {
    code = e.code;
  }
  // The hook is cleared before the ASSERT below, so a failed assertion cannot leave later tests
  // with a throwing hook.
  platform::SetEndProcessHookForTests(nullptr);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0].rfind("Ocorreram problemas ao conectar com o banco de dados a ser atualizado\r\rConexão: " +
                                  dir_.file("nao_existe.fdb") + "\r\rInformações sobre o erro: \r",
                              0),
            0u)
      << dialogs_[0];
  EXPECT_TRUE(Contains(dialogs_[0], "\r\rA atualização será cancelada."));
  // The failure message is the last one sent to the sink, after the dialog.
  EXPECT_EQ(sink_->messages.back(), "Falha na tentativa de conexão");
}

// Shuts the customer database down right after a script has been recorded.
class ShutdownAfter : public TestExecutor {
 public:
  // after_ is the script number after which the database is forced offline.
  ShutdownAfter(std::string path, int32_t after) : path_(std::move(path)), after_(after) {}

 protected:
  // The base class records the number first, so the shutdown only hits the scripts after it. Mode
  // full with a force timeout of 0 cuts off attachments at once.
  void UpdateLastScriptNumber(int32_t n) override {
    TestExecutor::UpdateLastScriptNumber(n);
    if (n == after_) Props("prp_shutdown_mode prp_sm_full prp_force_shutdown 0");
  }

 public:
  // Must run before the fixture reads the database again, since a fully shut-down database refuses
  // new attachments.
  void Online() { Props("prp_online_mode prp_sm_normal"); }

 private:
  // Runs fbsvcmgr against path_ with its output discarded. A non-zero exit fails the test and
  // returns from Props only.
  void Props(const std::string& what) {
    std::string cmd = "fbsvcmgr " + FbServer() + ":service_mgr user MXIRMZ password wzx action_properties dbname " +
                      path_ + " " + what + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::string path_;
  int32_t after_;
};

// Scripts 51 and 52 are applied and recorded, then the shutdown makes 53 fail, and the error names
// 53. Online is called before Ultimo and Value so they can attach. The result is 52 recorded and 2
// rows.
TEST_F(FirebirdUpdate, DatabaseGoneHalfwayStopsWithTheScriptThatCouldNotRun) {
  Sql("insert into nuvdef (id, ultimo) values (1, 50);create table t (a integer)");
  AddScript(51, "insert into t values (51);");
  AddScript(52, "insert into t values (52);");
  AddScript(53, "insert into t values (53);");
  ShutdownAfter exec(customer_, 52);
  try {
    Update(exec);
    FAIL() << "no error";
  } catch (const TNUVException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Erro na Atualização da Base de Dados. Script nº 53 \r", 0), 0u) << e.what();
    EXPECT_TRUE(Contains(platform::LowerAscii(e.what()), "shutdown")) << e.what();
  }
  exec.Online();
  EXPECT_EQ(Ultimo(), 52);
  EXPECT_EQ(Value("select count(*) from t"), 2);
}

}  // namespace
}  // namespace nuv::test
