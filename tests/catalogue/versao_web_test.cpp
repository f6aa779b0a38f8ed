// Web-module version probes: the central server's module table, the installed-version
// reply and the choice of the central-server endpoint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CentralStub.h"
#include "catalogue/VerificaVersaoDisponivelWeb.h"
#include "catalogue/VerificaVersaoInstaladaWeb.h"
#include "contracts/NUVException.h"
#include "net/Http.h"
#include "platform/NUVFuncoesAPI.h"
#include "platform/TcpConnect.h"
#include "support/HttpTestServer.h"

namespace nuv {
namespace {

// Tests the web version probes and the choice of central endpoint. VersaoDisponivelDaResposta
// picks a module's published version out of the central server's JSON array by numeric id, and
// VersaoInstaladaDaResposta trims the installed-version reply. TNUVFuncoesAPI::GetIPValdranoOnline
// picks the first central host that accepts a TCP connection and keeps it for later calls.
// CentralServerTest resets the kept host before and after each test. kTabela holds modules 1 to 4,
// one of them with an extra field.
const std::string kTabela =
    R"([{"id":1,"versaoDisponivel":"1.0.0.1"},{"id":2,"versaoDisponivel":"2.0.0.2","x":true},)"
    R"({"id":3,"versaoDisponivel":"3.0.0.3"},{"id":4,"versaoDisponivel":"4.0.0.4"}])";

TEST(VersaoDisponivelDaResposta, FindsTheModuleByNumber) {
  // The id must be a JSON integer, so strings and 2.0 give "". The first match wins and later
  // elements are not examined, and a numeric version comes back as text. The version's raw JSON
  // text has every double quote removed, so the escape a\"b comes back as a\b.
  const struct {
    const char* name;
    std::string resposta;
    int32_t id;
    std::string expected;
  } cases[] = {
      {"module 2 of 1..4", kTabela, 2, "2.0.0.2"},
      {"module 4 of 1..4", kTabela, 4, "4.0.0.4"},
      {"absent module", kTabela, 5, ""},
      {"numbers as strings", R"([{"id":"1","versaoDisponivel":"1"},{"id":"2","versaoDisponivel":"2"}])", 2, ""},
      {"number with a fraction", R"([{"id":2.0,"versaoDisponivel":"2"}])", 2, ""},
      {"empty array", "[]", 1, ""},
      {"first match wins", R"([{"id":2,"versaoDisponivel":"a"},{"id":2,"versaoDisponivel":"b"}])", 2, "a"},
      {"elements after the match not examined", R"([{"id":2,"versaoDisponivel":"a"},{"semid":1},7])", 2, "a"},
      {"negative number", R"([{"id":-1,"versaoDisponivel":"n"}])", -1, "n"},
      {"version as a number", R"([{"id":2,"versaoDisponivel":7}])", 2, "7"},
      {"every quote removed", R"([{"id":2,"versaoDisponivel":"a\"b"}])", 2, "a\\b"},
      {"non-ASCII version", R"([{"id":2,"versaoDisponivel":"versão 1"}])", 2, "versão 1"},
      {"blanks and line breaks around", " \r\n[ {\"id\" : 2 , \"versaoDisponivel\" : \"9\" } ]\r\n", 2, "9"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersaoDisponivelDaResposta(c.resposta, c.id), c.expected) << c.name;
}

TEST(VersaoDisponivelDaResposta, MalformedRepliesAreClearErrors) {
  const struct {
    const char* name;
    std::string resposta;
    // Wrong shapes give the fixed prefix followed by the reason; 100000 opening brackets report
    // excessive nesting.
    const char* message;  // after "Resposta inválida do servidor central: "
  } cases[] = {
      {"object instead of array", R"({"id":2,"versaoDisponivel":"1"})", "não é uma lista de módulos"},
      {"plain number", "42", "não é uma lista de módulos"},
      {"array of numbers", "[1,2]", "elemento não é um objeto"},
      {"element without id", R"([{"versaoDisponivel":"1"}])", "módulo sem \"id\""},
      {"match without version", R"([{"id":1,"versaoDisponivel":"1"},{"id":2}])", "módulo 2 sem \"versaoDisponivel\""},
      {"deep nesting", std::string(100000, '['), "aninhamento excessivo"},
  };
  for (const auto& c : cases) {
    try {
      VersaoDisponivelDaResposta(c.resposta, 2);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TNUVException& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Resposta inválida do servidor central: ") + c.message)
          << c.name;
    }
  }
  // Replies that are not JSON at all.
  for (const char* texto : {"", "[{\"id\":2,\"versaoDisponivel\":\"1\"", "<html>erro</html>", "[1] lixo",
                            "[{\"id\":2,\"versaoDisponivel\":\"\xff\"}]"}) {
    EXPECT_THROW(VersaoDisponivelDaResposta(texto, 2), TNUVException) << texto;
  }
}

TEST(VersaoInstaladaDaResposta, CutsToFourItems) {
  // Only the first CR LF is removed, then the text is split on '.'. With four or more items, each
  // is trimmed and the first four are joined; with fewer, the text is returned as it is, which is
  // how "7.1\r\n0\r\n" becomes "7.10\r\n".
  const struct {
    const char* name;
    std::string resposta;
    std::string expected;
  } cases[] = {
      {"four parts and CR LF", "7.1.0.12\r\n", "7.1.0.12"},
      {"five parts", "7.1.0.12.99", "7.1.0.12"},
      {"three parts kept less the first CR LF", "7.1.0\r\n", "7.1.0"},
      {"only the first CR LF removed", "7.1\r\n0\r\n", "7.10\r\n"},
      {"blanks around items", " 7 . 1 . 0 . 12 ", "7.1.0.12"},
      {"LF alone stays with fewer items", "1.2\n", "1.2\n"},
      {"empty", "", ""},
      {"arbitrary text", "<html>Not found</html>", "<html>Not found</html>"},
  };
  for (const auto& c : cases) EXPECT_EQ(VersaoInstaladaDaResposta(c.resposta), c.expected) << c.name;
}

TEST(VerificaVersaoInstaladaWeb, ReadsTheEndpoint) {
  test::HttpTestServer server;
  server.Serve("/nuvweb/versao", "7.2.0.15\r\n");
  TVerificaVersaoInstaladaWeb probe;
  EXPECT_EQ(probe.getVersaoInstalada(server.url("/nuvweb/versao")), "7.2.0.15");
  // Here the reply is trimmed as above; a 404 reaches the caller as net::HttpError.
  EXPECT_THROW(probe.getVersaoInstalada(server.url("/nuv/versao")), net::HttpError);  // 404
}

class CentralServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::UseLoopbackCentralEndpoints();
    TNUVFuncoesAPI::ResetIPValdranoOnlineForTests();
  }
  void TearDown() override { TNUVFuncoesAPI::ResetIPValdranoOnlineForTests(); }
  static std::string Host(int i) { return test::CentralHost(i); }
};

