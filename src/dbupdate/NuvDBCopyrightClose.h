#pragma once
#include <memory>
#include <string>

namespace nuv {
namespace firebird {
class Database;
class Transaction;
}  // namespace firebird
class TScriptRunner;

// Replaces the stored source text and description of the database's own stored procedures
// and triggers (not those of check constraints) with the copyright notice. Connects on
// construction, on a connection of its own.
class TNuvDBCopyrightClose {
 public:
  explicit TNuvDBCopyrightClose(const std::string& connection);
  ~TNuvDBCopyrightClose();
  TNuvDBCopyrightClose(const TNuvDBCopyrightClose&) = delete;
  TNuvDBCopyrightClose& operator=(const TNuvDBCopyrightClose&) = delete;

  void close();

 private:
  std::unique_ptr<firebird::Database> db;
  std::unique_ptr<firebird::Transaction> tr;
  std::unique_ptr<TScriptRunner> sc;
};

}  // namespace nuv
