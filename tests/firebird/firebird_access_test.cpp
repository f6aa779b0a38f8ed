/*
 * Tests the Firebird wrapper against a test server and the embedded engine. A Database is built
 * from a path, "name=value" parameter strings and an optional client library name, then connected;
 * Transaction and Statement objects are bound to it and stay usable across commits. The tests
 * cover reading WIN1252 text as UTF-8, retaining commits and rollbacks, multi-megabyte blobs,
 * NULLs, statement kinds and Firebird's error text. They also cover disconnect rolling back and
 * unpreparing, connect failures and time-outs, accented folder names, and parsing the raw reply
 * that lists attached users.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Text.h"
#include "support/FirebirdTestSupport.h"
#include "support/TempDir.h"

namespace fb = nuv::firebird;
using nuv::test::FbServerPath;

namespace {

// The character set defaults to WIN1252, and the first test checks that charset() reports it back.
std::vector<std::string> Mxirmz(const std::string& charset = "WIN1252") {
  return {"user_name=MXIRMZ", "password=wzx", "lc_ctype=" + charset};
}

// A customer-like database on the test server with one table.
class FirebirdAccess : public ::testing::Test {
 protected:
  // Each test gets a new database file in its own folder, with PESSOA created through a separate
  // SQL run before db_ attaches over the server path.
  void SetUp() override {
    NUV_REQUIRE_FIREBIRD();
    path_ = dir_.file("cliente.fdb");
    nuv::test::CreateCustomerDatabase(path_);
    nuv::test::RunSql(FbServerPath(path_),
                      "create table PESSOA (ID integer not null primary key, NOME varchar(60), "
                      "OBS blob sub_type text, VALOR numeric(12,2), QUANDO date)");
    db_ = std::make_unique<fb::Database>(FbServerPath(path_), Mxirmz());
    db_->connect();
  }

  // Counts through a second connection and transaction, so only rows that db_ has committed are
  // seen. The where text is appended as it is and needs its own leading space.
  int Count(const std::string& where = "") {
    fb::Database other(FbServerPath(path_), Mxirmz());
    other.connect();
    fb::Transaction tr(other);
    fb::Statement q(other, tr);
    q.prepare("select count(*) from PESSOA" + where);
    return q.firstInt();
  }

  // Members are destroyed in reverse order, so db_ goes first and the folder holding the file goes
  // last.
  nuv::test::FbTestDir dir_;
  std::string path_;
  std::unique_ptr<fb::Database> db_;
};

TEST_F(FirebirdAccess, WritesAndReadsWin1252TextAsUtf8) {
  ASSERT_TRUE(db_->connected());
  EXPECT_EQ(db_->charset(), "WIN1252");
  fb::Transaction tr(*db_);
  fb::Statement st(*db_, tr);
  // 'Ação Força' is 10 characters but 13 bytes in UTF-8, because ç, ã and ç take two bytes each.
  st.execute("insert into PESSOA (ID, NOME, VALOR, QUANDO) values (1, 'Ação Força', 12.5, '2024-03-01')");
  tr.commit();

  st.prepare("select ID, NOME, octet_length(NOME) as BYTES, VALOR, QUANDO from PESSOA");
  EXPECT_EQ(st.type(), fb::StatementType::Select);
  st.open();
  ASSERT_FALSE(st.eof());
  // Column lookup ignores case: "id" finds ID.
  EXPECT_EQ(st.asInt("id"), 1);
  EXPECT_EQ(st.asText("NOME"), "Ação Força");
  EXPECT_EQ(st.asInt("BYTES"), 10);  // stored as Windows-1252, one byte per letter
  EXPECT_EQ(st.asText("VALOR"), "12.50");
  // 12.5 reads as 12 here, not 13, while asText keeps both decimals of numeric(12,2).
  EXPECT_EQ(st.asInt64("VALOR"), 12);
  EXPECT_EQ(st.asText("QUANDO"), "2024-03-01");
  EXPECT_EQ(st.asText("ID"), "1");
  ASSERT_EQ(st.columnCount(), 5u);
  EXPECT_EQ(st.columnName(2), "BYTES");
  st.next();
  EXPECT_TRUE(st.eof());
}

TEST_F(FirebirdAccess, RetainingFormsKeepTheTransactionUsable) {
  fb::Transaction tr(*db_);
  fb::Statement st(*db_, tr);
  st.execute("insert into PESSOA (ID) values (1)");
  // Row 1 is committed, but tr stays active for the next statement.
  tr.commitRetaining();
  EXPECT_TRUE(tr.active());
  EXPECT_EQ(Count(), 1);  // visible to others: committed

  st.execute("insert into PESSOA (ID) values (2)");
  // Only row 2 is undone. Row 3 is then committed, so the table holds IDs 1 and 3, which makes the
  // count of 2 below.
  tr.rollbackRetaining();
  EXPECT_TRUE(tr.active());
  st.execute("insert into PESSOA (ID) values (3)");
  tr.commit();
  EXPECT_FALSE(tr.active());
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Count(" where ID = 2"), 0);

  // A statement run on a finished transaction starts that transaction again.
  st.execute("insert into PESSOA (ID) values (4)");  // starts the transaction again
  EXPECT_TRUE(tr.active());
  tr.rollback();
  EXPECT_EQ(Count(), 2);
  // After rollback the transaction is inactive, so committing it throws.
  EXPECT_THROW(tr.commit(), fb::FbError);
}

TEST_F(FirebirdAccess, ReadsLargeTextBlobWhole) {
  fb::Transaction tr(*db_);
  fb::Statement st(*db_, tr);
  std::string chunk;
  // The chunk is 1000 letters cycling a to z. With "é" appended, each piece is 1002 bytes in
  // UTF-8.
  for (int i = 0; i < 1000; ++i) chunk += char('a' + i % 26);
  st.execute("insert into PESSOA (ID, OBS) values (1, '" + chunk + "é')");
  // Twelve doublings give 2^12 = 4096 pieces, which is 4096 × 1002 = 4,104,192 bytes when read
  // back as UTF-8.
  for (int i = 0; i < 12; ++i) st.execute("update PESSOA set OBS = OBS || OBS");
  tr.commit();

  std::string piece = chunk + "é";
  std::string expected;
  for (int i = 0; i < 4096; ++i) expected += piece;
  st.prepare("select OBS from PESSOA");
  st.open();
  ASSERT_FALSE(st.eof());
  std::string got = st.asText("OBS");
  EXPECT_EQ(got.size(), expected.size());  // about 4 MB
  EXPECT_TRUE(got == expected);

  // A 4000-byte cap is far below the blob's size, so reading the blob throws rather than returning
  // part of it.
  st.setMaxBlobBytes(4000);
  EXPECT_THROW(st.asText("OBS"), fb::FbError);
}

TEST_F(FirebirdAccess, NullsReadAsZeroAndEmpty) {
  fb::Transaction tr(*db_);
  fb::Statement st(*db_, tr);
  // Only ID is given, so NOME, OBS and VALOR are NULL and must read as "" and 0.
  st.execute("insert into PESSOA (ID) values (7)");
  st.prepare("select ID, NOME, OBS, VALOR from PESSOA");
  st.open();
  ASSERT_FALSE(st.eof());
  EXPECT_FALSE(st.isNull("ID"));
  for (const char* col : {"NOME", "OBS", "VALOR"}) {
    SCOPED_TRACE(col);
    EXPECT_TRUE(st.isNull(col));
    EXPECT_EQ(st.asText(col), "");
    EXPECT_EQ(st.asInt(col), 0);
  }
  // An unknown column makes the readers throw, while hasColumn only answers false.
  EXPECT_THROW(st.asText("NAO_EXISTE"), fb::FbError);
  EXPECT_FALSE(st.hasColumn("NAO_EXISTE"));
}

TEST_F(FirebirdAccess, FirstIntOfFirstRow) {
  fb::Transaction tr(*db_);
  fb::Statement st(*db_, tr);
  st.prepare("select ID from PESSOA");
  // With no row, firstInt gives 0 instead of throwing.
  EXPECT_EQ(st.firstInt(), 0);  // no row
  st.execute("insert into PESSOA (ID, NOME) values (5, '42')");
  st.execute("insert into PESSOA (ID, NOME) values (6, 'x')");
  st.prepare("select ID from PESSOA order by ID");
  EXPECT_EQ(st.firstInt(), 5);
  // firstInt leaves the cursor closed after reading its one value.
  EXPECT_FALSE(st.isOpen());
  st.prepare("select VALOR from PESSOA");
  EXPECT_EQ(st.firstInt(), 0);  // NULL
  st.prepare("select NOME from PESSOA order by ID");
  // A text column is parsed as decimal. Ordered descending, 'x' comes first and cannot be parsed,
  // so firstInt throws.
  EXPECT_EQ(st.firstInt(), 42);  // decimal text
  st.prepare("select NOME from PESSOA order by ID desc");
  EXPECT_THROW(st.firstInt(), fb::FbError);
}

TEST_F(FirebirdAccess, WalksRowsAndClassifiesStatements) {
  fb::Transaction tr(*db_);
  fb::Statement st(*db_, tr);
  struct Case {
    const char* sql;
    fb::StatementType type;
  };
  // Each statement is only prepared, and type() reports its kind from that alone. None of these
  // rows is inserted, which is why the walk below sees exactly 11, 12 and 13.
  for (const Case& c : std::vector<Case>{
           {"insert into PESSOA (ID) values (10)", fb::StatementType::Insert},
           {"update PESSOA set NOME = 'a'", fb::StatementType::Update},
           {"delete from PESSOA where ID = 0", fb::StatementType::Delete},
           {"create table X (A integer)", fb::StatementType::Ddl},
           {"savepoint s1", fb::StatementType::Savepoint},
           {"select * from PESSOA", fb::StatementType::Select},
       }) {
    SCOPED_TRACE(c.sql);
    st.prepare(c.sql);
    EXPECT_EQ(st.type(), c.type);
  }
  for (int i = 11; i <= 13; ++i) st.execute("insert into PESSOA (ID) values (" + std::to_string(i) + ")");
  st.prepare("select ID from PESSOA order by ID");
  std::vector<int> ids;
  // open positions on the first row, so eof is tested before each read.
  for (st.open(); !st.eof(); st.next()) ids.push_back(st.asInt("ID"));
  EXPECT_EQ(ids, (std::vector<int>{11, 12, 13}));

  // Commit closes the cursor; the statement runs again afterwards.
  st.open();
  tr.commit();
  EXPECT_FALSE(st.isOpen());
  EXPECT_TRUE(st.eof());
  // Opening again restarts the committed transaction, and the committed rows 11 to 13 are still
  // there, first 11.
  st.open();
  EXPECT_EQ(st.asInt("ID"), 11);
}

TEST_F(FirebirdAccess, ErrorsCarryFirebirdText) {
  fb::Transaction tr(*db_);
  fb::Statement st(*db_, tr);
  try {
    st.execute("select * from NAO_EXISTE");
    FAIL() << "no error";
  } catch (const fb::FbError& e) {
    // Messages are compared in lower case. Firebird's detail lines start with "-", which is why
    // the search strings include it.
    std::string text = nuv::platform::LowerAscii(e.what());
    EXPECT_NE(text.find("dynamic sql error"), std::string::npos) << text;
    EXPECT_NE(text.find("-table unknown"), std::string::npos) << text;
    EXPECT_NE(text.find("-nao_existe"), std::string::npos) << text;
    // Besides the text, the error also carries the SQL code and a nonzero GDS code as separate
    // values.
    EXPECT_EQ(e.sqlCode(), -204);
    EXPECT_NE(e.gdsCode(), 0);
  }
  st.execute("insert into PESSOA (ID) values (1)");
  try {
    st.execute("insert into PESSOA (ID) values (1)");
    FAIL() << "no error";
  } catch (const fb::FbError& e) {
    EXPECT_NE(nuv::platform::LowerAscii(e.what()).find("violation of primary"), std::string::npos);
  }
  try {
    st.execute("create table PESSOA (A integer)");
    FAIL() << "no error";
  } catch (const fb::FbError& e) {
    EXPECT_NE(nuv::platform::LowerAscii(e.what()).find("already exists"), std::string::npos);
  }
}

// The second attachment uses the same user, so the list should name that user at least once per
// attachment, giving two or more.
TEST_F(FirebirdAccess, UserNamesListsAttachedUsers) {
  fb::Database second(FbServerPath(path_), Mxirmz());
  second.connect();
  std::vector<std::string> names = db_->userNames();
  int mxirmz = 0;
  for (const std::string& n : names) mxirmz += nuv::platform::LowerAscii(n) == "mxirmz";
  EXPECT_GE(mxirmz, 2) << names.size();
  second.disconnect();
  EXPECT_FALSE(second.connected());
  // With no attachment there is nothing to query, so userNames throws.
  EXPECT_THROW(second.userNames(), fb::FbError);
}

TEST_F(FirebirdAccess, DisconnectEndsTransactionsAndStatements) {
  auto tr = std::make_unique<fb::Transaction>(*db_);
  auto st = std::make_unique<fb::Statement>(*db_, *tr);
  st->execute("insert into PESSOA (ID) values (1)");
  st->prepare("select ID from PESSOA");
  st->open();
  // Disconnecting rolls back the open transaction, shown by the count of 0, and unprepares the
  // statement.
  db_->disconnect();
  EXPECT_FALSE(tr->active());
  EXPECT_FALSE(st->prepared());
  EXPECT_EQ(Count(), 0);  // rolled back
  EXPECT_THROW(st->open(), fb::FbError);

  // Reconnected, the statement prepares its text again.
  db_->connect();
  // Running a statement on the rolled-back transaction starts it again on the new attachment.
  st->execute("insert into PESSOA (ID) values (2)");
  tr->commit();
  EXPECT_EQ(Count(), 1);

  // Objects may outlive their connection.
  st->prepare("select ID from PESSOA");
  st->open();
  // The Database is destroyed while tr and st still exist. They must then throw on use, and be
  // destroyed after it.
  db_.reset();
  EXPECT_THROW(st->open(), fb::FbError);
  EXPECT_FALSE(tr->active());
  st.reset();
  tr.reset();
}

// A loopback port whose connections the kernel completes but nobody ever answers.
class SilentServer {
 public:
  // The zero-filled address asks for port 0, so the kernel picks a free port, which getsockname
  // reads back. The socket never calls accept: the kernel queues up to the backlog of connections,
  // and none is ever answered.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd_, 8) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("silent server");
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Without a time-out of its own the client waits for the server's answer as long as the
// server's configuration says (180 s). The attachment gives up after its connect time-out.
TEST(FirebirdConnect, ServerThatNeverAnswersFailsAfterTheConnectTimeout) {
  SilentServer server;
  // Connection string in "host/port:path" form, pointing at the silent port.
  const std::string database = "127.0.0.1/" + std::to_string(server.port()) + ":/tmp/nada.fdb";
  {
    SCOPED_TRACE("connect_timeout parameter");
    std::vector<std::string> params = Mxirmz();
    // A one-second time-out makes the attachment fail quickly instead of waiting the server's 180
    // s.
    params.push_back("connect_timeout=1");
    fb::Database db(database, params);
    EXPECT_THROW(db.connect(), fb::FbError);
    EXPECT_FALSE(db.connected());
  }
  {
    SCOPED_TRACE("NUV_FB_CONNECT_TIMEOUT");
    // The same limit given through the environment. It is unset at the end so later tests start
    // without it.
    ASSERT_EQ(setenv("NUV_FB_CONNECT_TIMEOUT", "1", 1), 0);
    fb::Database db(database, Mxirmz());
    try {
      db.connect();
      ADD_FAILURE() << "connected";
    } catch (const fb::FbError& e) {
      EXPECT_NE(std::string(e.what()).find("connection rejected"), std::string::npos) << e.what();
    }
    unsetenv("NUV_FB_CONNECT_TIMEOUT");
  }
}

TEST(FirebirdConnect, RefusedAndBadInputRaiseErrors) {
  NUV_REQUIRE_FIREBIRD();
  nuv::test::FbTestDir dir;
  std::string path = dir.file("c.fdb");
  nuv::test::CreateCustomerDatabase(path);
  nuv::test::TempDir tmp;
  // 100000 bytes of 'x', opened directly with the embedded library, which rejects it as not a
  // valid database.
  nuv::test::WriteFile(tmp.file("lixo.fdb"), std::string(100000, 'x'));

  struct Case {
    const char* what;
    std::string database;
    std::vector<std::string> params;
    std::string library;
    const char* textPart;  // lower case
  };
  // Each case fails at a different point: no listener, bad credentials, missing file, not a
  // database, then three parameter problems. textPart is matched against the lower-cased message.
  std::vector<Case> cases = {
      {"no server on the port", "localhost/3059:" + path, Mxirmz(), "", "unable to complete network request"},
      {"wrong password", FbServerPath(path), {"user_name=MXIRMZ", "password=errada"}, "",
       "your user name and password are not defined"},
      {"missing file", FbServerPath(dir.file("nao.fdb")), Mxirmz(), "", "i/o error"},
      {"not a database", tmp.file("lixo.fdb"), Mxirmz(), "fbembed.dll", "not a valid database"},
      {"unknown parameter", FbServerPath(path), {"user_name=MXIRMZ", "cor=azul"}, "", "cor"},
      {"bad dialect", FbServerPath(path), {"sql_dialect=9"}, "", "dialeto"},
      {"bad connect time-out", FbServerPath(path), {"connect_timeout=0"}, "", "tempo limite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fb::Database db(c.database, c.params, c.library);
    try {
      db.connect();
      ADD_FAILURE() << "connected";
    } catch (const fb::FbError& e) {
      EXPECT_NE(nuv::platform::LowerAscii(e.what()).find(c.textPart), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.connected());
    // forceClose after a failed connect must not throw or leave anything attached.
    db.forceClose();
  }
}

TEST(FirebirdConnect, EmbeddedEngineOpensABareFile) {
  nuv::test::TempDir tmp;
  std::string path = tmp.file("NUVDEF.FDB");
  nuv::test::CreateScriptsDatabase(path);
  // Windows-1252 bytes in a NONE column come back as UTF-8; valid UTF-8 stays as it is.
  nuv::test::InsertScript(path, 1, "Atualiza\xE7\xE3o", "S");
  nuv::test::InsertScript(path, 2, "Atualização", nullptr);
  fb::Database db(path, {"user_name=mxirmz", "password=qualquer", "lc_ctype=NONE"}, "FBEMBED.DLL");
  db.connect();
  fb::Transaction tr(db);
  fb::Statement st(db, tr);
  st.prepare("select SCRIPT, DEMORADO from SCRIPTS order by CODIGO");
  st.open();
  EXPECT_EQ(st.asText("SCRIPT"), "Atualização");
  EXPECT_EQ(st.asText("DEMORADO"), "S");
  st.next();
  EXPECT_EQ(st.asText("SCRIPT"), "Atualização");
  EXPECT_TRUE(st.isNull("DEMORADO"));
  // forceClose ends the attachment while tr and st are still open.
  db.forceClose();
  EXPECT_FALSE(db.connected());
}

// Customers install the product under folders such as "Área de Trabalho": file names are
// UTF-8 here, whatever locale the process was started with.
TEST(FirebirdConnect, AccentedFoldersOpenEmbeddedAndOverTcp) {
  NUV_REQUIRE_FIREBIRD();
  nuv::test::FbTestDir dir;
  std::string folder = dir.path() + "Área de Atualização/";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  // mkdir's mode is reduced by the umask, so chmod sets 0777 explicitly.
  chmod(folder.c_str(), 0777);

  std::string scripts = folder + "NUVDEF.FDB";
  nuv::test::CreateScriptsDatabase(scripts);
  fb::Database embedded(scripts, {"user_name=mxirmz", "password=wzx", "lc_ctype=NONE"}, "fbembed.dll");
  ASSERT_NO_THROW(embedded.connect());
  embedded.disconnect();

  std::string customer = folder + "CLIENTE.FDB";
  nuv::test::CreateCustomerDatabase(customer);
  fb::Database remote(FbServerPath(customer), Mxirmz());
  ASSERT_NO_THROW(remote.connect());
}

TEST(FirebirdInfo, ParsesUserNamesReply) {
  using V = std::vector<std::string>;
  const std::string end(1, '\x01');
  // Builds one name entry: a tag byte, a two-byte item length whose low byte is the name size plus
  // one, a one-byte name size, then the name. For example, "MXIRMZ" gives tag, 7, 0, 6 and the six
  // letters.
  auto item = [](const std::string& name) {
    std::string s = "\x35";
    s += char(name.size() + 1);
    s += '\0';
    s += char(name.size());
    return s + name;
  };
  EXPECT_EQ(fb::ParseUserNamesInfo(item("MXIRMZ") + item("SYSDBA") + end), (V{"MXIRMZ", "SYSDBA"}));
  // A reply holding only the end marker, or nothing at all, gives an empty list.
  EXPECT_EQ(fb::ParseUserNamesInfo(end), V{});
  EXPECT_EQ(fb::ParseUserNamesInfo(""), V{});
  // Other items are skipped by their length.
  EXPECT_EQ(fb::ParseUserNamesInfo(std::string("\x04\x02\x00xy", 5) + item("A") + end), V{"A"});

  // Each malformed reply must throw rather than read past the end of its buffer.
  for (const std::string& bad : {std::string("\x35\x05\x00\x03" "ab", 6),   // item past the end
                                 std::string("\x35\x02\x00\x05" "a", 5),    // name past the item
                                 std::string("\x35\x00", 2),                 // cut length
                                 std::string("\x35\x00\x00", 3),             // empty item
                                 std::string("\x02", 1)}) {                  // truncated
    EXPECT_THROW(fb::ParseUserNamesInfo(bad), fb::FbError);
  }
}

}  // namespace