TEST_F(CentralServerTest, FirstEndpointAnswering) {
  test::CentralStub e1(Host(1), kTabela);
  test::CentralStub e2(Host(2), kTabela);
  EXPECT_EQ(TNUVFuncoesAPI::GetIPValdranoOnline(), Host(1));
  // The probe opens one connection to host 1 and never tries host 2.
  EXPECT_EQ(e1.conexoes(), 1);
  EXPECT_EQ(e2.conexoes(), 0);
  EXPECT_EQ(e1.requisicoes(), 0);  // the test sends nothing
}

TEST_F(CentralServerTest, FallsBackAndKeepsTheEndpointThatAnswered) {
  {
    test::CentralStub e3(Host(3), kTabela);
    EXPECT_EQ(TNUVFuncoesAPI::GetIPValdranoOnline(), Host(3));
    // Now the first endpoint is back: the cached one is still tried first.
    test::CentralStub e1(Host(1), kTabela);
    EXPECT_EQ(TNUVFuncoesAPI::GetIPValdranoOnline(), Host(3));
    EXPECT_EQ(e1.conexoes(), 0);
    // Both calls tried the kept host 3 first, so it saw two connections and host 1 saw none.
    EXPECT_EQ(e3.conexoes(), 2);
  }
  // The cached endpoint is gone: the fallbacks are 2, 3, 4 whichever was tried first.
  test::CentralStub e2(Host(2), kTabela);
  test::CentralStub e4(Host(4), kTabela);
  // Host 2 answers first, so host 4 is never tried.
  EXPECT_EQ(TNUVFuncoesAPI::GetIPValdranoOnline(), Host(2));
  EXPECT_EQ(e4.conexoes(), 0);
}

TEST_F(CentralServerTest, NoEndpointAnswering) {
  // With no host answering, the result is "" and no host is kept.
  EXPECT_EQ(TNUVFuncoesAPI::GetIPValdranoOnline(), "");
  // The request then has no host and fails in the HTTP layer.
  TVerificaVersaoDisponivelWeb probe;
  EXPECT_THROW(probe.getVersaoDisponivel(2), std::exception);
  // The next call starts again with endpoint 1.
  test::CentralStub e1(Host(1), kTabela);
  test::CentralStub e2(Host(2), kTabela);
  EXPECT_EQ(TNUVFuncoesAPI::GetIPValdranoOnline(), Host(1));
  EXPECT_EQ(e2.conexoes(), 0);
}

TEST_F(CentralServerTest, PublishedVersionFromTheEndpointThatAnswered) {
  test::CentralStub e2(Host(2), kTabela);
  TVerificaVersaoDisponivelWeb probe;
  EXPECT_EQ(probe.getVersaoDisponivel(2), "2.0.0.2");
  EXPECT_EQ(probe.getVersaoDisponivel(9), "");
  // Each call sent one request to the host that answered; an absent id gives "".
  EXPECT_EQ(e2.requisicoes(), 2);
}

TEST_F(CentralServerTest, MalformedTableFromTheServer) {
  test::CentralStub e1(Host(1), R"({"modulos":[]})");
  TVerificaVersaoDisponivelWeb probe;
  // An object instead of an array reaches the caller as TNUVException.
  EXPECT_THROW(probe.getVersaoDisponivel(1), TNUVException);
}

TEST(TcpConnectTest, ConnectsOnlyWhereSomeoneListens) {
  test::HttpTestServer server;
  EXPECT_TRUE(platform::TcpConnectTest("127.0.0.1", server.port(), 1000));
  EXPECT_TRUE(platform::TcpConnectTest("localhost", server.port(), 1000));
  // This port comes from a server destroyed at the end of the block, so nothing listens on it.
  int closedPort = 0;
  {
    test::HttpTestServer gone;
    closedPort = gone.port();
  }
  // The empty host, port 0, the out-of-range port 70000 and the closed port must all report false.
  const struct {
    const char* host;
    int port;
  } refused[] = {{"", 5665}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {"127.0.0.1", closedPort}};
  for (const auto& c : refused) EXPECT_FALSE(platform::TcpConnectTest(c.host, c.port, 200)) << c.port;
}

}  // namespace
}  // namespace nuv
