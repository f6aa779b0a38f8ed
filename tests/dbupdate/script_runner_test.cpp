// The script runner against a database on the loopback Firebird server.
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "contracts/NUVException.h"
#include "dbupdate/ScriptRunner.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "support/FirebirdTestSupport.h"

namespace nuv {
namespace {

class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUV_REQUIRE_FIREBIRD();
    path_ = dir_.file("runner.fdb");
    test::CreateCustomerDatabase(path_);
    test::RunSql(test::FbServerPath(path_), "create table t (a integer not null primary key, b varchar(40))");
    db_.setDatabaseName(test::FbServerPath(path_));
    db_.setParams({"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"});
    db_.connect();
  }

  // Values of T.A as another attachment sees them (committed rows only).
  std::vector<int> Committed(const std::string& sql = "select a from t order by a") {
    firebird::Database other(test::FbServerPath(path_), {"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"});
    other.connect();
    firebird::Transaction tr(other);
    firebird::Statement q(other, tr);
    q.prepare(sql);
    q.open();
    std::vector<int> out;
    for (; !q.eof(); q.next()) out.push_back(q.asInt("A"));
    return out;
  }

  void Run(const std::string& script) {
    runner_.setScript(script);
    runner_.execute();
  }

  test::FbTestDir dir_;
  std::string path_;
  firebird::Database db_;
  firebird::Transaction main_{db_};
  TScriptRunner runner_{db_, main_};
};

TEST_F(ScriptRunnerTest, RunsDdlAtOnceAndDataInTheMainTransaction) {
  Run("create table u (x integer);\n"
      "insert into t (a, b) values (1, 'um; dois');\n"
      "select * from t;\n"
      "insert into u values (7);");
  // The table exists for everybody; the rows wait for the main transaction.
  EXPECT_EQ(Committed("select count(*) as a from rdb$relations where rdb$relation_name = 'U'"), std::vector<int>{1});
  EXPECT_TRUE(Committed().empty());
  EXPECT_TRUE(main_.active());
  main_.commit();
  EXPECT_EQ(Committed(), std::vector<int>{1});
  EXPECT_EQ(runner_.statementsRun(), 4);
}

TEST_F(ScriptRunnerTest, SetTermProcedureWithNestedBlocks) {
  Run("SET TERM ^ ;\n"
      "CREATE PROCEDURE P_INS (N INTEGER) AS\n"
      "DECLARE I INTEGER = 0;\n"
      "BEGIN\n"
      "  WHILE (I < N) DO\n"
      "  BEGIN\n"
      "    I = I + 1;\n"
      "    IF (MOD(I, 2) = 0) THEN BEGIN INSERT INTO T (A, B) VALUES (:I, 'par;'); END\n"
      "  END\n"
      "END^\n"
      "SET TERM ; ^\n"
      "EXECUTE PROCEDURE P_INS 6;\n"
      "COMMIT;");
  EXPECT_EQ(Committed(), (std::vector<int>{2, 4, 6}));
}

struct TxCase {
  const char* name;
  const char* script;
  std::vector<int> committed;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const TxCase& c, std::ostream* os) { *os << c.name; }

class ScriptRunnerTransactions : public ScriptRunnerTest, public ::testing::WithParamInterface<TxCase> {};

