#pragma once
#include <memory>
#include <string>

#include "firebird/SqlConnection.h"

namespace nuv {

// Kind of database server.
enum class TNUVBancoDadosEnum { zrvFB = 0, zrvMSSQL = 1, zrvOracle = 2, zrvSybase = 3, zrvSQLite = 4 };

// Fills an unopened SQL connection with everything needed to reach a database of one kind.
class INuvSetupSQLConnection {
 public:
  virtual ~INuvSetupSQLConnection() = default;
  // Servidor: the server text (for Firebird "host/port"); caminho: database path or name.
  // Does not open the connection.
  virtual void SetupConnection(firebird::SqlConnection& cnx, const std::string& Servidor,
                               const std::string& caminho) = 0;
};

// Firebird: clears the parameters, then driver "Firebird", ServerCharset WIN1252, user
// MXIRMZ, dialect 3, no login prompt, database "Servidor:caminho" (or caminho alone when
// Servidor is empty).
class TNuvSetupSQLConnectionFirebird : public INuvSetupSQLConnection {
 public:
  void SetupConnection(firebird::SqlConnection& cnx, const std::string& Servidor,
                       const std::string& caminho) override;
};

// Microsoft SQL Server with operating-system authentication: adds or replaces its four
// parameters, keeps the others and the login-prompt switch.
class TNuvSetupSQLConnectionMSSQL : public INuvSetupSQLConnection {
 public:
  void SetupConnection(firebird::SqlConnection& cnx, const std::string& Servidor,
                       const std::string& caminho) override;
};

class NuvFactorySetupConnection {
 public:
  // A new setup for the kind, or nullptr for a kind without one (Oracle, Sybase, SQLite).
  static std::shared_ptr<INuvSetupSQLConnection> getNewSetupConnection(
      TNUVBancoDadosEnum databaseType);
};

}  // namespace nuv
