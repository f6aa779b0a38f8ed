#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nuv::firebird {

class Transaction;

// The client library that a connection goes through. "fbembed.dll" selects the embedded
// engine (the database file is opened in this process, no server); "fbclient.dll",
// "gds32.dll", an empty name or any other name select the client library with its default
// providers (remote first, then embedded). Names compare without regard to case.
bool IsEmbeddedClientLibrary(std::string_view libraryName);

// A connection to one Firebird database (an attachment when connected).
//
// Database name: "host/port:/path/file.fdb" over TCP, or a bare path for a local file.
// Parameters: lines "name=value", names without regard to case, optionally prefixed
// "isc_dpb_": user_name, password, lc_ctype (connection character set; default NONE),
// sql_dialect (default 3), sql_role_name, connect_timeout (seconds, 1..3600: how long the
// attachment waits for the server to accept and answer; default 30, or the environment
// variable NUV_FB_CONNECT_TIMEOUT). Any other name makes connect() fail.
//
// The client library converts UTF-8 file names through the process's character type: the
// program sets a UTF-8 LC_CTYPE once at start, before any thread, or a path with accented
// characters cannot be opened.
//
// Text is UTF-8 in memory: SQL text is sent in the connection character set (WIN1252:
// converted, characters it cannot hold become '?'), text read is converted back (see
// Statement). Transactions and statements made on a connection register with it:
// disconnect() closes their cursors and rolls back their active transactions first, and a
// Database may be destroyed before them (they then report "not connected" errors).
// Not thread-safe: one thread uses a connection and everything made on it.
class Database {
 public:
  Database();
  explicit Database(std::string databaseName, std::vector<std::string> params = {},
                    std::string clientLibrary = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& databaseName() const { return databaseName_; }
  void setDatabaseName(std::string name) { databaseName_ = std::move(name); }
  // The "name=value" lines; read when connect() runs.
  std::vector<std::string>& params() { return params_; }
  const std::vector<std::string>& params() const { return params_; }
  void setParams(std::vector<std::string> lines) { params_ = std::move(lines); }
  const std::string& clientLibrary() const { return clientLibrary_; }
  void setClientLibrary(std::string name) { clientLibrary_ = std::move(name); }

  // Attaches; a connected Database is left as it is. Throws FbError.
  void connect();
  // Creates the database file (owner: the connecting user) with the given page size and
  // default character set (empty: NONE) and leaves it connected. Throws FbError.
  void create(unsigned pageSize = 8192, std::string_view defaultCharset = {});
  // Closes cursors, rolls back active transactions, detaches. Throws FbError when the
  // detach fails (the connection is then still open). No-op when not connected.
  void disconnect();
  // Like disconnect(), but never throws: whatever fails, every handle is released and the
  // Database is not connected afterwards.
  void forceClose() noexcept;
  bool connected() const;

  // Connection character set in upper case as given by lc_ctype ("NONE" when absent), and
  // the SQL dialect used for statements; both valid once connected.
  const std::string& charset() const { return charset_; }
  unsigned dialect() const { return dialect_; }

  // Names of the users attached to the database, one per attachment, as the server reports
  // them (the owner and SYSDBA see all attachments, other users only their own).
  std::vector<std::string> userNames();

  // Internal to the access layer.
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  void attach(bool create, unsigned pageSize, std::string_view defaultCharset);

  std::string databaseName_;
  std::vector<std::string> params_;
  std::string clientLibrary_;
  std::string charset_ = "NONE";
  unsigned dialect_ = 3;
  std::unique_ptr<Impl> impl_;
};

// Parses an isc_info_user_names reply: items of tag isc_info_user_names (1 byte), a 2-byte
// little-endian item length, then a 1-byte name length and the name; stops at isc_info_end
// or at the end of the buffer. Malformed items throw FbError (never read out of bounds).
std::vector<std::string> ParseUserNamesInfo(std::string_view reply);

}  // namespace nuv::firebird