TEST_P(ScriptRunnerTransactions, EndAsTheScriptSays) {
  Run(GetParam().script);
  if (main_.active()) main_.rollback();  // whatever the script left open is not committed
  EXPECT_EQ(Committed(), GetParam().committed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptRunnerTransactions,
    ::testing::Values(
        TxCase{"Commit", "insert into t (a) values (1); commit; insert into t (a) values (2);", {1}},
        TxCase{"CommitWork", "insert into t (a) values (1); commit work;", {1}},
        TxCase{"Rollback", "insert into t (a) values (1); rollback; insert into t (a) values (2); commit;", {2}},
        TxCase{"CommitRetainKeepsGoing",
               "insert into t (a) values (1); commit retain; insert into t (a) values (2); commit;", {1, 2}},
        TxCase{"RollbackRetain",
               "insert into t (a) values (1); rollback retain; insert into t (a) values (2); commit;", {2}},
        TxCase{"Savepoint",
               "insert into t (a) values (1); savepoint s1; insert into t (a) values (2);"
               " rollback to savepoint s1; insert into t (a) values (3); commit;",
               {1, 3}},
        TxCase{"ReleaseSavepoint",
               "insert into t (a) values (1); savepoint s1; insert into t (a) values (2);"
               " release savepoint s1 only; commit;",
               {1, 2}},
        TxCase{"IgnoredSetCommands", "set sql dialect 3; set names win1252; set autoddl on;"
                                     " insert into t (a) values (5); commit;",
               {5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRunnerTest, FirstFailingStatementStopsTheRun) {
  try {
    Run("insert into t (a) values (1);\n"
        "insert into nao_existe values (1);\n"
        "insert into t (a) values (2);");
    FAIL() << "no error";
  } catch (const firebird::FbError& e) {
    EXPECT_NE(std::string(e.what()).find("Table unknown"), std::string::npos) << e.what();
  }
  EXPECT_EQ(runner_.statementsRun(), 1);
  main_.commit();
  EXPECT_EQ(Committed(), std::vector<int>{1});
}

TEST_F(ScriptRunnerTest, FailingDdlIsRolledBackAndLeavesTheMainTransactionAlone) {
  Run("insert into t (a) values (1);");
  EXPECT_THROW(Run("create table t (x integer); insert into t (a) values (2);"), firebird::FbError);
  Run("create table v (x integer);");  // the runner's own transaction is usable again
  main_.commit();
  EXPECT_EQ(Committed(), std::vector<int>{1});
}

// The statement-error handler sees each failing statement with its error; what it answers
// decides whether the run goes on, and a failed statement leaves nothing of itself behind.
TEST_F(ScriptRunnerTest, StatementErrorHandlerDecidesWhetherTheRunGoesOn) {
  std::vector<std::string> failed;
  runner_.setOnStatementError([&](TScriptRunner&, const TScriptStatement& st, const std::exception& e) {
    failed.push_back(st.text);
    const std::string m = e.what();
    if (m.find("PRIMARY") != std::string::npos || m.find("already exists") != std::string::npos) return true;
    if (m.find("Table unknown") != std::string::npos) throw TNUVException("parado: " + st.text);
    return false;
  });
  Run("insert into t (a) values (1);\n"
      "insert into t (a) values (1);\n"                      // key violation: passed over
      "create table t (x integer);\n"                        // already exists: passed over
      "update t set b = 'x' where a = 1;\n"
      "insert into t (a) values (2);");
  EXPECT_EQ(failed, (std::vector<std::string>{"insert into t (a) values (1)", "create table t (x integer)"}));
  EXPECT_EQ(runner_.statementsRun(), 5);
  try {
    Run("insert into t (a) values (3);\ninsert into nao_existe values (1);\ninsert into t (a) values (4);");
    FAIL() << "no error";
  } catch (const TNUVException& e) {
    EXPECT_EQ(std::string(e.what()), "parado: insert into nao_existe values (1)");
  }
  EXPECT_THROW(Run("insert into t (a, b) values (5, 'longo demais para a coluna de quarenta bytes, sem dúvida');\n"
                   "insert into t (a) values (6);"),
               firebird::FbError);
  main_.commit();
  EXPECT_EQ(Committed(), (std::vector<int>{1, 2, 3}));
}

TEST_F(ScriptRunnerTest, ParseErrorCallsTheHandlerAfterTheStatementsBefore) {
  std::string error;
  std::string statement;
  int line = -1;
  runner_.setOnParseError([&](TScriptRunner& sender, const std::string& e, const std::string& s, int l) {
    EXPECT_EQ(&sender, &runner_);
    error = e;
    statement = s;
    line = l;
  });
  Run("insert into t (a) values (1);\n\ninsert into t (a, b) values (2, 'sem fim);\n");
  EXPECT_NE(error.find("linha 3"), std::string::npos) << error;
  EXPECT_EQ(statement.rfind("insert into t (a, b)", 0), 0u) << statement;
  EXPECT_EQ(line, 2);
  main_.commit();
  EXPECT_EQ(Committed(), std::vector<int>{1});
}

TEST_F(ScriptRunnerTest, ParseErrorWithoutHandlerIsRaised) {
  EXPECT_THROW(Run("select 1 from rdb$database; /* aberto"), TNUVException);
}

struct RefusedCase {
  const char* name;
  const char* script;
  const char* words;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class ScriptRunnerRefuses : public ScriptRunnerTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ScriptRunnerRefuses, CommandsOutsideUpdateScripts) {
  try {
    Run(GetParam().script);
    FAIL() << "no error";
  } catch (const TNUVException& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().words), std::string::npos) << e.what();
  }
  EXPECT_EQ(runner_.statementsRun(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptRunnerRefuses,
    ::testing::Values(RefusedCase{"Dialect1", "set sql dialect 1;", "dialeto"},
                      RefusedCase{"DropDatabase", "drop database;", "não aceito"},
                      RefusedCase{"Connect", "connect 'outro.fdb';", "não aceito"},
                      RefusedCase{"CreateDatabase", "create database '/tmp/x.fdb';", "não aceito"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptRunnerTest, AccentedTextReachesTheDatabase) {
  Run("insert into t (a, b) values (1, 'Atualização nº 1'); commit;");
  firebird::Transaction tr(db_);
  firebird::Statement q(db_, tr);
  q.prepare("select b from t where a = 1");
  q.open();
  EXPECT_EQ(q.asText("B"), "Atualização nº 1");
}

}  // namespace
}  // namespace nuv
