#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "firebird/Database.h"

namespace nuv::firebird {

// A driver-neutral SQL connection description, filled before it is opened: driver name,
// driver library, vendor (client) library, an ordered list of name=value parameters (names
// compare without regard to case) and a login-prompt switch (kept for completeness: this
// system never prompts).
//
// open() supports the driver "Firebird" (also "Interbase"): the parameters "database",
// "User_Name", "Password", "ServerCharset" (-> lc_ctype) and "SQLDialect" are mapped onto a
// Database, the vendor library chooses the client (see IsEmbeddedClientLibrary); other
// parameters ("UseUnicode", "CommitRetain", ...) have no effect here. Any other driver
// raises nuv::TNUVException at open(). Database errors raise FbError.
class SqlConnection {
 public:
  SqlConnection() = default;
  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  const std::string& driverName() const { return driverName_; }
  void setDriverName(std::string v) { driverName_ = std::move(v); }
  const std::string& libraryName() const { return libraryName_; }
  void setLibraryName(std::string v) { libraryName_ = std::move(v); }
  const std::string& vendorLib() const { return vendorLib_; }
  void setVendorLib(std::string v) { vendorLib_ = std::move(v); }
  bool loginPrompt() const { return loginPrompt_; }
  void setLoginPrompt(bool v) { loginPrompt_ = v; }

  // Parameters in insertion order.
  const std::vector<std::pair<std::string, std::string>>& params() const { return params_; }
  // Sets a parameter: replaces the value of an existing name (keeping its place and
  // spelling), otherwise appends.
  void setParam(std::string_view name, std::string value);
  // The value of a parameter, empty when absent.
  std::string param(std::string_view name) const;
  bool hasParam(std::string_view name) const;
  void removeParam(std::string_view name);
  void clearParams() { params_.clear(); }

  // Opens the connection (no-op when open). Throws as described above.
  void open();
  void close();
  bool connected() const { return db_.connected(); }
  // The underlying Firebird connection, for transactions and statements; open() first.
  Database& database() { return db_; }

 private:
  std::string driverName_;
  std::string libraryName_;
  std::string vendorLib_;
  bool loginPrompt_ = true;
  std::vector<std::pair<std::string, std::string>> params_;
  Database db_;
};

}  // namespace nuv::firebird
