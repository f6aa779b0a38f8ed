// Which failing scripts the Firebird executor passes over, and how it counts other users.
#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>
#include <vector>

#include "FirebirdUpdateFixture.h"
#include "contracts/NUVException.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Application.h"

namespace nuv::test {
namespace {

// Attachment parameters, one key=value pair per element, used for the trigger's own connection in
// SetUp and for each extra attachment the UsersCount cases open.
std::vector<std::string> Owner() { return {"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"}; }

// Catalogue objects, and DDL triggers that make chosen CREATE/ALTER TABLE statements fail
// with an error whose text holds "@".
class Tolerance : public FirebirdUpdateTest {
 protected:
  // The base setup runs first; when it reports the test as skipped, no objects are made and the
  // executor is never connected.
  void SetUp() override {
    FirebirdUpdateTest::SetUp();
    if (IsSkipped()) return;
    // The quoted "Clientes" keeps its lower-case letters, so CLIENTES exists only in another case.
    // OUTRA holds the column IDADE and the constraint FK_X that the PESSOA cases look up. e_ae's
    // text holds ALREADY EXISTS in upper case.
    Sql("create exception e_at 'Erro @ bloqueado pelo teste';"
        "create exception e_ae 'Registro ALREADY EXISTS no destino';"
        "create table \"Clientes\" (id integer);"
        "create table pai (id integer not null primary key);"
        "create table outra (id integer, idade integer);"
        "alter table outra add constraint fk_x foreign key (id) references pai (id);"
        "create table pessoa (id integer)");
    firebird::Database db(FbServerPath(customer_), Owner());
    db.connect();
    firebird::Transaction tr(db);
    firebird::Statement q(db, tr);
    // The trigger makes every CREATE or ALTER TABLE on CLIENTES, FORNECEDORES or PESSOA fail with
    // e_at, whose text holds "@". That error is what sends the executor to the catalogue. It is
    // created and committed through its own attachment before the executor connects.
    q.execute(
        "create trigger tr_bloqueia before create table or alter table as begin "
        "if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') in ('CLIENTES', 'FORNECEDORES', 'PESSOA')) then "
        "exception e_at; end");
    tr.commit();
    // The executor is aimed at the same customer database and server and connected last, so the
    // tables, exceptions and trigger already exist when a test calls ExecuteScript.
    exec_.SetCaminhoBD(customer_);
    exec_.SetServidorComPorta(FbServer());
    exec_.TryConnectDatabase();
  }

  // True when the script is passed over, false when it stops the update.
  bool PassedOver(const std::string& script) {
    // ExecuteScript's own result is returned as it stands. A stop reaches here as TNUVException.
    // Any other exception type, such as FbError, is not caught and fails the test.
    try {
      return exec_.ExecuteScript(script);
    } catch (const TNUVException& e) {
      // rfind with position 0 is a starts-with test: a stop must carry the update-error prefix
      // with script number 0 and a CR.
      EXPECT_EQ(std::string(e.what()).rfind("Erro na Atualização da Base de Dados. Script nº 0 \r", 0), 0u)
          << e.what();
      return false;
    }
  }

