/*
 * Runs a loaded script by pulling one statement at a time from TScriptParser and dispatching it by
 * kind in Run. Data-definition statements get the runner's own transaction, which is started and
 * committed per statement. Other statements use the main transaction the caller passed in, and
 * COMMIT or ROLLBACK end whichever of the two is active. execute() counts the statements that ran,
 * passes errors to the optional handlers, and stops at the first error that no handler absorbs.
 */
#include "dbupdate/ScriptRunner.h"

#include "contracts/NUVException.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

namespace nuv {
namespace {

constexpr size_t kExcerpt = 120;

// The statement's first line, cut to 120 bytes plus "..." when longer.
std::string Excerpt(const std::string& text) {
  std::string first = text.substr(0, text.find('\n'));
  if (first.size() > kExcerpt) first = first.substr(0, kExcerpt) + "...";
  return first;
}

}  // namespace

TScriptRunner::TScriptRunner(firebird::Database& db, firebird::Transaction& mainTransaction)
    : db_(db), main_(mainTransaction), ddl_(std::make_unique<firebird::Transaction>(db)) {}

TScriptRunner::~TScriptRunner() = default;

void TScriptRunner::setLockTimeout(int seconds) { ddl_->setLockTimeout(seconds); }

void TScriptRunner::execute() {
  statementsRun_ = 0;
  // Every run starts from terminator_; SET TERM changes only the parser's copy.
  TScriptParser parser(script_, terminator_);
  TScriptStatement st;
  for (;;) {
    try {
      if (!parser.Next(st)) break;
    } catch (const EScriptParseError& e) {
      if (!onParseError_) throw TNUVException(e.what());
      // The handler gets a 0-based line; the run then stops without raising.
      onParseError_(*this, e.what(), e.statement(), e.line() - 1);
      return;
    }
    try {
      Run(st);
    } catch (const std::exception& e) {
      // The bare throw rethrows the original exception; a statement the handler passes over still
      // counts as run.
      if (!onStatementError_ || !onStatementError_(*this, st, e)) throw;
    }
    ++statementsRun_;
  }
}

void TScriptRunner::EndBoth(bool commit, bool retain) {
  for (firebird::Transaction* tr : {&main_, ddl_.get()}) {
    // Only transactions that are active are ended.
    if (!tr->active()) continue;
    if (commit)
      retain ? tr->commitRetaining() : tr->commit();
    else
      retain ? tr->rollbackRetaining() : tr->rollback();
  }
}

void TScriptRunner::Run(const TScriptStatement& st) {
  switch (st.kind) {
    case TStatementKind::Ddl: {
      ddl_->start();
      try {
        firebird::Statement q(db_, *ddl_);
        q.execute(st.text);
        ddl_->commit();
      } catch (...) {
        try {
          if (ddl_->active()) ddl_->rollback();
        } catch (...) {
          // the statement's own error is the one worth reporting
        }
        throw;
      }
      return;
    }
    case TStatementKind::Select: {
      firebird::Statement q(db_, main_);
      q.prepare(st.text);
      q.execute();
      q.close();
      return;
    }
    case TStatementKind::Dml:
    case TStatementKind::Savepoint:
    case TStatementKind::ReleaseSavepoint:
    case TStatementKind::RollbackToSavepoint: {
      main_.start();
      firebird::Statement q(db_, main_);
      q.execute(st.text);
      return;
    }
    case TStatementKind::Commit:
      EndBoth(true, st.retain);
      return;
    case TStatementKind::Rollback:
      EndBoth(false, st.retain);
      return;
    case TStatementKind::SetDialect:
      if (st.dialect != 3)
        throw TNUVException("Somente o dialeto SQL 3 é aceito (linha " + std::to_string(st.line) +
                            "): " + Excerpt(st.text));
      return;
    case TStatementKind::SetTerm:
    case TStatementKind::SetIgnored:
      return;
    case TStatementKind::Unsupported:
      throw TNUVException("Comando não aceito em script de atualização (linha " + std::to_string(st.line) +
                          "): " + Excerpt(st.text));
  }
}

}  // namespace nuv
