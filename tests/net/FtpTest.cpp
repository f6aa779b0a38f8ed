// The FTP clients against a real FTP server on loopback (tests/support/ftp_server.py, a Linux
// process also when the tests run under Wine). On Linux both clients run: FtpClient on
// libcurl and FtpSocketClient, the client of the Windows build, which must say the same.
#include "net/Ftp.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include "contracts/NUVException.h"
#include "net/FtpSocketClient.h"
#include "platform/SafeFile.h"
#include "platform/StopRequest.h"
#include "platform/TcpSocket.h"
#include "support/FtpTestServer.h"
#include "support/PythonServer.h"
#include "support/TempDir.h"

namespace nuv::net {
namespace {

using nuv::test::FtpFault;
using nuv::test::FtpTestServer;
using nuv::test::ReadFile;
using nuv::test::TempDir;
using nuv::test::WriteFile;

// 300 rounds of every byte value (76800 bytes) plus 17 bytes of mixed CR, LF and CRLF endings,
// 76817 in all. Any line-ending conversion in a text-mode transfer would change the bytes or the
// length.
std::string BinaryContent() {
  std::string s;
  for (int r = 0; r < 300; ++r)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "linha\r\noutra\nfim\r";
}

// A null value removes the variable on POSIX; on Windows it is set to the empty string instead.
void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

// A port on loopback where nothing listens.
int ClosedPort() {
  // The port comes from a loopback listener that lives only inside this function, so nothing is
  // listening on it afterwards.
  auto listener = platform::TcpSocket::Listen("127.0.0.1");
  return listener.LocalAddress().port;
}

// Parameterised by the client type, so every test runs against each client in Clients with the
// same home tree and options.
template <class Client>
class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lays out the server's home: the real package under conta/www/nuv, and a decoy of the same
    // name at the root. Its text shows up if a client fetched without changing to remoteDir.
    std::filesystem::create_directories(std::filesystem::u8path(home.file("conta/www/nuv")));
    WriteFile(home.file("conta/www/nuv/pacote.zip"), content);
    WriteFile(home.file("pacote.zip"), "wrong folder");
  }

  // The password holds # and %, characters a URL would have to escape, so both clients must pass
  // it unaltered.
  FtpOptions Options(int port, bool passive) const {
    FtpOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.user = "conta";
    o.password = "k#w8m%";
    o.remoteDir = "/conta/www/nuv/";
    o.passive = passive;
    o.connectTimeoutMs = 30000;
    return o;
  }

  // Retrieves into a file beside local/<name>, which takes its place when whole.
  std::string Fetch(Client& client, const std::string& name) {
    // Commit is reached only when Retrieve returns, so after a failed transfer no copia is
    // expected, which the failure tests check.
    platform::ReplacementFile file(local.file("copia"));
    client.Retrieve(name, file.fd());
    file.Commit();
    return ReadFile(local.file("copia"));
  }

  // Initialised before SetUp runs, which writes it into the server's tree.
  const std::string content = BinaryContent();
  TempDir home;
  TempDir local;
};

#ifdef _WIN32
using Clients = ::testing::Types<FtpClient>;
#else
using Clients = ::testing::Types<FtpClient, FtpSocketClient>;
#endif
// On Windows only FtpClient is built; elsewhere each test runs once per client.
TYPED_TEST_SUITE(FtpClientTest, Clients);

TYPED_TEST(FtpClientTest, ActiveAndPassiveTransfersAreByteExact) {
  struct Case {
    bool passive;
    const char* dataCommand;
    const char* otherCommand;
  };
  // Each mode gets its own server, so Received sees only that session's commands.
  for (const Case c : {Case{false, "EPRT", "EPSV"}, Case{true, "EPSV", "EPRT"}}) {
    SCOPED_TRACE(c.dataCommand);
    FtpTestServer server("conta", "k#w8m%", this->home.path());
    int begins = 0, ends = 0;
    int64_t expected = 0, last = 0;
    FtpOptions o = this->Options(server.port(), c.passive);
    // The callbacks count how often a transfer begins and ends, and keep the announced total and
    // the last reported position.
    o.onWorkBegin = [&](const void*, TWorkMode, int64_t max) { ++begins, expected = max; };
    o.onWork = [&](const void*, TWorkMode, int64_t n) { last = n; };
    o.onWorkEnd = [&](const void*, TWorkMode) { ++ends; };
    TypeParam client(o);
    // Size and the retrieval go through the same client object, one after the other.
    EXPECT_EQ(client.Size("pacote.zip"), static_cast<int64_t>(this->content.size()));
    EXPECT_EQ(this->Fetch(client, "pacote.zip"), this->content);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(expected, static_cast<int64_t>(this->content.size()));
    EXPECT_EQ(last, static_cast<int64_t>(this->content.size()));
    // Active mode must use EPRT and passive mode EPSV, never the other one or PASV, and the
    // transfer must be binary.
    EXPECT_TRUE(server.Received(c.dataCommand));
    EXPECT_FALSE(server.Received(c.otherCommand));
    EXPECT_FALSE(server.Received("PASV"));
    EXPECT_TRUE(server.Received("TYPE I"));
    // remoteDir ends in a slash, but the CWD argument does not.
    EXPECT_TRUE(server.Received("CWD /conta/www/nuv"));
  }
}

