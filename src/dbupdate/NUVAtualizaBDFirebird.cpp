#include "dbupdate/NUVAtualizaBDFirebird.h"

#include <vector>

#include "contracts/NUVException.h"
#include "dbupdate/NuvDBCopyrightClose.h"
#include "dbupdate/ScriptParser.h"
#include "dbupdate/ScriptRunner.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/NUVFuncoes.h"
#include "platform/Text.h"

namespace nuv {
namespace {

const char kCR = '\r';
// Only the first words of a script decide the catalogue lookup.
constexpr size_t kWordsNeeded = 6;

std::string Unsigned(int32_t n) { return std::to_string(static_cast<uint32_t>(n)); }

// Words separated by runs of characters 1..32; a word starting with a double quote runs to
// the closing quote and loses the quotes ("" inside stands for one).
std::vector<std::string> FirstWords(const std::string& t, size_t count) {
  std::vector<std::string> words;
  size_t i = 0;
  auto separator = [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
  };
  while (i < t.size() && words.size() < count) {
    while (i < t.size() && separator(t[i])) ++i;
    if (i >= t.size()) break;
    std::string w;
    if (t[i] == '"') {
      ++i;
      while (i < t.size()) {
        if (t[i] == '"') {
          if (i + 1 < t.size() && t[i + 1] == '"') {
            w += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        w += t[i++];
      }
    } else {
      while (i < t.size() && !separator(t[i])) w += t[i++];
    }
    words.push_back(std::move(w));
  }
  words.resize(count);
  return words;
}

std::string Quoted(const std::string& w) {
  std::string out = "'";
  for (char c : w) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

TNUVAtualizaBD_Firebird::TNUVAtualizaBD_Firebird()
    : DB(std::make_unique<firebird::Database>()),
      IBTransaction2(std::make_unique<firebird::Transaction>(*DB)),
      ibDataSetAux(std::make_unique<firebird::Statement>(*DB, *IBTransaction2)),
      IBScript1(std::make_unique<TScriptRunner>(*DB, *IBTransaction2)),
      sqlAtuScript(std::make_unique<firebird::Statement>(*DB, *IBTransaction2)),
      FMantemAberto(std::make_unique<firebird::Database>()) {
  IBScript1->setTerminator(";");
  IBScript1->setOnParseError([this](TScriptRunner& sender, const std::string& error, const std::string& statement,
                                    int lineIndex) { IBScript1ParseError(sender, error, statement, lineIndex); });
}

TNUVAtualizaBD_Firebird::~TNUVAtualizaBD_Firebird() {
  CloseConnection();
  FMantemAberto->forceClose();
  sqlAtuScript.reset();
  IBScript1.reset();
  ibDataSetAux.reset();
  IBTransaction2.reset();
  DB.reset();
}

void TNUVAtualizaBD_Firebird::CloseConnection() noexcept {
  ibDataSetAux->close();
  sqlAtuScript->close();
  try {
    if (IBTransaction2->active()) IBTransaction2->rollback();
  } catch (...) {
    // the attachment is dropped below whatever state the transaction is in
  }
  DB->forceClose();
}

std::string TNUVAtualizaBD_Firebird::ScriptErrorPrefix() const {
  return "Erro na Atualização da Base de Dados. Script nº " + Unsigned(GetActiveScriptNumber()) + " ";
}

void TNUVAtualizaBD_Firebird::SetLockTimeout(int seconds) {
  IBTransaction2->setLockTimeout(seconds);
  IBScript1->setLockTimeout(seconds);
}

void TNUVAtualizaBD_Firebird::TryConnectDatabase() {
  CloseConnection();
  DB->setDatabaseName(ServidorComPorta() + ":" + CaminhoBD());
  DB->setParams({"user_name=MXIRMZ", "password=wzx", "lc_ctype=Win1252"});
  DB->connect();
}

int32_t TNUVAtualizaBD_Firebird::GetConnectedUsersCount() {
  int64_t n;
  try {
    ibDataSetAux->close();
    ibDataSetAux->prepare(FSqlUsuarios);
    n = static_cast<int64_t>(ibDataSetAux->firstInt()) - 2;
  } catch (const std::exception&) {
    ibDataSetAux->close();
    n = static_cast<int64_t>(DB->userNames().size()) - 2;
  }
  if (n < 0) return 0;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

int32_t TNUVAtualizaBD_Firebird::GetLastScriptNumber() {
  ibDataSetAux->close();
  ibDataSetAux->prepare("SELECT ULTIMO FROM NUVDEF");
  int32_t v = ibDataSetAux->firstInt();
  if (v > 4434) {
    ibDataSetAux->close();
    ibDataSetAux->prepare("SELECT ULTIMO, DTULTIMO, HRULTIMO FROM NUVDEF");
    v = ibDataSetAux->firstInt();
  }
  return v;
}

void TNUVAtualizaBD_Firebird::GetUserScripts() {
  ibDataSetAux->close();
  ibDataSetAux->prepare("SELECT * FROM NUVCAMPOSUSUARIOSCRIPTS");
  ibDataSetAux->open();
  while (!ibDataSetAux->eof()) {
    AddUserScript(ibDataSetAux->asText("SCRIPT"), ibDataSetAux->asInt("CODIGO"));
    ibDataSetAux->next();
  }
  ibDataSetAux->close();
}

void TNUVAtualizaBD_Firebird::SetNuvdefUniqueRecord() {
  sqlAtuScript->prepare("INSERT INTO NUVDEF (ID,ULTIMO) VALUES (1,0)");
  if (!IBTransaction2->active()) IBTransaction2->start();
  sqlAtuScript->execute();
  if (IBTransaction2->active()) IBTransaction2->commit();
}

void TNUVAtualizaBD_Firebird::UpdateLastScriptNumber(int32_t /*number*/) {
  std::string sql = "UPDATE NUVDEF SET ULTIMO = " + Unsigned(GetActiveScriptNumber());
  if (GetActiveScriptNumber() >= 4434) sql += "\n, DTULTIMO = CURRENT_DATE, HRULTIMO = CURRENT_TIME";
  if (!DB->connected()) DB->connect();
  sqlAtuScript->prepare(sql);
  if (!IBTransaction2->active()) IBTransaction2->start();
  sqlAtuScript->execute();
  if (IBTransaction2->active()) IBTransaction2->commit();
  CloseConnection();
}

void TNUVAtualizaBD_Firebird::KeepDatabaseOpen() noexcept {
  // Tried once per run: a server that is slow to answer is not waited for twice per script.
  if (FMantemAbertoTentado) return;
  FMantemAbertoTentado = true;
  try {
    FMantemAberto->setDatabaseName(DB->databaseName());
    FMantemAberto->setParams(DB->params());
    FMantemAberto->connect();
  } catch (...) {
    // Only a matter of speed: each script then opens the database anew.
  }
}

bool TNUVAtualizaBD_Firebird::ExecuteScript(const std::string& script) {
  // The server closes a database when its last attachment goes and opens it again for the
  // next one, which costs more than the attachment itself; an idle attachment of its own,
  // held from the first script to the end of the run, spares every script that.
  KeepDatabaseOpen();
  // Each script opens its own attachment; one that cannot be made names the script it stops.
  try {
    if (!DB->connected()) DB->connect();
  } catch (const std::exception& e) {
    throw TNUVException(ScriptErrorPrefix() + kCR + e.what());
  }
  // A script that cannot be split is refused before any of it runs: running its first part
  // and recording it would leave the rest never applied.
  try {
    TScriptParser check(script, IBScript1->terminator());
    TScriptStatement st;
    while (check.Next(st)) {
    }
  } catch (const EScriptParseError& e) {
    IBScript1->setScript(script);
    IBScript1ParseError(*IBScript1, e.what(), e.statement(), e.line() - 1);
    throw TNUVException(ScriptErrorPrefix() + kCR + e.what());
  }
  IBScript1->setScript(script);
  // Every statement of the script runs. A failing one leaves nothing of itself behind; when
  // its error only means that what it creates is already there, the script goes on with its
  // next statement, so a script that stopped halfway before (its data definitions committed,
  // its data rolled back) is completed when it runs again. Any other error stops the update
  // and the script is not recorded.
  IBScript1->setOnStatementError(
      [this](TScriptRunner&, const TScriptStatement& statement, const std::exception& error) {
        const std::string message = error.what();
        FComandoComErro = statement.text;
        const bool stop = BreakOnError(message);
        FComandoComErro.clear();
        if (stop) throw TNUVException(ScriptErrorPrefix() + kCR + message);
        return true;
      });
  if (!IBTransaction2->active()) IBTransaction2->start();
  IBScript1->execute();
  if (IBTransaction2->active()) IBTransaction2->commit();
  return true;
}

bool TNUVAtualizaBD_Firebird::BreakOnError(const std::string& message) {
  static const char* const kPassedOver[] = {
      "duplicate",         "pk_forms",         "already exists",       "does not exist",
      "attempt to execute", "_tipodocumento_ms", "violation of primary", "column not found for table",
  };
  const std::string l = platform::LowerAscii(message);
  // A row whose parent is missing is lost data, whatever else the text says ("Foreign key
  // reference target does not exist").
  if (l.find("violation of foreign key") != std::string::npos) return true;
  for (const char* text : kPassedOver)
    if (l.find(text) != std::string::npos) return false;
  if (message.find('@') != std::string::npos) return checkBreakOnErrorManual();
  return true;
}

bool TNUVAtualizaBD_Firebird::checkBreakOnErrorManual() {
  // The failing statement decides (the whole script when called outside a run): in a script
  // of several statements the first one says nothing about what a later one creates.
  const std::string& text = FComandoComErro.empty() ? IBScript1->script() : FComandoComErro;
  const std::string t = TNUVFuncoes::RetiraEnter(platform::LowerAscii(text));
  const std::vector<std::string> w = FirstWords(t, kWordsNeeded);
  std::string table;
  std::string condition;
  if (w[0] == "create" && w[1] == "table") {
    table = "RDB$RELATIONS";
    condition = "lower(RDB$RELATION_NAME) = lower(" + Quoted(w[2]) + ")";
  } else if (w[0] == "alter" && w[1] == "table" && w[3] == "add") {
    if (w[4] == "constraint") {
      table = "RDB$RELATION_CONSTRAINTS";
      condition = "lower(RDB$CONSTRAINT_NAME) = lower(" + Quoted(w[5]) + ")";
    } else {
      table = "RDB$RELATION_FIELDS";
      condition = "lower(RDB$FIELD_NAME) = lower(" + Quoted(w[4]) + ")";
    }
  } else {
    return true;
  }
  // Read in the main transaction and leave it as it is: the statements of the script that
  // ran before the failing one keep their changes, since the script goes on. (Names in the
  // catalogue are CHAR columns; "=" compares them without their pad blanks.)
  firebird::Statement q(*DB, *IBTransaction2);
  q.prepare("select count(*) from " + table + "\nwhere " + condition);
  return q.firstInt() == 0;
}

void TNUVAtualizaBD_Firebird::IBScript1ParseError(TScriptRunner& /*sender*/, const std::string& error,
                                                  const std::string& /*statement*/, int /*lineIndex*/) {
  SetDialogMessage(ScriptErrorPrefix() + kCR + kCR + error);
}

void TNUVAtualizaBD_Firebird::ProtectCopyright() {
  TNuvDBCopyrightClose protecao(DB->databaseName());
  protecao.close();
}

}  // namespace nuv
