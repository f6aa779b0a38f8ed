#pragma once
#include <string>

// Helpers for tests against the loopback Firebird server that
// scripts/firebird-test-server.sh runs (localhost/3055, users SYSDBA and MXIRMZ/wzx), and
// against the embedded engine.
//
//   NUV_REQUIRE_FIREBIRD();                      // in a test body: skip when no server
//   nuv::test::FbTestDir dir;                    // a folder the server can write
//   std::string db = dir.path() + "cliente.fdb";
//   nuv::test::CreateCustomerDatabase(db);        // WIN1252, page size 8192, owner MXIRMZ
//   nuv::test::RunSql(nuv::test::FbServerPath(db), "create table t (a integer);");

namespace nuv::test {

// s as an SQL string literal: in single quotes, inner quotes doubled.
std::string SqlQuote(const std::string& s);

// "localhost/3055".
std::string FbServer();
// "localhost/3055:" + path: the connection string of a database on the test server.
std::string FbServerPath(const std::string& path);
// True when the test server accepts connections (checked once per process).
bool FirebirdServerRunning();
// Makes the client library of this process read the test server's firebird.conf (so that a
// bare database path that the server holds open is reached through it on port 3055). Call it
// before the first use of the client library, e.g. from a static initialiser.
void UseTestServerClientConfig();

// A fresh folder under $NUV_FB_DIR/db (default /tmp/nuv-fbtest/db) that the server can
// write; removed with its files at destruction.
class FbTestDir {
 public:
  FbTestDir();
  ~FbTestDir();
  FbTestDir(const FbTestDir&) = delete;
  FbTestDir& operator=(const FbTestDir&) = delete;
  // The folder, with a trailing '/'.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Creates a database at the absolute path through the test server, as MXIRMZ (the owner),
// default character set WIN1252, page size 8192. Throws on failure.
void CreateCustomerDatabase(const std::string& path);

// Creates a scripts database at path through the embedded engine (character set NONE) with
// table SCRIPTS (CODIGO integer, SCRIPT blob sub_type text, DEMORADO varchar(1)). Throws.
void CreateScriptsDatabase(const std::string& path);

// Runs SQL statements separated by ';' (no SET TERM; no ';' inside the statements) on
// the database, each committed; user MXIRMZ, the given character set. database is a
// connection string ("localhost/3055:/path") or a bare path (embedded). Throws on the
// first failure.
void RunSql(const std::string& database, const std::string& sql,
            const std::string& charset = "WIN1252");

// Inserts one row into SCRIPTS of a scripts database (embedded); demorado nullptr -> NULL.
// The script goes in as a string literal: keep it under 32 KB.
void InsertScript(const std::string& path, int codigo, const std::string& script,
                  const char* demorado);

}  // namespace nuv::test

// Skips the current test with a message when the test server is not running.
#define NUV_REQUIRE_FIREBIRD()                                                          \
  do {                                                                                  \
    if (!::nuv::test::FirebirdServerRunning())                                          \
      GTEST_SKIP() << "Firebird test server not running on localhost/3055 (start it with " \
                      "scripts/firebird-test-server.sh start)";                          \
  } while (0)
