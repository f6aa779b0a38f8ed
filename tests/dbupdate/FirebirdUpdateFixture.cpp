/*
 * Implements the Firebird update fixture. SetUp creates the customer database with its NUVDEF and
 * user-scripts tables and the scripts database, resets application termination and collects dialog
 * texts into dialogs_, and TearDown removes the handler and resets termination again. Value and
 * AddScript each open their own connection and close it on return. Update hands the executor a
 * scripts source starting after the number stored in NUVDEF, along with the sink, the database
 * path and the server, and runs it.
 */
#include "FirebirdUpdateFixture.h"

#include "dbupdate/NuvDefScripts.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Application.h"

namespace nuv::test {

void FirebirdUpdateTest::SetUp() {
  // Skips before any database is created when no Firebird test server is available.
  NUV_REQUIRE_FIREBIRD();
  customer_ = dir_.file("cliente.fdb");
  scripts_ = dir_.file("NUVDEF.FDB");
  CreateCustomerDatabase(customer_);
  Sql("create table NUVDEF (ID integer not null primary key, ULTIMO integer, DTULTIMO date, HRULTIMO time);"
      "create table NUVCAMPOSUSUARIOSCRIPTS (CODIGO integer not null, SCRIPT blob sub_type text)");
  CreateScriptsDatabase(scripts_);
  platform::ResetApplicationTerminateForTests();
  // Only the dialog text is kept; the title is ignored.
  platform::SetDialogHandler([this](const std::string&, const std::string& text) { dialogs_.push_back(text); });
}

void FirebirdUpdateTest::TearDown() {
  platform::SetDialogHandler(nullptr);
  platform::ResetApplicationTerminateForTests();
}

int64_t FirebirdUpdateTest::Value(const std::string& sql) {
  // The customer database is reached through the server, while AddScript opens the scripts
  // database by file with the embedded library.
  firebird::Database db(FbServerPath(customer_), {"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"});
  db.connect();
  firebird::Transaction tr(db);
  firebird::Statement q(db, tr);
  q.prepare(sql);
  q.open();
  // No row gives -1, the same as a NULL value.
  if (q.eof()) return -1;
  const std::string col = q.columnName(0);
  return q.isNull(col) ? -1 : q.asInt64(col);
}

void FirebirdUpdateTest::AddScript(int codigo, const std::string& script, bool demorado) {
  firebird::Database db(scripts_, {"user_name=MXIRMZ", "password=wzx", "lc_ctype=NONE"}, "fbembed.dll");
  db.connect();
  firebird::Transaction tr(db);
  firebird::Statement q(db, tr);
  // A string literal holds at most 64 KB: longer scripts are appended piece by piece.
  constexpr size_t kPiece = 30000;
  q.execute("insert into SCRIPTS (CODIGO, SCRIPT, DEMORADO) values (" + std::to_string(codigo) + ", " +
            SqlQuote(script.substr(0, kPiece)) + ", " + (demorado ? "'S'" : "NULL") + ")");
  // Each remaining piece is appended with || in its own update: a 65000-character script is
  // inserted as 0 to 29999, then extended at 30000 and 60000.
  for (size_t at = kPiece; at < script.size(); at += kPiece)
    q.execute("update SCRIPTS set SCRIPT = SCRIPT || " + SqlQuote(script.substr(at, kPiece)) +
              " where CODIGO = " + std::to_string(codigo));
  // The insert and all the appends are committed together.
  tr.commit();
}

void FirebirdUpdateTest::Update(TNUVAtualizaBD_Firebird& exec) {
  auto source = std::make_shared<TNuvDefScripts_FirebirdEmbed>(scripts_);
  int64_t last = Value("select ultimo from nuvdef where id = 1");
  // A missing row or NULL gives -1, which is passed as 0 so that every script counts as new.
  source->TemAtualizacao(last < 0 ? 0 : static_cast<int32_t>(last));
  exec.SetNUVAguarde(sink_);
  exec.SetScripts(source);
  exec.SetCaminhoBD(customer_);
  exec.SetServidorComPorta(FbServer());
  exec.ExecutarAtualizacao();
}

}  // namespace nuv::test
