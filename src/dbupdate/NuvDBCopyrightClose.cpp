/*
 * Connects to a Firebird database and overwrites the stored source text and description of the
 * non-system procedures and triggers with a fixed notice. It does this through a TScriptRunner
 * that shares the object's connection and main transaction. The constructor connects, so close()
 * can be called at once. close() runs the procedure update and commits it with retain, then runs
 * the trigger update on the same transaction and commits fully.
 */
#include "dbupdate/NuvDBCopyrightClose.h"

#include "dbupdate/ScriptRunner.h"
#include "firebird/Database.h"
#include "firebird/Transaction.h"

namespace nuv {

TNuvDBCopyrightClose::TNuvDBCopyrightClose(const std::string& connection)
    : db(std::make_unique<firebird::Database>()),
      tr(std::make_unique<firebird::Transaction>(*db)),
      sc(std::make_unique<TScriptRunner>(*db, *tr)) {
  db->setDatabaseName(connection);
  // The product's databases and texts are Windows-1252 whatever the local code page.
  db->setParams({"user_name=mxirmz", "password=wzx", "lc_ctype=WIN1252"});
  db->setClientLibrary("gds32.dll");
  db->connect();
}

// Dependents are released first: the runner refers to both the transaction and the database, and
// the transaction refers to the database.
TNuvDBCopyrightClose::~TNuvDBCopyrightClose() {
  sc.reset();
  tr.reset();
  db.reset();
}

void TNuvDBCopyrightClose::close() {
  sc->setScript(
      "UPDATE rdb$procedures \n"
      "SET rdb$procedure_source = 'Protegido por lei de copyright', \n"
      "    rdb$description = 'Protegido por lei de copyright' \n"
      "    WHERE ((rdb$system_flag = 0) OR (rdb$system_flag IS NULL));\n");
  tr->start();
  sc->execute();
  tr->commitRetaining();
  sc->clear();
  sc->setScript(
      "UPDATE rdb$triggers a \n"
      "SET rdb$trigger_source = 'Protegido por lei de copyright', \n"
      "    rdb$description = 'Protegido por lei de copyright' \n"
      "WHERE ((rdb$system_flag = 0) OR (rdb$system_flag IS NULL)) \n"
      "      AND NOT EXISTS(SELECT rdb$trigger_name FROM rdb$check_constraints \n"
      "                       WHERE rdb$trigger_name=a.rdb$trigger_name);\n");
  tr->start();
  sc->execute();
  tr->commit();
}

}  // namespace nuv
