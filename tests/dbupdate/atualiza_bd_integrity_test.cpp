// A script is recorded as applied only when each of its statements ran or failed with an error
// that only means that what it creates is already there.
#include <gtest/gtest.h>

#include <string>

#include "FirebirdUpdateFixture.h"
#include "contracts/NUVException.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

namespace nuv::test {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Owner() { return {"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"}; }

class UpdateIntegrity : public FirebirdUpdateTest {
 protected:
  // Runs one statement that may hold ';' (a trigger body) on the customer database.
  void Ddl(const std::string& sql) {
    firebird::Database db(FbServerPath(customer_), Owner());
    db.connect();
    firebird::Transaction tr(db);
    firebird::Statement q(db, tr);
    q.execute(sql);
    tr.commit();
  }
  int64_t Columns(const std::string& table, const std::string& column) {
    return Value("select count(*) from rdb$relation_fields where rdb$relation_name = '" + table +
                 "' and rdb$field_name = '" + column + "'");
  }
  // Runs the update and returns the message of the error that stopped it.
  std::string FailingUpdate(TNUVAtualizaBD_Firebird& exec) {
    try {
      Update(exec);
    } catch (const std::exception& e) {
      return e.what();
    }
    ADD_FAILURE() << "the update went through";
    return {};
  }
};

// A customer holds a lock on a row the script updates: the update stops halfway (the table the
// script created is committed, its rows are not). Run again once the lock is gone, the script
// is completed: every statement applied once, the script recorded once.
TEST_F(UpdateIntegrity, ScriptStoppedHalfwayByALockIsCompletedWhenRunAgain) {
  Sql("insert into nuvdef (id, ultimo) values (1, 60);"
      "create table bloqueada (id integer not null primary key, v integer);"
      "insert into bloqueada values (1, 0);"
      "create table outra (id integer)");
  AddScript(61,
            "create table novo (id integer not null primary key);\n"
            "insert into novo values (1);\n"
            "update bloqueada set v = v + 1 where id = 1;\n"
            "alter table outra add extra integer;\n"
            "insert into novo values (2);");
  {
    firebird::Database cliente(FbServerPath(customer_), Owner());
    cliente.connect();
    firebird::Transaction lock(cliente);
    firebird::Statement q(cliente, lock);
    q.execute("update bloqueada set v = 9 where id = 1");  // held, never committed
    TestExecutor exec;
    exec.SetLockTimeout(1);
    const std::string m = FailingUpdate(exec);
    EXPECT_EQ(m.rfind("Erro na Atualização da Base de Dados. Script nº 61 \r", 0), 0u) << m;
    EXPECT_TRUE(Contains(m, "lock") || Contains(m, "deadlock")) << m;
    lock.rollback();
  }
  EXPECT_EQ(Ultimo(), 60);
  EXPECT_EQ(Columns("NOVO", "ID"), 1);  // its data definition stayed
  EXPECT_EQ(Value("select count(*) from novo"), 0);
  EXPECT_EQ(Columns("OUTRA", "EXTRA"), 0);

  TestExecutor again;
  Update(again);
  EXPECT_TRUE(again.concluido());
  EXPECT_EQ(Ultimo(), 61);
  EXPECT_EQ(Value("select count(*) from nuvdef"), 1);
  EXPECT_EQ(Value("select count(*) from novo"), 2);
  EXPECT_EQ(Value("select v from bloqueada where id = 1"), 1);
  EXPECT_EQ(Columns("OUTRA", "EXTRA"), 1);
}

TEST_F(UpdateIntegrity, StatementsAfterAPassedOverDuplicateRun) {
  Sql("insert into nuvdef (id, ultimo) values (1, 70)");
  AddScript(71,
            "create table a71 (id integer);\n"
            "create table a71 (id integer);\n"  // "already exists"
            "alter table a71 add nome varchar(10);\n"
            "insert into a71 values (1, 'um');");
  TestExecutor exec;
  Update(exec);
  EXPECT_TRUE(exec.concluido());
  EXPECT_EQ(Ultimo(), 71);
  EXPECT_EQ(Columns("A71", "NOME"), 1);
  EXPECT_EQ(Value("select count(*) from a71 where nome = 'um'"), 1);
}

// "violation of FOREIGN KEY ... Foreign key reference target does not exist" holds the
// tolerated "does not exist", but a row without its parent is lost data.
TEST_F(UpdateIntegrity, ForeignKeyViolationStopsWithNothingRecordedForTheScript) {
  Sql("insert into nuvdef (id, ultimo) values (1, 80);"
      "create table pai (id integer not null primary key);"
      "create table filho (id integer not null primary key, pai integer references pai (id))");
  AddScript(81, "insert into pai values (1);\ninsert into filho values (10, 99);\ninsert into filho values (11, 1);");
  AddScript(82, "insert into pai values (2);");
  TestExecutor exec;
  const std::string m = FailingUpdate(exec);
  EXPECT_EQ(m.rfind("Erro na Atualização da Base de Dados. Script nº 81 \r", 0), 0u) << m;
  EXPECT_TRUE(Contains(m, "FOREIGN KEY")) << m;
  EXPECT_FALSE(exec.concluido());
  EXPECT_EQ(Ultimo(), 80);
  EXPECT_EQ(Value("select count(*) from pai"), 0);
  EXPECT_EQ(Value("select count(*) from filho"), 0);
}

TEST_F(UpdateIntegrity, CrOnlyLinesAndAByteOrderMarkRunEveryStatement) {
  Sql("insert into nuvdef (id, ultimo) values (1, 90);create table t (a integer)");
  AddScript(91, "-- cabeçalho do script\rinsert into t values (1);\r-- outro\rinsert into t values (2);\r");
  AddScript(92, "\xEF\xBB\xBFinsert into t values (3);\r\ninsert into t values (4);\r\n");
  AddScript(93, "\xEF\xBB\xBF-- só comentário\rinsert into t values (5);");
  TestExecutor exec;
  Update(exec);
  EXPECT_TRUE(exec.concluido());
  EXPECT_EQ(Ultimo(), 93);
  EXPECT_EQ(Value("select count(*) from t"), 5);
  EXPECT_EQ(Value("select sum(a) from t"), 15);
}

// The scripts database is read with character set NONE; its text may be stored as Windows-1252
// or UTF-8 bytes. Either way the customer database (WIN1252) gets the same bytes.
TEST_F(UpdateIntegrity, AccentedTextArrivesByteForByte) {
  Sql("insert into nuvdef (id, ultimo) values (1, 100);create table acentos (id integer, a varchar(20))");
  AddScript(101, "insert into acentos values (1, 'A\xE7\xE3o \xC9 \x80');");            // Windows-1252 bytes
  AddScript(102, "insert into acentos values (2, 'Ação É €');");                   // UTF-8 bytes
  TestExecutor exec;
  Update(exec);
  EXPECT_TRUE(exec.concluido());
  EXPECT_EQ(Value("select count(*) from acentos where cast(a as varchar(20) character set octets) = "
                  "x'41E7E36F20C92080'"),
            2);
}

TEST_F(UpdateIntegrity, EveryScriptRunsOnAnAttachmentOfItsOwn) {
  Sql("insert into nuvdef (id, ultimo) values (1, 110);create table conexoes (id bigint)");
  for (int n = 111; n <= 113; ++n) AddScript(n, "insert into conexoes values (current_connection);");
  TestExecutor exec;
  Update(exec);
  EXPECT_EQ(Value("select count(*) from conexoes"), 3);
  EXPECT_EQ(Value("select count(distinct id) from conexoes"), 3);
}

// The script ran and was committed, but its number cannot be written: the error stops the
// update, the script's effects stay, and the next run starts with that script again.
TEST_F(UpdateIntegrity, FailingRecordOfTheNumberAfterTheCommitStopsAndTheScriptRunsAgain) {
  Sql("insert into nuvdef (id, ultimo) values (1, 120);"
      "create table t (a integer not null primary key);"
      "create exception e_nuvdef 'NUVDEF recusada pelo teste'");
  Ddl("create trigger tr_nuvdef for nuvdef before update as begin "
      "if (new.ultimo = 122) then exception e_nuvdef; end");
  AddScript(121, "insert into t values (121);");
  AddScript(122, "insert into t values (122);");
  AddScript(123, "insert into t values (123);");
  {
    TestExecutor exec;
    try {
      Update(exec);
      FAIL() << "the update went through";
    } catch (const firebird::FbError& e) {
      EXPECT_TRUE(Contains(e.what(), "NUVDEF recusada pelo teste")) << e.what();
    }
  }
  EXPECT_EQ(Ultimo(), 121);
  EXPECT_EQ(Value("select count(*) from t where a = 122"), 1);
  EXPECT_EQ(Value("select count(*) from t where a = 123"), 0);

  Ddl("drop trigger tr_nuvdef");
  TestExecutor again;
  Update(again);
  EXPECT_TRUE(again.concluido());
  EXPECT_EQ(Ultimo(), 123);
  EXPECT_EQ(Value("select count(*) from t"), 3);
}

}  // namespace
}  // namespace nuv::test