// A zero-byte file still produces exactly one begin and one end.
TYPED_TEST(FtpClientTest, EmptyFileReportsBeginAndEnd) {
  WriteFile(this->home.file("conta/www/nuv/vazio.zip"), "");
  FtpTestServer server("conta", "k#w8m%", this->home.path());
  int begins = 0, ends = 0;
  FtpOptions o = this->Options(server.port(), true);
  o.onWorkBegin = [&](const void*, TWorkMode, int64_t) { ++begins; };
  o.onWorkEnd = [&](const void*, TWorkMode) { ++ends; };
  TypeParam client(o);
  EXPECT_EQ(client.Size("vazio.zip"), 0);
  EXPECT_EQ(this->Fetch(client, "vazio.zip"), "");
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
}

TYPED_TEST(FtpClientTest, NamesWithUrlCharactersAreSentVerbatim) {
  WriteFile(this->home.file("conta/www/nuv/a b#c%d.zip"), "odd");
  FtpTestServer server("conta", "k#w8m%", this->home.path());
  TypeParam client(this->Options(server.port(), true));
  EXPECT_EQ(this->Fetch(client, "a b#c%d.zip"), "odd");
  // The name reaches the server with its space, # and % as typed, not percent-encoded.
  EXPECT_TRUE(server.Received("RETR a b#c%d.zip"));
}

TYPED_TEST(FtpClientTest, ALineBreakInANameSendsNoFurtherCommand) {
  FtpTestServer server("conta", "k#w8m%", this->home.path());
  TypeParam client(this->Options(server.port(), true));
  // An embedded CR or LF must make both calls fail. The missing DELE and the surviving file show
  // that no second command was run.
  EXPECT_THROW(client.Size("linha\r\nDELE pacote.zip"), FtpError);
  EXPECT_THROW(this->Fetch(client, "linha\nDELE pacote.zip"), FtpError);
  EXPECT_FALSE(server.Received("DELE"));
  EXPECT_TRUE(nuv::test::FileExists(this->home.file("conta/www/nuv/pacote.zip")));
}

