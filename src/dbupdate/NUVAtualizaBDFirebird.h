#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dbupdate/NUVAtualizaBD.h"

namespace nuv {
namespace firebird {
class Database;
class Transaction;
class Statement;
}  // namespace firebird
class TScriptRunner;

// Applies the update scripts to a Firebird customer database: bookkeeping in NUVDEF, the
// user-field scripts of NUVCAMPOSUSUARIOSCRIPTS, the user count from MON$ATTACHMENTS, one
// attachment per script, and the tolerance for errors that only mean that what a script
// creates is already there.
class TNUVAtualizaBD_Firebird : public TNUVAtualizaBD {
 public:
  TNUVAtualizaBD_Firebird();
  ~TNUVAtualizaBD_Firebird() override;

 protected:
  void TryConnectDatabase() override;
  int32_t GetLastScriptNumber() override;
  void GetUserScripts() override;
  void SetNuvdefUniqueRecord() override;
  bool ExecuteScript(const std::string& script) override;
  void UpdateLastScriptNumber(int32_t number) override;
  void ProtectCopyright() override;
  int32_t GetConnectedUsersCount() override;

  // True when the error must stop the update.
  bool BreakOnError(const std::string& message);
  // Catalogue check for errors marked with "@": true (stop) unless the object that the
  // failing statement creates already exists.
  bool checkBreakOnErrorManual();
  void IBScript1ParseError(TScriptRunner& sender, const std::string& error, const std::string& statement,
                           int lineIndex);

  // How long a statement of a script waits for a lock held by another user (default 60 s).
  void SetLockTimeout(int seconds);

  // The query that counts the other users (subclasses in tests replace it).
  std::string FSqlUsuarios =
      "select count(distinct MON$REMOTE_ADDRESS)\nfrom MON$ATTACHMENTS\nwhere MON$REMOTE_PROCESS is null";

 private:
  void CloseConnection() noexcept;
  std::string ScriptErrorPrefix() const;

  std::unique_ptr<firebird::Database> DB;
  std::unique_ptr<firebird::Transaction> IBTransaction2;
  std::unique_ptr<firebird::Statement> ibDataSetAux;
  std::unique_ptr<TScriptRunner> IBScript1;
  std::unique_ptr<firebird::Statement> sqlAtuScript;
  std::string FComandoComErro;  // the statement whose error is being judged
  // An idle attachment that keeps the database open on the server between the scripts'
  // attachments (see ExecuteScript).
  std::unique_ptr<firebird::Database> FMantemAberto;
  bool FMantemAbertoTentado = false;
  void KeepDatabaseOpen() noexcept;
};

}  // namespace nuv
