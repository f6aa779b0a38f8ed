#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "dbupdate/ScriptParser.h"

namespace nuv {
namespace firebird {
class Database;
class Transaction;
}  // namespace firebird

class TScriptRunner;

// Parse-error handler: (sender, error text, start of the broken statement, 0-based line).
using TScriptParseErrorEvent =
    std::function<void(TScriptRunner& sender, const std::string& error, const std::string& statement, int lineIndex)>;
// Statement-error handler, called while the error is being handled: true passes the error over
// and the run goes on with the next statement; false stops the run and the error is raised. An
// error the handler raises itself stops the run with that error instead.
using TScriptStatementErrorEvent =
    std::function<bool(TScriptRunner& sender, const TScriptStatement& statement, const std::exception& error)>;

// Runs an update script on a connection, statement by statement, in SQL dialect 3.
// Data-definition statements each run in a transaction of the runner's own, committed at once
// and rolled back when they fail; every other statement runs in the main transaction (a SELECT
// is opened and its rows ignored). COMMIT and ROLLBACK, also with RETAIN, act on both
// transactions; SAVEPOINT, RELEASE SAVEPOINT and ROLLBACK TO SAVEPOINT on the main one. A
// statement that fails leaves nothing of itself behind (its data-definition transaction is
// rolled back; the server undoes a failed data statement and the main transaction goes on);
// the statement-error handler decides whether the run goes on, and without one the first
// statement that fails stops the run and its error is raised. A text that cannot be
// split makes the runner call its parse-error handler and stop without raising (the
// statements before it have run); without a handler the parse error is raised as
// TNUVException.
class TScriptRunner {
 public:
  TScriptRunner(firebird::Database& db, firebird::Transaction& mainTransaction);
  ~TScriptRunner();
  TScriptRunner(const TScriptRunner&) = delete;
  TScriptRunner& operator=(const TScriptRunner&) = delete;

  void setScript(std::string text) { script_ = std::move(text); }
  const std::string& script() const { return script_; }
  void clear() { script_.clear(); }
  // The terminator a run starts with (";" by default); SET TERM changes it for that run only.
  void setTerminator(std::string terminator) { terminator_ = std::move(terminator); }
  const std::string& terminator() const { return terminator_; }
  void setOnParseError(TScriptParseErrorEvent handler) { onParseError_ = std::move(handler); }
  void setOnStatementError(TScriptStatementErrorEvent handler) { onStatementError_ = std::move(handler); }
  // Lock wait of the runner's data-definition transaction (see firebird::Transaction).
  void setLockTimeout(int seconds);

  // Runs the loaded script; the connection must be open.
  void execute();
  // Statements run by the last execute().
  int statementsRun() const { return statementsRun_; }

 private:
  void Run(const TScriptStatement& st);
  void EndBoth(bool commit, bool retain);

  firebird::Database& db_;
  firebird::Transaction& main_;
  std::unique_ptr<firebird::Transaction> ddl_;
  std::string script_;
  std::string terminator_ = ";";
  TScriptParseErrorEvent onParseError_;
  TScriptStatementErrorEvent onStatementError_;
  int statementsRun_ = 0;
};

}  // namespace nuv