// Every failure, injected for real, with the text and the server's reply code that the
// caller gets. `exact`: the whole text; otherwise its beginning (the rest carries times and
// ports, or words of libcurl's own that the other client does not repeat).
TYPED_TEST(FtpClientTest, FailuresGiveTheSameTexts) {
  // Which call the case makes: Connect alone, Size, or a whole Fetch.
  enum Step { kConnect, kSize, kRetrieve };
  struct Case {
    const char* name;
    FtpFault fault;
    Step step;
    bool passive;
    std::string text;
    bool exact;
    long reply;  // -1: not compared
  };
  // Prefix shared by both dropped-connection cases.
  const std::string partial = "Transferred a partial file";
  // The dropped passive case expects the remainder: with 76817 bytes and a drop after 30000, 46817
  // bytes remain.
  const std::vector<Case> cases = {
      {"wrong password", {}, kConnect, true, "Login denied: Access denied: 530", true, 530},
      {"missing folder", {}, kConnect, true,
       "Access denied to remote resource: Server denied you to change to the given directory", true, 550},
      {"SIZE of a missing file", {}, kSize, true, "Remote file not found: The file does not exist", true, 550},
      {"RETR of a missing file, passive", {}, kRetrieve, true, "Remote file not found: The file does not exist", true,
       550},
      {"RETR of a missing file, active", {}, kRetrieve, false, "Remote file not found", false, 550},
      {"data connection dropped, passive", {FtpFault::kDropData, 30000}, kRetrieve, true,
       partial + ": transfer closed with " + std::to_string(this->content.size() - 30000) +
           " bytes remaining to read",
       true, -1},
      {"data connection dropped, active", {FtpFault::kDropData, 30000}, kRetrieve, false, partial, false, -1},
      {"data connection stalled", {FtpFault::kStallData, 10000}, kRetrieve, true,
       "transferência abaixo de 1024 bytes/s por 1 s", false, -1},
  };
  // A one-second low-speed window makes the stalled case end quickly and matches the "1 s" in its
  // expected text. The variable is removed after the loop.
  SetEnv("NUV_LOW_SPEED_TIME", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtpTestServer server("conta", "k#w8m%", this->home.path(), c.fault);
    FtpOptions o = this->Options(server.port(), c.passive);
    // The step and reply code pick the fault: 530 at connect means a wrong password, 550 at
    // connect a missing folder, and 550 elsewhere a missing file name.
    if (c.step == kConnect && c.reply == 530) o.password = "errada";
    if (c.step == kConnect && c.reply == 550) o.remoteDir = "/nao/existe/";
    const std::string file = c.reply == 550 ? "ausente.zip" : "pacote.zip";
    TypeParam client(o);
    try {
      // Only the call for this step runs; Size and Fetch connect on their own, as the other tests
      // show.
      if (c.step == kConnect) client.Connect();
      if (c.step == kSize) client.Size(file);
      if (c.step == kRetrieve) this->Fetch(client, file);
      // Reached only if the step raised nothing.
      ADD_FAILURE() << "no error";
    } catch (const FtpError& e) {
      const std::string text = e.what();
      if (c.exact)
        EXPECT_EQ(text, c.text);
      else
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
      // Reply codes are compared only where the case gives one; transfer failures carry -1.
      if (c.reply >= 0) {
        EXPECT_EQ(e.reply(), c.reply);
      }
    }
    // Whatever failed, no local copy may be left behind.
    EXPECT_FALSE(nuv::test::FileExists(this->local.file("copia")));
  }
  SetEnv("NUV_LOW_SPEED_TIME", nullptr);
}

