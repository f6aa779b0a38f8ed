#pragma once
// Internal to the access layer: the state behind Database, Transaction and Statement and
// how they notify each other.
#include <cstddef>
#include <string>
#include <vector>

#include "firebird/Database.h"
#include "firebird/FbClient.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

namespace nuv::firebird {

struct Database::Impl {
  Database* owner = nullptr;
  Firebird::IAttachment* att = nullptr;
  int connectionCs = detail::kCsNone;
  std::vector<Transaction::Impl*> transactions;
  std::vector<Statement::Impl*> statements;

  Firebird::IAttachment* attachment();  // throws when not connected
};

struct Transaction::Impl {
  Database* db = nullptr;  // nullptr once the Database is gone
  Firebird::ITransaction* tra = nullptr;
  int lockTimeout = kDefaultLockTimeoutSeconds;

  Firebird::ITransaction* handle();  // starts on demand
  Firebird::ITransaction* active();  // throws when not active
  void closeCursors() noexcept;
  void releaseHandle() noexcept;     // rollback, ignoring errors
};

struct Statement::Impl {
  Database* db = nullptr;               // nullptr once the Database is gone
  Transaction* tr = nullptr;            // nullptr once the Transaction is gone
  std::string sql;
  Firebird::IStatement* stmt = nullptr;
  Firebird::IMessageMetadata* outMeta = nullptr;
  std::vector<unsigned char> row;
  Firebird::IResultSet* rs = nullptr;
  bool haveRow = false;
  unsigned stmtType = 0;
  std::size_t maxBlobBytes = kMaxBlobBytes;

  void closeCursor() noexcept;
  void unprepare() noexcept;
};

void Unregister(std::vector<Transaction::Impl*>& v, Transaction::Impl* p);
void Unregister(std::vector<Statement::Impl*>& v, Statement::Impl* p);

}  // namespace nuv::firebird
