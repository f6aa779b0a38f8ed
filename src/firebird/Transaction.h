#pragma once
#include <memory>

namespace nuv::firebird {

class Database;

inline constexpr int kDefaultLockTimeoutSeconds = 60;

// A transaction on a Database: read committed (record versions), read-write, waiting for
// locks at most 60 s (setLockTimeout). Rolled back when destroyed while active. Throws FbError.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Starts the transaction; an active transaction is left as it is. The Database must be
  // connected.
  void start();
  // Commit and rollback close the cursors of the statements that use this transaction and
  // end it. The retaining forms keep the transaction (and cursors) open and usable.
  void commit();
  void commitRetaining();
  void rollback();
  void rollbackRetaining();
  bool active() const;
  // How long a statement waits for a lock another transaction holds (at least 1 s); takes
  // effect when the transaction next starts.
  void setLockTimeout(int seconds);

  Database* database() const;

  // Internal to the access layer.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuv::firebird
