/*
 * Tests TScriptParser, which splits script text into TScriptStatement values, one per call to Next
 * until it returns false. Each statement carries its text without the terminator, its kind and
 * retain flag, its first line, and the terminator or dialect a SET statement gives. Classify
 * decides kind and retain from one text alone. An unterminated string, quoted name or comment, or
 * a bad SET TERM, throws EScriptParseError with the line and statement. The cases cover quotes,
 * comments, custom terminators, the three line endings, a byte-order mark, and inputs of several
 * megabytes.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "dbupdate/ScriptParser.h"

namespace nuv {
namespace {

using K = TStatementKind;

// Next overwrites st on each call, and each result is copied into the vector before the next call.
std::vector<TScriptStatement> ParseAll(const std::string& script) {
  TScriptParser p(script);
  std::vector<TScriptStatement> out;
  TScriptStatement st;
  while (p.Next(st)) out.push_back(st);
  return out;
}

std::vector<std::string> Texts(const std::string& script) {
  std::vector<std::string> out;
  for (const auto& st : ParseAll(script)) out.push_back(st.text);
  return out;
}

struct SplitCase {
  const char* name;
  std::string script;
  std::vector<std::string> statements;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class ScriptSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ScriptSplit, GivesTheStatementsInOrder) {
  EXPECT_EQ(Texts(GetParam().script), GetParam().statements);
}

// The terminator and comments before a statement are dropped, while comments inside one stay. SET
// TERM comes back as its own statement without the old terminator. A semicolon inside '', "",
// q'{}' or a comment does not split. A line comment also ends at a lone CR, and a leading
// byte-order mark is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptSplit,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"BlanksAndCommentsOnly", "  \n-- nada\n/* nada */\n;;\n", {}},
        SplitCase{"Two", "insert into t values (1);\ninsert into t values (2);",
                  {"insert into t values (1)", "insert into t values (2)"}},
        SplitCase{"LastWithoutTerminator", "delete from t;\nupdate t set a = 1\n",
                  {"delete from t", "update t set a = 1"}},
        SplitCase{"SemicolonInString", "insert into t values ('a;b');x;",
                  {"insert into t values ('a;b')", "x"}},
        SplitCase{"DoubledApostrophe", "insert into t values ('it''s;');y",
                  {"insert into t values ('it''s;')", "y"}},
        SplitCase{"SemicolonInQuotedName", "create table \"a;b\" (x int);",
                  {"create table \"a;b\" (x int)"}},
        SplitCase{"SemicolonInLineComment", "select 1 -- a;b\nfrom rdb$database;",
                  {"select 1 -- a;b\nfrom rdb$database"}},
        SplitCase{"SemicolonInBlockComment", "select /* ; */ 1 from rdb$database;",
                  {"select /* ; */ 1 from rdb$database"}},
        SplitCase{"LeadingCommentDropped", "/* cabeçalho */\n-- linha\ncommit;", {"commit"}},
        SplitCase{"QString", "insert into t values (q'{a;'b}');z;",
                  {"insert into t values (q'{a;'b}')", "z"}},
        SplitCase{"ApostropheInsideDoubleQuotes", "select \"it's\" from t;w;",
                  {"select \"it's\" from t", "w"}},
        SplitCase{"SetTermProcedure",
                  "SET TERM ^ ;\n"
                  "CREATE PROCEDURE P AS\nDECLARE X INTEGER;\nBEGIN\n  IF (1=1) THEN\n  BEGIN\n"
                  "    X = 1;\n  END\nEND^\n"
                  "SET TERM ; ^\n"
                  "GRANT EXECUTE ON PROCEDURE P TO PUBLIC;",
                  {"SET TERM ^", "CREATE PROCEDURE P AS\nDECLARE X INTEGER;\nBEGIN\n  IF (1=1) THEN\n  BEGIN\n"
                   "    X = 1;\n  END\nEND",
                   "SET TERM ;", "GRANT EXECUTE ON PROCEDURE P TO PUBLIC"}},
        SplitCase{"MultiCharacterTerminator", "set term !! ;\nexecute block as begin end!!\nset term ; !!\nx;",
                  {"set term !!", "execute block as begin end", "set term ;", "x"}},
        SplitCase{"CrLfLines", "a;\r\nb;\r\n", {"a", "b"}},
        SplitCase{"LineCommentEndsAtCr", "-- cabeçalho\rinsert into t values (1); -- x\rb;\r",
                  {"insert into t values (1)", "b"}},
        SplitCase{"LineCommentEndsAtCrLf", "-- cabeçalho\r\ninsert into t values (1); -- x\r\nb;",
                  {"insert into t values (1)", "b"}},
        SplitCase{"LineCommentInsideStatementEndsAtCr", "select 1 -- a;b\rfrom rdb$database;",
                  {"select 1 -- a;b\rfrom rdb$database"}},
        SplitCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFinsert into t values (1);b;",
                  {"insert into t values (1)", "b"}},
        SplitCase{"ByteOrderMarkBeforeComment", "\xEF\xBB\xBF-- x\ra;", {"a"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct KindCase {
  const char* text;
  TStatementKind kind;
  bool retain;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const KindCase& c, std::ostream* os) { *os << c.text; }

class StatementKind : public ::testing::TestWithParam<KindCase> {};

// Classify is static and needs only the text, with no parser state.
TEST_P(StatementKind, IsRecognised) {
  TScriptStatement st = TScriptParser::Classify(GetParam().text);
  EXPECT_EQ(st.kind, GetParam().kind) << GetParam().text;
  EXPECT_EQ(st.retain, GetParam().retain) << GetParam().text;
}

// Comments before the first word are skipped. SET GENERATOR and SET STATISTICS count as DDL, while
// SET NAMES and SET AUTODDL are ignored. WITH opens a select. ROLLBACK WORK TO is a savepoint
// rollback. Statements that switch or end the database are Unsupported.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementKind,
    ::testing::Values(
        KindCase{"CREATE TABLE T (A INTEGER)", K::Ddl, false},
        KindCase{"create or alter procedure p as begin end", K::Ddl, false},
        KindCase{"ALTER TABLE T ADD B INTEGER", K::Ddl, false},
        KindCase{"drop table t", K::Ddl, false},
        KindCase{"RECREATE VIEW V AS SELECT 1 X FROM RDB$DATABASE", K::Ddl, false},
        KindCase{"DECLARE EXTERNAL FUNCTION F RETURNS INTEGER ENTRY_POINT 'f' MODULE_NAME 'm'", K::Ddl, false},
        KindCase{"GRANT SELECT ON T TO PUBLIC", K::Ddl, false},
        KindCase{"revoke all on t from public", K::Ddl, false},
        KindCase{"COMMENT ON TABLE T IS 'x'", K::Ddl, false},
        KindCase{"SET GENERATOR G TO 5", K::Ddl, false},
        KindCase{"SET STATISTICS INDEX I", K::Ddl, false},
        KindCase{"/* x */ -- y\n CREATE INDEX I ON T (A)", K::Ddl, false},
        KindCase{"SELECT * FROM T", K::Select, false},
        KindCase{"with x as (select 1 a from rdb$database) select a from x", K::Select, false},
        KindCase{"INSERT INTO T VALUES (1)", K::Dml, false},
        KindCase{"update t set a = 1", K::Dml, false},
        KindCase{"DELETE FROM T", K::Dml, false},
        KindCase{"EXECUTE PROCEDURE P", K::Dml, false},
        KindCase{"EXECUTE BLOCK AS BEGIN END", K::Dml, false},
        KindCase{"MERGE INTO T USING S ON T.A = S.A WHEN MATCHED THEN DELETE", K::Dml, false},
        KindCase{"UPDATE OR INSERT INTO T (A) VALUES (1)", K::Dml, false},
        KindCase{"COMMIT", K::Commit, false},
        KindCase{"commit work", K::Commit, false},
        KindCase{"COMMIT RETAIN", K::Commit, true},
        KindCase{"COMMIT WORK RETAIN", K::Commit, true},
        KindCase{"ROLLBACK", K::Rollback, false},
        KindCase{"ROLLBACK WORK RETAIN", K::Rollback, true},
        KindCase{"ROLLBACK TO SAVEPOINT S1", K::RollbackToSavepoint, false},
        KindCase{"rollback work to s1", K::RollbackToSavepoint, false},
        KindCase{"SAVEPOINT S1", K::Savepoint, false},
        KindCase{"RELEASE SAVEPOINT S1 ONLY", K::ReleaseSavepoint, false},
        KindCase{"SET TERM ^", K::SetTerm, false},
        KindCase{"SET SQL DIALECT 3", K::SetDialect, false},
        KindCase{"SET NAMES WIN1252", K::SetIgnored, false},
        KindCase{"SET AUTODDL ON", K::SetIgnored, false},
        KindCase{"CONNECT 'x.fdb'", K::Unsupported, false},
        KindCase{"CREATE DATABASE 'x.fdb'", K::Unsupported, false},
        KindCase{"DROP DATABASE", K::Unsupported, false},
        KindCase{"EXIT", K::Unsupported, false}));

// line is where the statement's first word stands: the SET TERM after a blank line and leading
// spaces reports 3. The new terminator is reported on the SET TERM statement itself.
TEST(ScriptParser, ReportsDialectTerminatorAndLines) {
  auto sts = ParseAll("SET SQL DIALECT 3;\n\n  SET TERM # ;\nselect 1\nfrom rdb$database#\n");
  ASSERT_EQ(sts.size(), 3u);
  EXPECT_EQ(sts[0].dialect, 3);
  EXPECT_EQ(sts[0].line, 1);
  EXPECT_EQ(sts[1].terminator, "#");
  EXPECT_EQ(sts[1].line, 3);
  EXPECT_EQ(sts[2].kind, K::Select);
  EXPECT_EQ(sts[2].line, 4);
}

TEST(ScriptParser, CountsLinesEndedByLfCrLfOrCrAlone) {
  auto sts = ParseAll("a;\rb;\r\nc;\nd; /* x\r\ry */ 'p\rq';\re;");
  ASSERT_EQ(sts.size(), 6u);
  EXPECT_EQ(sts[0].line, 1);
  EXPECT_EQ(sts[1].line, 2);
  EXPECT_EQ(sts[2].line, 3);
  EXPECT_EQ(sts[3].line, 4);
  EXPECT_EQ(sts[4].line, 6);
  EXPECT_EQ(sts[5].line, 8);
  // The first statement of a script with a byte-order mark is recognised by its first word.
  EXPECT_EQ(ParseAll("\xEF\xBB\xBF" "CREATE TABLE X (A INTEGER);")[0].kind, K::Ddl);
}

// statementsBefore is how many Next calls succeed before the throw. line is where the unclosed
// construct or bad SET TERM begins. words is a word the Portuguese message must hold.
struct BrokenCase {
  const char* name;
  std::string script;
  int statementsBefore;
  int line;
  const char* words;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenScript : public ::testing::TestWithParam<BrokenCase> {};

// Next delivers the complete statements first and throws only when it reaches the broken one,
// instead of returning false.
TEST_P(BrokenScript, GivesTheStatementsBeforeThenFailsWithTheLine) {
  const BrokenCase& c = GetParam();
  TScriptParser p(c.script);
  TScriptStatement st;
  int before = 0;
  try {
    while (p.Next(st)) ++before;
    FAIL() << "no parse error";
  } catch (const EScriptParseError& e) {
    EXPECT_EQ(before, c.statementsBefore);
    EXPECT_EQ(e.line(), c.line);
    EXPECT_NE(std::string(e.what()).find("linha " + std::to_string(c.line)), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    EXPECT_FALSE(e.statement().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenScript,
    ::testing::Values(
        BrokenCase{"String", "insert into t values (1);\n\ninsert into t values ('abc);\n", 1, 3, "apóstrofos"},
        BrokenCase{"StringOverLines", "a;\nb;\ninsert into t values ('x\n\n", 2, 3, "apóstrofos"},
        BrokenCase{"QuotedName", "select \"abc from t;", 0, 1, "aspas"},
        BrokenCase{"BlockComment", "a;\n/* sem fim\n;\n", 1, 2, "comentário"},
        BrokenCase{"BlockCommentInsideStatement", "select 1 /* x\n from t;", 0, 1, "comentário"},
        BrokenCase{"QString", "x;\ninsert into t values (q'{abc", 1, 2, "apóstrofos"},
        BrokenCase{"EmptyTerminator", "SET TERM ;", 0, 1, "terminador"},
        BrokenCase{"BlankInTerminator", "SET TERM a b;", 0, 1, "terminador"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each copy is one line whose ';' inside the string and inside the line comment must not split.
// expected is exact because the script holds whole copies only. The SET TERM adds one statement on
// line expected+1 and the procedure another on expected+2.
TEST(ScriptParser, SplitsAScriptOfSeveralMegabytes) {
  std::string script;
  const std::string stmt = "INSERT INTO T (A, B) VALUES (1, 'texto; com '' apóstrofo'); -- c;\n";
  while (script.size() < 8u * 1024 * 1024) script += stmt;
  const size_t expected = script.size() / stmt.size();
  script += "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN EXIT; END^\n";
  TScriptParser p(script);
  TScriptStatement st;
  size_t n = 0;
  while (p.Next(st)) ++n;
  EXPECT_EQ(n, expected + 2);
  EXPECT_EQ(st.kind, K::Ddl);
  EXPECT_EQ(st.line, static_cast<int>(expected) + 2);
}

// With no terminator to strip, the single statement keeps every byte of the 4 MiB literal.
TEST(ScriptParser, SplitsOneHugeStatement) {
  std::string script = "INSERT INTO T VALUES ('" + std::string(4u * 1024 * 1024, 'x') + "')";
  auto sts = ParseAll(script);
  ASSERT_EQ(sts.size(), 1u);
  EXPECT_EQ(sts[0].text.size(), script.size());
}

}  // namespace
}  // namespace nuv