  // Connected in SetUp and shared by PassedOver and the TEST_F bodies below.
  TestExecutor exec_;
};

// One script and whether the executor is expected to pass over its failure (true) or stop on it
// (false).
struct ScriptCase {
  const char* name;
  const char* script;
  bool passedOver;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ToleranceScripts : public Tolerance, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ToleranceScripts, DecideFromTheErrorAndTheCatalogue) {
  EXPECT_EQ(PassedOver(GetParam().script), GetParam().passedOver) << GetParam().script;
}

// FORNECEDORES, FK_Y and ALTURA exist nowhere, so their "@" errors stop the update. A DROP and a
// bare ALTER TABLE stop even though PESSOA exists. E_AE's text passes without any object lookup.
// The last two cases fail without "@" and stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToleranceScripts,
    ::testing::Values(
        ScriptCase{"CreateTableThatExistsInOtherCase", "CREATE TABLE CLIENTES (ID INTEGER);", true},
        ScriptCase{"CreateTableThatDoesNotExist", "CREATE TABLE FORNECEDORES (ID INTEGER);", false},
        ScriptCase{"CreateTableOverLines", "create\r\ntable\r\n  clientes (id integer);", true},
        ScriptCase{"AddConstraintThatExists",
                   "ALTER TABLE PESSOA ADD CONSTRAINT FK_X FOREIGN KEY (ID) REFERENCES PAI (ID);", true},
        ScriptCase{"AddConstraintThatDoesNotExist",
                   "ALTER TABLE PESSOA ADD CONSTRAINT FK_Y FOREIGN KEY (ID) REFERENCES PAI (ID);", false},
        ScriptCase{"AddFieldThatExistsInAnyTable", "ALTER TABLE PESSOA ADD IDADE INTEGER;", true},
        ScriptCase{"AddFieldThatExistsNowhere", "ALTER TABLE PESSOA ADD ALTURA INTEGER;", false},
        ScriptCase{"DropIsNeverLookedUp", "ALTER TABLE PESSOA DROP ID;", false},
        ScriptCase{"AlterTableAlone", "ALTER TABLE PESSOA;", false},
        ScriptCase{"AlreadyExistsInAnyCase",
                   "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN EXCEPTION E_AE; END^", true},
        ScriptCase{"UnknownTableStops", "insert into nao_existe values (1);", false},
        ScriptCase{"ColumnUnknownStops", "update pessoa set nao_existe = 1;", false}),
    [](const auto& info) { return std::string(info.param.name); });

// One row in PESSOA, so the count below can show that the delete before the failing ALTER was
// kept.
TEST_F(Tolerance, CatalogueCheckKeepsWhatRanBeforeAndTheScriptGoesOn) {
  Sql("insert into pessoa values (1)");
  EXPECT_TRUE(PassedOver(
      "create table novo (id integer);\n"
      "insert into novo values (1);\n"
      "delete from pessoa;\n"
      "ALTER TABLE PESSOA ADD IDADE INTEGER;\n"  // "@", and IDADE exists in OUTRA
      "insert into novo values (2);"));
  // Two rows: row 1 went in before the passed-over ALTER and row 2 after it, so neither the lookup
  // nor the error undid work or ended the script. PESSOA at 0 shows the earlier delete stayed.
  EXPECT_EQ(Value("select count(*) from novo"), 2);
  EXPECT_EQ(Value("select count(*) from pessoa"), 0);
}

TEST_F(Tolerance, CatalogueCheckLooksAtTheFailingStatementNotTheFirst) {
  // The first statement creates a table that exists afterwards; the failing one creates
  // nothing that can be looked up, so the update stops.
  EXPECT_FALSE(PassedOver(
      "create table novo (id integer);\n"
      "SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN EXCEPTION E_AT; END^\n"
      "SET TERM ; ^\ninsert into novo values (2);"));
}

// The lookup's failure reaches the caller as a raw FbError, not wrapped in the update-stop
// TNUVException. Its text is checked for Firebird's length error.
TEST_F(Tolerance, FailingCatalogueQueryStopsWithItsOwnError) {
  // The word looked up is longer than any string literal may be: the lookup itself fails.
  const std::string script = "ALTER TABLE PESSOA ADD IDADE/*" + std::string(70000, 'x') + "*/ INTEGER;";
  try {
    exec_.ExecuteScript(script);
    FAIL() << "passed over";
  } catch (const TNUVException& e) {
    FAIL() << "the script's own error instead of the lookup's: " << e.what();
  } catch (const firebird::FbError& e) {
    EXPECT_NE(std::string(e.what()).find("exceeds the maximum length"), std::string::npos) << e.what();
  }
}

// breaks true means BreakOnError reports that the message stops the update.
struct MessageCase {
  const char* message;
  bool breaks;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.message; }

// A plain parameterised test with no database fixture: each case builds a fresh, unconnected
// executor.
class ToleranceMessages : public ::testing::TestWithParam<MessageCase> {};

// Texts without "@" are decided from the text alone, without the database.
TEST_P(ToleranceMessages, PassOverOnlyTheListedTexts) {
  TestExecutor exec;
  EXPECT_EQ(exec.BreakOnError(GetParam().message), GetParam().breaks) << GetParam().message;
}

// PK_FORMS passes as an index message but breaks inside a FOREIGN KEY violation. The mixed text
// shows a foreign key violation wins over the duplicate and already-exists wording. An empty text
// breaks.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToleranceMessages,
    ::testing::Values(MessageCase{"attempt to store DUPLICATE value", false},
                      MessageCase{"index PK_FORMS", false},
                      MessageCase{"violation of FOREIGN KEY constraint \"PK_FORMS\"", true},
                      MessageCase{"violation of FOREIGN KEY constraint \"FK_X\" on table \"OUTRA\"\n"
                                  "-Foreign key reference target does not exist\n"
                                  "-Problematic key value is (\"ID\" = 7)",
                                  true},
                      MessageCase{"Duplicate and already exists, but a violation of foreign key", true},
                      MessageCase{"-Table T already exists", false},
                      MessageCase{"Procedure P does not exist", false},
                      MessageCase{"Attempt to execute an unprepared dynamic SQL statement", false},
                      MessageCase{"-violation of PRIMARY or UNIQUE KEY constraint \"INTEG_2\"", false},
                      MessageCase{"Column not found for table X", false},
                      MessageCase{"index FK_TIPODOCUMENTO_MS", false},
                      MessageCase{"Dynamic SQL Error\n-SQL error code = -204\n-Table unknown", true},
                      MessageCase{"arithmetic exception, numeric overflow", true},
                      MessageCase{"", true}));