TYPED_TEST(FtpClientTest, AStopRequestEndsAStalledTransfer) {
  FtpTestServer server("conta", "k#w8m%", this->home.path(), FtpFault{FtpFault::kStallData, 10000});
  TypeParam client(this->Options(server.port(), true));
  // Polls up to 3000 times at 10 ms, about 30 s, for RETR in the server log, then requests a stop
  // while the data stalls.
  std::thread stopper([&] {
    // Once the transfer runs (the server logs a command just before it handles it).
    for (int i = 0; i < 3000 && !server.Received("RETR"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    platform::RequestStop(15);
  });
  // The stop surfaces as TNUVOperacaoInterrompida, not FtpError.
  EXPECT_THROW(this->Fetch(client, "pacote.zip"), TNUVOperacaoInterrompida);
  stopper.join();
  // Clears the stop so later tests are not interrupted. It runs after join, so the stopper cannot
  // set the stop again.
  platform::ResetStopRequest();
  EXPECT_FALSE(nuv::test::FileExists(this->local.file("copia")));
}

TYPED_TEST(FtpClientTest, ConnectionFailuresGiveTheSameTexts) {
  const int closed = ClosedPort();
  {
    TypeParam client(this->Options(closed, true));
    try {
      client.Connect();
      ADD_FAILURE() << "connected";
    } catch (const FtpError& e) {
      // Only the prefix is fixed; the rest names the elapsed time.
      const std::string expected =
          "Couldn't connect to server: Failed to connect to 127.0.0.1 port " + std::to_string(closed) + " after ";
      EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
    }
  }
  {
    FtpOptions o = this->Options(21, true);
    // The .invalid domain never resolves, so the failure comes from name lookup.
    o.host = "nao-existe.invalid";
    TypeParam client(o);
    try {
      client.Connect();
      ADD_FAILURE() << "connected";
    } catch (const FtpError& e) {
      EXPECT_STREQ(e.what(), "Couldn't resolve host name: Could not resolve host: nao-existe.invalid");
    }
  }
}

TYPED_TEST(FtpClientTest, ConnectTimeOutEndsAConnectionThatIsNotAnswered) {
  // A listening socket whose queue is full: Linux drops further connection requests, so the
  // connection neither completes nor fails. Under Wine the socket is a Linux socket too; on
  // Windows a full queue refuses at once, so there this is not a time-out.
#ifdef _WIN32
  try {
    (void)nuv::test::UnixPathOf("C:\\");
  } catch (const std::exception&) {
    // A throwing UnixPathOf is taken to mean native Windows rather than Wine, so the test is
    // skipped there.
    GTEST_SKIP() << "Windows refuses a connection to a full listen queue: no unanswered connection to time out";
  }
#endif
  auto listener = platform::TcpSocket::Listen("127.0.0.1");
  const int port = listener.LocalAddress().port;
  std::vector<platform::TcpSocket> queued;
  // Two connections that are never accepted are meant to fill the listener's queue, leaving the
  // client's attempt unanswered.
  for (int i = 0; i < 2; ++i) queued.push_back(platform::TcpSocket::Connect("127.0.0.1", port, 1000));
  FtpOptions o = this->Options(port, true);
  // A 300 ms limit makes the time-out, not the queue, end the attempt quickly.
  o.connectTimeoutMs = 300;
  TypeParam client(o);
  try {
    client.Connect();
    ADD_FAILURE() << "connected";
  } catch (const FtpError& e) {
    const std::string expected = "Timeout was reached: Failed to connect to 127.0.0.1 port " + std::to_string(port);
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
  }
}

TYPED_TEST(FtpClientTest, TransparentProxyConnectsDirectly) {
  FtpTestServer server("conta", "k#w8m%", this->home.path());
  FtpOptions o = this->Options(server.port(), true);
  // The proxy host cannot resolve, so a successful fetch shows the client went straight to the
  // server.
  o.proxy = FtpProxy{FTP_PROXY_TRANSPARENT, "proxy.invalid", 2121, "pu", "pp"};
  TypeParam client(o);
  EXPECT_EQ(this->Fetch(client, "pacote.zip"), this->content);
}

TYPED_TEST(FtpClientTest, UserAtSiteLogsInToTheProxyWithTheRealHost) {
  // The test server plays the proxy: it only knows the combined user name.
  FtpTestServer proxy("conta@ftp.nuv.invalid", "k#w8m%", this->home.path());
  // Port 21 and the real host are never dialled: ftp.nuv.invalid cannot resolve, and the session
  // goes to the proxy's port.
  FtpOptions o = this->Options(21, true);
  o.host = "ftp.nuv.invalid";
  o.proxy = FtpProxy{FTP_PROXY_USER_SITE, "127.0.0.1", proxy.port(), "", ""};
  TypeParam client(o);
  EXPECT_EQ(this->Fetch(client, "pacote.zip"), this->content);
  EXPECT_TRUE(proxy.Received("USER conta@ftp.nuv.invalid"));
}

// Each FTP proxy log-in, against the test server playing the proxy: it knows only the names
// that the method makes, and for SITE and OPEN wants the proxy's own log-in and the real
// server named first.
TYPED_TEST(FtpClientTest, FtpProxyLogInsNameTheRealServer) {
  using nuv::test::FtpProxyLogin;
  // gate, left empty for methods without a separate proxy log-in, gives the command, the proxy's
  // user and password, and the real host that the test proxy wants.
  struct Case {
    int32_t method;
    std::string proxyUser;
    std::string account;   // the server's account, as the method names it
    std::string password;
    FtpProxyLogin gate;
    std::vector<std::string> dialogue;
  };
  const std::string real = "ftp.nuv.invalid";
  // USER_SITE_AUTH appends the proxy user to the account and the proxy password to the password,
  // both after @. USER_HOST_FWID adds the proxy user after a space. With an empty proxy user, SITE
  // skips the proxy's USER and PASS.
  const std::vector<Case> cases = {
      {FTP_PROXY_USER_SITE, "pu", "conta@" + real, "k#w8m%", {}, {"USER conta@" + real, "PASS k#w8m%"}},
      {FTP_PROXY_SITE, "pu", "conta", "k#w8m%", {"SITE", "pu", "pp", real},
       {"USER pu", "PASS pp", "SITE " + real, "USER conta", "PASS k#w8m%"}},
      {FTP_PROXY_SITE, "", "conta", "k#w8m%", {"SITE", "", "", real}, {"SITE " + real, "USER conta", "PASS k#w8m%"}},
      {FTP_PROXY_OPEN, "pu", "conta", "k#w8m%", {"OPEN", "pu", "pp", real},
       {"USER pu", "PASS pp", "OPEN " + real, "USER conta", "PASS k#w8m%"}},
      {FTP_PROXY_USER_SITE_AUTH, "pu", "conta@pu@" + real, "k#w8m%@pp", {},
       {"USER conta@pu@" + real, "PASS k#w8m%@pp"}},
      {FTP_PROXY_USER_HOST_FWID, "pu", "conta@" + real + " pu", "k#w8m%", {},
       {"USER conta@" + real + " pu", "PASS k#w8m%"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.method) + " " + c.proxyUser);
    FtpTestServer proxy(c.account, c.password, this->home.path(), {}, c.gate);
    FtpOptions o = this->Options(21, true);
    o.host = real;
    o.proxy = FtpProxy{c.method, "127.0.0.1", proxy.port(), c.proxyUser, "pp"};
    TypeParam client(o);
    EXPECT_EQ(this->Fetch(client, "pacote.zip"), this->content);
    const auto commands = proxy.Commands();
    // Only the opening commands are compared; the directory, type and transfer commands that
    // follow are not part of the log-in.
    ASSERT_GE(commands.size(), c.dialogue.size());
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + c.dialogue.size()), c.dialogue);
  }
  // A proxy that refuses its own log-in refuses the session.
  FtpTestServer proxy("conta", "k#w8m%", this->home.path(), {}, {"OPEN", "pu", "pp", real});
  FtpOptions o = this->Options(21, true);
  o.host = real;
  // With a wrong proxy password, the proxy's own 530 must end the session before OPEN names the
  // real server.
  o.proxy = FtpProxy{FTP_PROXY_OPEN, "127.0.0.1", proxy.port(), "pu", "errada"};
  TypeParam client(o);
  try {
    client.Connect();
    ADD_FAILURE() << "connected";
  } catch (const FtpError& e) {
    EXPECT_STREQ(e.what(), "Login denied: Access denied: 530");
  }
  EXPECT_FALSE(proxy.Received("OPEN"));
}

