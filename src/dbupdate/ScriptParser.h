#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace nuv {

// What a statement of an update script asks the runner to do.
enum class TStatementKind {
  Ddl,                  // CREATE, ALTER, DROP, RECREATE, DECLARE, GRANT, REVOKE, COMMENT ON, SET GENERATOR...
  Select,               // SELECT / WITH ... SELECT: opened, rows ignored
  Dml,                  // everything else the server runs (INSERT, UPDATE, EXECUTE PROCEDURE...)
  Commit,               // COMMIT [WORK] [RETAIN]
  Rollback,             // ROLLBACK [WORK] [RETAIN]
  Savepoint,            // SAVEPOINT x
  ReleaseSavepoint,     // RELEASE SAVEPOINT x [ONLY]
  RollbackToSavepoint,  // ROLLBACK [WORK] TO [SAVEPOINT] x
  SetTerm,              // SET TERM x: changes the terminator, nothing runs
  SetDialect,           // SET SQL DIALECT n
  SetIgnored,           // the other isql SET commands: nothing runs
  Unsupported           // CONNECT, CREATE/DROP DATABASE and the isql session commands
};

struct TScriptStatement {
  TStatementKind kind = TStatementKind::Dml;
  std::string text;        // without the terminator, leading blanks and comments
  int line = 1;            // line (1-based) of the statement's first character
  bool retain = false;     // COMMIT/ROLLBACK ... RETAIN
  int dialect = 0;         // SET SQL DIALECT n
  std::string terminator;  // SET TERM: the new terminator
};

// A script that cannot be split into statements: a string, quoted name or comment without
// its end, or a terminator that cannot be used.
class EScriptParseError : public std::runtime_error {
 public:
  EScriptParseError(const std::string& message, int line, std::string statement)
      : std::runtime_error(message), line_(line), statement_(std::move(statement)) {}
  int line() const { return line_; }                       // 1-based
  const std::string& statement() const { return statement_; }  // start of the broken statement

 private:
  int line_;
  std::string statement_;
};

// Splits a script into statements one at a time, so that the statements before a broken one
// can run. The terminator starts as ";" and SET TERM changes it; quotes ('...', "...", q'{...}')
// and comments (-- to the end of the line, /* */) never end a statement. Lines end at LF, CR LF
// or CR alone; a UTF-8 byte-order mark at the start is dropped. A last statement without its
// terminator is returned as well. Linear in the size of the text.
class TScriptParser {
 public:
  explicit TScriptParser(std::string_view script, std::string terminator = ";");

  // The next statement, false at the end. Throws EScriptParseError.
  bool Next(TScriptStatement& out);
  const std::string& terminator() const { return term_; }

  // Kind and details of one statement text (no terminator).
  static TScriptStatement Classify(std::string_view text);

 private:
  void SkipBlanksAndComments();
  void SkipLineComment();
  void SkipBlockComment();
  void SkipQuoted(char quote);
  void SkipQString();
  // Counts the line end at pos_, if any (LF, CR LF once, CR alone).
  void CountLine();
  [[noreturn]] void Fail(const std::string& what, int line, size_t from) const;

  std::string_view s_;
  size_t pos_ = 0;
  size_t stmtStart_ = 0;
  int line_ = 1;
  std::string term_;
};

}  // namespace nuv