// sql replaces the executor's users query when set. otherAttachments is how many extra connections
// are opened before counting. expected is the count GetConnectedUsersCount must return.
struct UsersCase {
  const char* name;
  const char* sql;  // nullptr: the executor's own query
  int otherAttachments;
  int32_t expected;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const UsersCase& c, std::ostream* os) { *os << c.name; }

class UsersCount : public Tolerance, public ::testing::WithParamInterface<UsersCase> {};

// The extra attachments live in the vector, so they stay connected while the count runs and close
// when the test ends.
TEST_P(UsersCount, CountsOtherUsersOrFallsBackToTheAttachedNames) {
  const UsersCase& c = GetParam();
  if (c.sql) exec_.SetUsersQuery(c.sql);
  std::vector<std::unique_ptr<firebird::Database>> others;
  for (int i = 0; i < c.otherAttachments; ++i) {
    others.push_back(std::make_unique<firebird::Database>(FbServerPath(customer_), Owner()));
    others.back()->connect();
  }
  EXPECT_EQ(exec_.GetConnectedUsersCount(), c.expected);
}

// With a stub query the count is the reported number less two: 2 gives 0, 3 gives 1, 5 gives 3.
// sem_monitoramento does not exist, so the query fails and the fallback runs. There, one, two and
// four attached names give 0, 0 and 2 with the same floor at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsersCount,
    ::testing::Values(
        // Over TCP the client library names its process, so these attachments do not count.
        UsersCase{"MonitoringThreeTcpAttachments", nullptr, 3, 0},
        UsersCase{"MonitoringTwoAddresses", "select 2 from rdb$database", 0, 0},
        UsersCase{"MonitoringThreeAddresses", "select 3 from rdb$database", 0, 1},
        UsersCase{"MonitoringFiveAddresses", "select 5 from rdb$database", 0, 3},
        // Monitoring refused: the attached user names count, this attachment included.
        UsersCase{"FallbackAlone", "select count(*) from sem_monitoramento", 0, 0},
        UsersCase{"FallbackOneOther", "select count(*) from sem_monitoramento", 1, 0},
        UsersCase{"FallbackThreeOthers", "select count(*) from sem_monitoramento", 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// dialog is the exact text of the one dialog the refused update must show.
struct RefusalCase {
  const char* name;
  const char* sql;
  const char* dialog;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Built on the base fixture, not Tolerance: no DDL trigger and no pre-connected executor, so
// Update drives the whole run.
class UsersRefusal : public FirebirdUpdateTest, public ::testing::WithParamInterface<RefusalCase> {};

// NUVDEF is at 60 and script 61 is pending. The stub query reports 3 or 5, which counts as 1 or 3
// other users as in UsersCount. The update must stop before running 61: ULTIMO stays 60 and T
// stays empty.
TEST_P(UsersRefusal, LeavesTheDatabaseAloneAndAsksTheHostToTerminate) {
  Sql("insert into nuvdef (id, ultimo) values (1, 60);create table t (a integer)");
  AddScript(61, "insert into t values (61);");
  TestExecutor exec;
  exec.SetUsersQuery(GetParam().sql);
  Update(exec);
  EXPECT_FALSE(exec.concluido());
  EXPECT_TRUE(platform::ApplicationTerminateRequested());
  ASSERT_EQ(dialogs_.size(), 1u);
  EXPECT_EQ(dialogs_[0], GetParam().dialog);
  EXPECT_EQ(Ultimo(), 60);
  EXPECT_EQ(Value("select count(*) from t"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UsersRefusal,
    ::testing::Values(RefusalCase{"One", "select 3 from rdb$database",
                                  "Existe um usuário conectado. A atualização será cancelada."},
                      RefusalCase{"Three", "select 5 from rdb$database",
                                  "Existem 3 usuários conectados. A atualização será cancelada."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nuv::test
