#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nuv::firebird {

class Database;
class Transaction;

// What a prepared statement does, as the server classifies it.
enum class StatementType {
  Select,
  SelectForUpdate,
  Insert,
  Update,
  Delete,
  Ddl,             // data definition (CREATE, ALTER, DROP, ...)
  ExecProcedure,
  StartTransaction,
  Commit,
  Rollback,
  Savepoint,       // SAVEPOINT, RELEASE SAVEPOINT, ROLLBACK TO SAVEPOINT
  SetGenerator,
  Other,
};

// Largest text blob read into memory; a bigger one raises FbError.
inline constexpr std::size_t kMaxBlobBytes = 256u * 1024u * 1024u;

// A statement prepared on a Database and run in a Transaction (SQL dialect of the
// connection, 3 by default). The transaction is started on demand when it is not active.
//
// Rows: open() positions on the first row (eof() when there is none); next() moves on.
// Columns are found by name (alias or field name, without regard to case). Text values
// are UTF-8: WIN1252 data is converted; NONE/OCTETS data is taken as UTF-8 when it is valid
// UTF-8, otherwise as Windows-1252. Text blobs are read whole (at most kMaxBlobBytes).
// Numeric columns read as text in decimal; dates, times and other types as the server
// renders them. Reading a NULL gives 0 or empty text.
class Statement {
 public:
  Statement(Database& db, Transaction& tr);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares sql (closing and freeing what was prepared before). Throws FbError.
  void prepare(std::string_view sql);
  bool prepared() const;
  StatementType type() const;  // of the prepared statement
  const std::string& sql() const;

  // Runs the prepared statement; a statement with result rows is opened as by open().
  void execute();
  // prepare(sql) then execute().
  void execute(std::string_view sql);
  // Opens the cursor of a prepared statement with result rows and fetches the first row.
  void open();
  // Fetches the next row; at the end, eof() becomes true.
  void next();
  bool eof() const;
  bool isOpen() const;
  void close() noexcept;
  // Opens the prepared statement and returns the first column of the first row as a 32-bit
  // integer (no row or NULL: 0); closes the cursor again.
  int32_t firstInt();

  // Columns of the current row (FbError when there is none or the name is unknown).
  std::size_t columnCount() const;
  std::string columnName(std::size_t index) const;
  bool hasColumn(std::string_view name) const;
  bool isNull(std::string_view name) const;
  // Integer columns (scaled numerics are truncated); text columns must hold a decimal
  // integer. Out of range for asInt -> FbError.
  int64_t asInt64(std::string_view name) const;
  int32_t asInt(std::string_view name) const;
  std::string asText(std::string_view name) const;

  // Lowers the blob size limit (tests, tools); never above kMaxBlobBytes.
  void setMaxBlobBytes(std::size_t bytes);

  // Internal to the access layer.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuv::firebird
