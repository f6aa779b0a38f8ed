#include "net/Ftp.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <vector>
#include <gtest/gtest.h>

#include "contracts/NUVException.h"
#include "support/FtpTestServer.h"
#include "support/TempDir.h"

namespace nuv::net {
namespace {

using nuv::test::FtpTestServer;
using nuv::test::ReadFile;
using nuv::test::TempDir;
using nuv::test::WriteFile;

std::string BinaryContent() {
  std::string s;
  for (int r = 0; r < 300; ++r)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "linha\r\noutra\nfim\r";
}

class FtpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.file("conta/www/nuv"));
    WriteFile(home.file("conta/www/nuv/pacote.zip"), content);
    WriteFile(home.file("pacote.zip"), "wrong folder");
  }

  FtpOptions Options(int port, bool passive) const {
    FtpOptions o;
    o.host = "127.0.0.1";
    o.port = port;
    o.user = "conta";
    o.password = "k#w8m%";
    o.remoteDir = "/conta/www/nuv/";
    o.passive = passive;
    return o;
  }

  std::string Fetch(FtpClient& client, const std::string& name) {
    const std::string path = local.file(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    try {
      client.Retrieve(name, fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    return ReadFile(path);
  }

  const std::string content = BinaryContent();
  TempDir home;
  TempDir local;
};

TEST_F(FtpClientTest, ActiveAndPassiveTransfersAreByteExact) {
  struct Case {
    bool passive;
    const char* dataCommand;
    const char* otherCommand;
  };
  for (const Case c : {Case{false, "EPRT", "EPSV"}, Case{true, "EPSV", "EPRT"}}) {
    SCOPED_TRACE(c.dataCommand);
    FtpTestServer server("conta", "k#w8m%", home.path());
    int begins = 0, ends = 0;
    int64_t expected = 0, last = 0;
    FtpOptions o = Options(server.port(), c.passive);
    o.onWorkBegin = [&](const void*, TWorkMode, int64_t max) { ++begins, expected = max; };
    o.onWork = [&](const void*, TWorkMode, int64_t n) { last = n; };
    o.onWorkEnd = [&](const void*, TWorkMode) { ++ends; };
    FtpClient client(o);
    EXPECT_EQ(client.Size("pacote.zip"), static_cast<int64_t>(content.size()));
    EXPECT_EQ(Fetch(client, "pacote.zip"), content);
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(expected, static_cast<int64_t>(content.size()));
    EXPECT_EQ(last, static_cast<int64_t>(content.size()));
    EXPECT_TRUE(server.Received(c.dataCommand));
    EXPECT_FALSE(server.Received(c.otherCommand));
    EXPECT_FALSE(server.Received("PASV"));
    EXPECT_TRUE(server.Received("TYPE I"));
    EXPECT_TRUE(server.Received("CWD /conta/www/nuv"));
  }
}

TEST_F(FtpClientTest, NamesWithUrlCharactersAreSentVerbatim) {
  WriteFile(home.file("conta/www/nuv/a b#c%d.zip"), "odd");
  FtpTestServer server("conta", "k#w8m%", home.path());
  FtpClient client(Options(server.port(), true));
  EXPECT_EQ(Fetch(client, "a b#c%d.zip"), "odd");
  EXPECT_TRUE(server.Received("RETR a b#c%d.zip"));
}

TEST_F(FtpClientTest, ServerRefusalsAreFtpErrors) {
  FtpTestServer server("conta", "k#w8m%", home.path());
  {
    FtpOptions o = Options(server.port(), true);
    o.password = "errada";
    FtpClient client(o);
    EXPECT_THROW(client.Connect(), FtpError);
  }
  {
    FtpOptions o = Options(server.port(), true);
    o.remoteDir = "/nao/existe/";
    FtpClient client(o);
    EXPECT_THROW(client.Connect(), FtpError);
  }
  {
    FtpClient client(Options(server.port(), true));
    EXPECT_THROW(client.Size("ausente.zip"), FtpError);
    EXPECT_THROW(Fetch(client, "ausente.zip"), FtpError);
    EXPECT_THROW(client.Size("linha\r\nDELE pacote.zip"), FtpError);
  }
  EXPECT_FALSE(server.Received("DELE"));
  EXPECT_TRUE(nuv::test::FileExists(home.file("conta/www/nuv/pacote.zip")));
}

TEST_F(FtpClientTest, TransparentProxyConnectsDirectly) {
  FtpTestServer server("conta", "k#w8m%", home.path());
  FtpOptions o = Options(server.port(), true);
  o.proxy = FtpProxy{FTP_PROXY_TRANSPARENT, "proxy.invalid", 2121, "pu", "pp"};
  FtpClient client(o);
  EXPECT_EQ(Fetch(client, "pacote.zip"), content);
}

TEST_F(FtpClientTest, UserAtSiteLogsInToTheProxyWithTheRealHost) {
  // The test server plays the proxy: it only knows the combined user name.
  FtpTestServer proxy("conta@ftp.nuv.invalid", "k#w8m%", home.path());
  FtpOptions o = Options(21, true);
  o.host = "ftp.nuv.invalid";
  o.proxy = FtpProxy{FTP_PROXY_USER_SITE, "127.0.0.1", proxy.port(), "", ""};
  FtpClient client(o);
  EXPECT_EQ(Fetch(client, "pacote.zip"), content);
  EXPECT_TRUE(proxy.Received("USER conta@ftp.nuv.invalid"));
}

TEST_F(FtpClientTest, HttpProxyTunnelsControlAndDataConnections) {
  FtpTestServer server("conta", "k#w8m%", home.path());
  nuv::test::ConnectProxyTestServer proxy("pu", "pp");
  FtpOptions o = Options(server.port(), false);  // a tunnel forces passive mode
  o.proxy = FtpProxy{FTP_PROXY_HTTP, "127.0.0.1", proxy.port(), "pu", "pp"};
  FtpClient client(o);
  EXPECT_EQ(client.Size("pacote.zip"), static_cast<int64_t>(content.size()));
  EXPECT_EQ(Fetch(client, "pacote.zip"), content);
  const auto requests = proxy.Requests();
  ASSERT_GE(requests.size(), 2u) << "control and data connections";
  EXPECT_EQ(requests[0], "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1|Basic cHU6cHA=");
  EXPECT_TRUE(server.Received("EPSV"));
  EXPECT_FALSE(server.Received("EPRT"));
}

TEST_F(FtpClientTest, HttpProxyRefusingTheCredentialsIsAnError) {
  FtpTestServer server("conta", "k#w8m%", home.path());
  nuv::test::ConnectProxyTestServer proxy("pu", "pp");
  FtpOptions o = Options(server.port(), true);
  o.proxy = FtpProxy{FTP_PROXY_HTTP, "127.0.0.1", proxy.port(), "pu", "errada"};
  FtpClient client(o);
  EXPECT_THROW(client.Connect(), FtpError);
  EXPECT_TRUE(server.Commands().empty());
}

TEST_F(FtpClientTest, UnsupportedProxyMethodsAreNamed) {
  for (const int32_t method : {2, 3, 4, 6, 7, 9, 10, -1}) {
    SCOPED_TRACE(method);
    FtpOptions o = Options(21, true);
    o.proxy = FtpProxy{method, "127.0.0.1", 0, "", ""};
    try {
      FtpClient client(o);
      ADD_FAILURE() << "accepted";
    } catch (const TNUVException& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(method)), std::string::npos) << e.what();
    }
  }
}

TEST_F(FtpClientTest, BadHostNamesAreRefusedBeforeConnecting) {
  for (const std::string& host : std::vector<std::string>{"", "a/b", "user@h", "h h", "h:21", "h\r\n"}) {
    SCOPED_TRACE(host);
    FtpOptions o = Options(21, true);
    o.host = host;
    EXPECT_THROW(FtpClient{o}, FtpError);
  }
}

}  // namespace
}  // namespace nuv::net
