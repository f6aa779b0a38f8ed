/*
 * Helpers for tests against a Firebird server on the local port 3055 and against embedded
 * databases. Test databases live in unique folders under NUV_FB_DIR, or /tmp/nuv-fbtest, and are
 * reached through "localhost/3055:" paths. RunSql splits a script into statements and
 * RunStatements runs each in its own committed transaction. A LeakSanitizer hook leaves ICU's
 * process-long caches out of leak reports.
 */
#include "support/FirebirdTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <vector>

#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

namespace nuv::test {

namespace {

constexpr int kPort = 3055;

// The client library converts file names through the character type. The service sets a
// UTF-8 one first thing in main(); programs that use these helpers get it here, before main()
// and before any thread.
[[maybe_unused]] const bool kUtf8CharacterType = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;

std::string FbDir() {
  const char* d = std::getenv("NUV_FB_DIR");
  // An unset or empty NUV_FB_DIR falls back to the default folder.
  return (d && *d) ? d : "/tmp/nuv-fbtest";
}

std::vector<std::string> Params(const std::string& charset) {
  return {"user_name=MXIRMZ", "password=wzx", "lc_ctype=" + charset};
}

}  // namespace

// Doubles each single quote and wraps the text in quotes, e.g. O'Neil becomes 'O''Neil'.
std::string SqlQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string FbServer() { return "localhost/" + std::to_string(kPort); }
// For /tmp/a.fdb this gives localhost/3055:/tmp/a.fdb.
std::string FbServerPath(const std::string& path) { return FbServer() + ":" + path; }

bool FirebirdServerRunning() {
  // Probed once per process by a TCP connect to loopback; later calls return the cached answer
  // even if the server starts or stops.
  static const bool running = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }();
  return running;
}

// The last argument 0 keeps a FIREBIRD value already set.
void UseTestServerClientConfig() { ::setenv("FIREBIRD", FbDir().c_str(), 0); }

FbTestDir::FbTestDir() {
  namespace fs = std::filesystem;
  fs::path base = fs::path(FbDir()) / "db";
  fs::create_directories(base);
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  // The name combines the process id, a counter shared by all instances and a random number, so
  // parallel tests and processes do not clash; create_directory fails on an existing name, and 100
  // failed attempts throw.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = base / ("t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                         std::to_string(rd() % 100000));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      // Opens the folder to every user for reading, writing and search; a failure here is ignored.
      fs::permissions(p, fs::perms::all, ec);
      // The trailing '/' lets callers append a file name directly.
      path_ = p.string() + "/";
      return;
    }
  }
  throw std::runtime_error("cannot create a folder under " + base.string());
}

FbTestDir::~FbTestDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void CreateCustomerDatabase(const std::string& path) {
  // Created through the server with the WIN1252 character set and 8192-byte pages.
  firebird::Database db(FbServerPath(path), Params("WIN1252"));
  db.create(8192, "WIN1252");
  db.disconnect();
}

void CreateScriptsDatabase(const std::string& path) {
  {
    firebird::Database db(path, Params("NONE"), "fbembed.dll");
    db.create(8192);
    db.disconnect();
  }
  // The table is created in a second connection, after the database file exists.
  RunSql(path,
         "create table SCRIPTS (CODIGO integer not null primary key, "
         "SCRIPT blob sub_type text, DEMORADO varchar(1))",
         "NONE");
}

namespace {
// Runs each statement of the list, committing after each.
void RunStatements(const std::string& database, const std::vector<std::string>& statements,
                   const std::string& charset) {
  // A ':' not preceded by a leading '/' marks a server path: localhost/3055:/x.fdb is remote,
  // /tmp/a:b.fdb is local and uses the embedded library.
  bool remote = database.find(':') != std::string::npos && database.front() != '/';
  firebird::Database db(database, Params(charset), remote ? "" : "fbembed.dll");
  db.connect();
  firebird::Transaction tr(db);
  firebird::Statement st(db, tr);
  for (const std::string& one : statements) {
    // One transaction per statement, so each earlier statement stays committed when a later one
    // fails.
    tr.start();
    st.execute(one);
    st.close();
    tr.commit();
  }
  db.disconnect();
}
}  // namespace

void RunSql(const std::string& database, const std::string& sql, const std::string& charset) {
  std::vector<std::string> statements;
  std::size_t start = 0;
  while (start < sql.size()) {
    // Each ';' ends a statement; the text after the last one is a statement too.
    std::size_t end = sql.find(';', start);
    if (end == std::string::npos) end = sql.size();
    std::string one = sql.substr(start, end - start);
    start = end + 1;
    // Pieces that are only blanks, such as the one after a final ';', are skipped.
    if (one.find_first_not_of(" \t\r\n") != std::string::npos) statements.push_back(one);
  }
  RunStatements(database, statements, charset);
}

void InsertScript(const std::string& path, int codigo, const std::string& script,
                  const char* demorado) {
  // A null demorado stores SQL NULL; any other value is quoted as text.
  RunStatements(path,
                {"insert into SCRIPTS (CODIGO, SCRIPT, DEMORADO) values (" +
                 std::to_string(codigo) + ", " + SqlQuote(script) + ", " +
                 (demorado ? SqlQuote(demorado) : std::string("NULL")) + ")"},
                "NONE");
}

}  // namespace nuv::test

// The embedded engine loads ICU, whose caches live until the process ends; they are not
// leaks of this code. Applies to every test binary that uses these helpers.
extern "C" const char* __lsan_default_suppressions() {
  // One suppression per ICU library, separated by newlines.
  return "leak:libicuuc.so\nleak:libicui18n.so\nleak:libicudata.so\n";
}