TYPED_TEST(FtpClientTest, HttpProxyTunnelsControlAndDataConnections) {
  FtpTestServer server("conta", "k#w8m%", this->home.path());
  nuv::test::ConnectProxyTestServer proxy("pu", "pp");
  FtpOptions o = this->Options(server.port(), false);  // a tunnel forces passive mode
  o.proxy = FtpProxy{FTP_PROXY_HTTP, "127.0.0.1", proxy.port(), "pu", "pp"};
  TypeParam client(o);
  EXPECT_EQ(client.Size("pacote.zip"), static_cast<int64_t>(this->content.size()));
  EXPECT_EQ(this->Fetch(client, "pacote.zip"), this->content);
  const auto requests = proxy.Requests();
  ASSERT_GE(requests.size(), 2u) << "control and data connections";
  // The first request is the control connection's CONNECT to the real server, with the proxy's
  // Basic credentials.
  EXPECT_EQ(requests[0], "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1|Basic cHU6cHA=");
  // Although active mode was asked for, the session used EPSV and no EPRT.
  EXPECT_TRUE(server.Received("EPSV"));
  EXPECT_FALSE(server.Received("EPRT"));
}

TYPED_TEST(FtpClientTest, HttpProxyRefusingTheCredentialsIsAnError) {
  FtpTestServer server("conta", "k#w8m%", this->home.path());
  nuv::test::ConnectProxyTestServer proxy("pu", "pp");
  FtpOptions o = this->Options(server.port(), true);
  o.proxy = FtpProxy{FTP_PROXY_HTTP, "127.0.0.1", proxy.port(), "pu", "errada"};
  TypeParam client(o);
  try {
    client.Connect();
    ADD_FAILURE() << "connected";
  } catch (const FtpError& e) {
    EXPECT_STREQ(e.what(), "Failure when receiving data from the peer: CONNECT tunnel failed, response 407");
  }
  // The refused tunnel means nothing reached the FTP server.
  EXPECT_TRUE(server.Commands().empty());
}

TYPED_TEST(FtpClientTest, UnsupportedProxyMethodsAreNamed) {
  // Each listed method number must be refused by the constructor, with a message that names it.
  for (const int32_t method : {7, 9, 10, -1}) {
    SCOPED_TRACE(method);
    FtpOptions o = this->Options(21, true);
    o.proxy = FtpProxy{method, "127.0.0.1", 0, "", ""};
    try {
      TypeParam client(o);
      ADD_FAILURE() << "accepted";
    } catch (const TNUVException& e) {
      EXPECT_EQ(std::string(e.what()), "Método de proxy FTP não suportado: " + std::to_string(method));
    }
  }
}

TYPED_TEST(FtpClientTest, BadHostNamesAreRefusedBeforeConnecting) {
  // Empty names, path and user-info separators, spaces, a port suffix and CRLF are all refused at
  // construction, before any network use.
  for (const std::string& host : std::vector<std::string>{"", "a/b", "user@h", "h h", "h:21", "h\r\n"}) {
    SCOPED_TRACE(host);
    FtpOptions o = this->Options(21, true);
    o.host = host;
    EXPECT_THROW(TypeParam{o}, FtpError);
  }
}

}  // namespace
}  // namespace nuv::net
