/*
 * Sets up an unopened connection's driver, client library and parameters for one kind of database
 * server, and the factory picks the setup class from the kind. Nothing here opens the connection.
 */
#include "config/NuvSetupSQLConnection.h"

namespace nuv {

void TNuvSetupSQLConnectionFirebird::SetupConnection(firebird::SqlConnection& cnx,
                                                     const std::string& Servidor,
                                                     const std::string& caminho) {
  // Only the Firebird setup clears earlier parameters first, so settings left by another kind are
  // dropped; the MSSQL setup keeps them.
  cnx.clearParams();
  cnx.setDriverName("Firebird");
  cnx.setLibraryName("dbxfb.dll");
  cnx.setVendorLib("fbclient.dll");
  cnx.setParam("ServerCharset", "WIN1252");
  cnx.setParam("UseUnicode", "False");
  cnx.setParam("CommitRetain", "False");
  cnx.setParam("User_Name", "MXIRMZ");
  cnx.setParam("Password", "wzx");
  cnx.setParam("SQLDialect", "3");
  cnx.setLoginPrompt(false);
  // An empty server gives the path alone; otherwise server "srv/3050" and path "C:\db\x.fdb" give
  // "srv/3050:C:\db\x.fdb".
  cnx.setParam("database", Servidor.empty() ? caminho : Servidor + ":" + caminho);
}

void TNuvSetupSQLConnectionMSSQL::SetupConnection(firebird::SqlConnection& cnx,
                                                  const std::string& Servidor,
                                                  const std::string& caminho) {
  cnx.setDriverName("MSSQL");
  cnx.setLibraryName("dbxmss.dll");
  cnx.setVendorLib("sqlncli10.dll");
  cnx.setParam("HostName", Servidor);
  cnx.setParam("DataBase", caminho);
  cnx.setParam("OS Authentication", "True");
  cnx.setParam("Prepare SQL", "True");
}

std::shared_ptr<INuvSetupSQLConnection> NuvFactorySetupConnection::getNewSetupConnection(
    TNUVBancoDadosEnum databaseType) {
  switch (databaseType) {
    case TNUVBancoDadosEnum::zrvFB:
      return std::make_shared<TNuvSetupSQLConnectionFirebird>();
    case TNUVBancoDadosEnum::zrvMSSQL:
      return std::make_shared<TNuvSetupSQLConnectionMSSQL>();
    // Oracle, Sybase and SQLite have no setup, so callers must check for nullptr.
    default:
      return nullptr;
  }
}

}  // namespace nuv
