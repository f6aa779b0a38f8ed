/*
 * Tests TNuvDefScripts_FirebirdEmbed, which reads NUVDEF.FDB from the current working directory.
 * TemAtualizacao(n) appends the scripts whose code is above n, in ascending order, and sets the
 * first and last script pointers. Each test builds its database in a temporary folder and switches
 * into it with InDir before creating the source. The static kClientConfig runs the client setup
 * once, before any test, so files held by the test server can be reached. Errors reach the caller
 * as FbError, and rows fetched before a failure are kept.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbupdate/NuvDefScripts.h"
#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "support/FirebirdTestSupport.h"
#include "support/TempDir.h"

namespace {

using nuv::TNuvDefScripts_FirebirdEmbed;

// The client library must reach the test server for a file the server holds open.
const bool kClientConfig = (nuv::test::UseTestServerClientConfig(), true);

// Runs the test body in another current working directory.
class InDir {
 public:
  // The old directory is read before the change, and the destructor restores it. A FAIL that
  // returns from the test still puts the process back.
  explicit InDir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// The codes of the loaded scripts, in the order the source holds them.
std::vector<int> Codigos(const nuv::INuvDefScripts& src) {
  std::vector<int> v;
  for (const auto& s : src.GetItens()) v.push_back(s->codigo);
  return v;
}

class NuvDefScripts : public ::testing::Test {
 protected:
  // Every test gets a new scripts database in its own temporary folder.
  void SetUp() override {
    nuv::test::CreateScriptsDatabase(dir_.file("NUVDEF.FDB"));
  }
  void Insert(int codigo, const std::string& script, const char* demorado = "N") {
    nuv::test::InsertScript(dir_.file("NUVDEF.FDB"), codigo, script, demorado);
  }
  nuv::test::TempDir dir_;
};

// Each case uses a new source because a second call appends. Only codes strictly above ultimo
// load: 4433 gives 4434 and 4435, while 4435 gives none. -1 also gives none, although every code
// is above it.
TEST_F(NuvDefScripts, LoadsScriptsAboveTheNumberInAscendingOrder) {
  // Inserted out of order; the text holds several statements and a Windows-1252 byte.
  Insert(4435, "UPDATE A SET B = 1;\nUPDATE C SET D = 'Jo\xE3o';", "S");
  Insert(4433, "CREATE TABLE X (A INTEGER);");
  Insert(4434, "ALTER TABLE X ADD B INTEGER;");
  Insert(10, "SELECT 1 FROM RDB$DATABASE;");
  InDir in(dir_.path());
  struct Case {
    int32_t ultimo;
    std::vector<int> expected;
  };
  for (const Case& c : {Case{0, {10, 4433, 4434, 4435}}, Case{4433, {4434, 4435}},
                        Case{4434, {4435}}, Case{4435, {}}, Case{-1, {}}}) {
    SCOPED_TRACE(c.ultimo);
    auto src = std::make_shared<TNuvDefScripts_FirebirdEmbed>();
    EXPECT_EQ(src->TemAtualizacao(c.ultimo), !c.expected.empty());
    EXPECT_EQ(Codigos(*src), c.expected);
    if (c.expected.empty()) {
      EXPECT_EQ(src->GetPrimeiroScript(), nullptr);
      EXPECT_EQ(src->GetUltimoScript(), nullptr);
    } else {
      EXPECT_EQ(src->GetPrimeiroScript(), src->GetItens().front().get());
      EXPECT_EQ(src->GetUltimoScript(), src->GetItens().back().get());
      // 4435 is last in every non-empty case. Its two statements come back whole, and the
      // Windows-1252 byte is compared with the letter in this literal.
      EXPECT_EQ(src->GetUltimoScript()->script, "UPDATE A SET B = 1;\nUPDATE C SET D = 'João';");
      EXPECT_TRUE(src->GetUltimoScript()->demorado);
    }
  }
}

// After a load from 6, a load from 0 puts the same row 7 in again behind it, giving {7, 7}. The
// first and last pointers then follow the new front and back.
TEST_F(NuvDefScripts, SingleScriptIsFirstAndLast) {
  Insert(7, "SELECT 1 FROM RDB$DATABASE;");
  InDir in(dir_.path());
  TNuvDefScripts_FirebirdEmbed src;
  ASSERT_TRUE(src.TemAtualizacao(6));
  EXPECT_EQ(src.GetPrimeiroScript(), src.GetUltimoScript());
  EXPECT_EQ(src.GetPrimeiroScript()->codigo, 7);
  // A second call appends a second batch behind the first.
  ASSERT_TRUE(src.TemAtualizacao(0));
  EXPECT_EQ(Codigos(src), (std::vector<int>{7, 7}));
  EXPECT_EQ(src.GetPrimeiroScript(), src.GetItens().front().get());
  EXPECT_EQ(src.GetUltimoScript(), src.GetItens().back().get());
}

// The parameter is the SQL type given to the DEMORADO column.
class NuvDefScriptsFlag : public NuvDefScripts, public ::testing::WithParamInterface<const char*> {};

// A CHAR column comes back padded to its length ("S   " from CHAR(1) in UTF8); the pad is no
// part of the value.
TEST_P(NuvDefScriptsFlag, OnlyAnUpperCaseSMarksALongScript) {
  nuv::test::RunSql(dir_.file("NUVDEF.FDB"),
                    std::string("alter table SCRIPTS drop DEMORADO;alter table SCRIPTS add DEMORADO ") + GetParam(),
                    "NONE");
  struct Case {
    int codigo;
    const char* demorado;
    bool expected;
  };
  // Only "S" marks a long script. A lower-case s, N, an empty text and the null case all read as
  // false, whatever the column type, including char(3) padding.
  const std::vector<Case> cases = {
      {1, "S", true}, {2, "s", false}, {3, "N", false}, {4, "", false}, {5, nullptr, false}};
  for (const Case& c : cases) Insert(c.codigo, "x", c.demorado);
  InDir in(dir_.path());
  TNuvDefScripts_FirebirdEmbed src;
  ASSERT_TRUE(src.TemAtualizacao(0));
  ASSERT_EQ(src.GetItens().size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].codigo);
    EXPECT_EQ(src.GetItens()[i]->demorado, cases[i].expected);
  }
}

INSTANTIATE_TEST_SUITE_P(ColumnTypes, NuvDefScriptsFlag,
                         ::testing::Values("varchar(1)", "char(1) character set utf8", "char(1)", "char(3)"));

// A row that fails while the rows are fetched: the scripts read before it stay, the last
// script is not set, and the error reaches the caller.
TEST_F(NuvDefScripts, ErrorWhileFetchingKeepsTheScriptsReadBefore) {
  // SCRIPTS becomes a view whose DEMORADO computes 1 / D. Row 3 has D = 0, so the third fetch
  // raises divide by zero after rows 1 and 2 are loaded.
  nuv::test::RunSql(dir_.file("NUVDEF.FDB"),
                    "drop table SCRIPTS;"
                    "create table SCRIPTS_T (CODIGO integer not null primary key, SCRIPT blob sub_type text, "
                    "D integer);"
                    "create view SCRIPTS (CODIGO, SCRIPT, DEMORADO) as "
                    "select CODIGO, SCRIPT, cast(1 / D as varchar(5)) from SCRIPTS_T;"
                    "insert into SCRIPTS_T values (1, 'um', 1);"
                    "insert into SCRIPTS_T values (2, 'dois', 1);"
                    "insert into SCRIPTS_T values (3, 'tres', 0);"
                    "insert into SCRIPTS_T values (4, 'quatro', 1)",
                    "NONE");
  InDir in(dir_.path());
  TNuvDefScripts_FirebirdEmbed src;
  try {
    src.TemAtualizacao(0);
    FAIL() << "no error";
  } catch (const nuv::firebird::FbError& e) {
    EXPECT_NE(std::string(e.what()).find("divide by zero"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Codigos(src), (std::vector<int>{1, 2}));
  ASSERT_NE(src.GetPrimeiroScript(), nullptr);
  EXPECT_EQ(src.GetPrimeiroScript()->codigo, 1);
  EXPECT_EQ(src.GetUltimoScript(), nullptr);
}

// The database exists only in exeLike, and the working directory holds none. The last check shows
// that nothing was created in the working directory.
TEST(NuvDefScriptsFile, MissingFileGivesFalseWithoutConnecting) {
  nuv::test::TempDir exeLike, cwd;
  nuv::test::CreateScriptsDatabase(exeLike.file("NUVDEF.FDB"));
  nuv::test::InsertScript(exeLike.file("NUVDEF.FDB"), 1, "x", "S");
  InDir in(cwd.path());  // the file is elsewhere, not in the working directory
  TNuvDefScripts_FirebirdEmbed src;
  EXPECT_FALSE(src.TemAtualizacao(0));
  EXPECT_TRUE(src.GetItens().empty());
  EXPECT_FALSE(nuv::test::FileExists(cwd.file("NUVDEF.FDB")));
}

// The server attachment holds the file, and the direct fbembed.dll open is shown to fail. The
// source must still load row 3 with its long flag through the client library.
TEST(NuvDefScriptsFile, FileHeldOpenByTheServerIsReadThroughTheClientLibrary) {
  NUV_REQUIRE_FIREBIRD();
  nuv::test::FbTestDir dir;
  nuv::test::CreateScriptsDatabase(dir.file("NUVDEF.FDB"));
  nuv::test::InsertScript(dir.file("NUVDEF.FDB"), 3, "SELECT 3 FROM RDB$DATABASE;", "S");
  nuv::firebird::Database held(nuv::test::FbServerPath(dir.file("NUVDEF.FDB")),
                               {"user_name=MXIRMZ", "password=wzx"});
  held.connect();
  // The embedded engine cannot open it now.
  nuv::firebird::Database embedded(dir.file("NUVDEF.FDB"), {"user_name=mxirmz"}, "fbembed.dll");
  EXPECT_THROW(embedded.connect(), nuv::firebird::FbError);

  InDir in(dir.path());
  TNuvDefScripts_FirebirdEmbed src;
  ASSERT_TRUE(src.TemAtualizacao(0));
  EXPECT_EQ(Codigos(src), std::vector<int>{3});
  EXPECT_TRUE(src.GetUltimoScript()->demorado);
}

// One folder holds 50000 bytes that are no database. The other has a SCRIPTS table without the
// SCRIPT and DEMORADO columns. path() ends with a separator, as c.dir + "NUVDEF.FDB" needs.
TEST(NuvDefScriptsFile, BadFilesRaiseClearErrors) {
  nuv::test::TempDir notDb, noColumns;
  nuv::test::WriteFile(notDb.file("NUVDEF.FDB"), std::string(50000, '\x5a'));
  nuv::test::CreateScriptsDatabase(noColumns.file("NUVDEF.FDB"));
  nuv::test::RunSql(noColumns.file("NUVDEF.FDB"),
                    "drop table SCRIPTS; create table SCRIPTS (CODIGO integer, TEXTO varchar(10))",
                    "NONE");
  struct Case {
    const char* what;
    std::string dir;
    const char* textPart;
  };
  for (const Case& c : {Case{"not a database", notDb.path(), "not a valid database"},
                        Case{"columns missing", noColumns.path(), "column unknown"}}) {
    SCOPED_TRACE(c.what);
    std::string before = nuv::test::ReadFile(c.dir + "NUVDEF.FDB");
    InDir in(c.dir);
    TNuvDefScripts_FirebirdEmbed src;
    try {
      src.TemAtualizacao(0);
      ADD_FAILURE() << "no error";
    } catch (const nuv::firebird::FbError& e) {
      std::string text = e.what();
      // Lower-cased so the check does not depend on the letter case of Firebird's message.
      for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(text.find(c.textPart), std::string::npos) << e.what();
    }
    EXPECT_TRUE(src.GetItens().empty());
    EXPECT_EQ(src.GetPrimeiroScript(), nullptr);
    if (std::string(c.what) == "not a database") {
      // For the file that is no database, the bytes read before and after match.
      EXPECT_EQ(nuv::test::ReadFile(c.dir + "NUVDEF.FDB"), before);  // nothing written
    }
  }
}

}  // namespace
