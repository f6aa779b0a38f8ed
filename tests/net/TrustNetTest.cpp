// Addresses shown without credentials, SHA-256 computed as bytes arrive, bodies kept as sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "support/TempDir.h"

#include "net/Enderecos.h"
#include "net/Http.h"
#include "net/Sha256.h"
#include "support/HttpTestServer.h"
#include "support/TrustTestSupport.h"

namespace nuv::net {
namespace {

TEST(Enderecos, CredentialsAreLeftOutAndNothingElse) {
  const struct {
    const char *url, *mostrado;
  } casos[] = {
      {"http://user:pass@host/Web/a.zip", "http://host/Web/a.zip"},
      {"https://user@host:8443/x", "https://host:8443/x"},
      {"ftp://u:p%40ss@ftp.host/a", "ftp://ftp.host/a"},
      {"http://us@r:p@ss@host/a", "http://host/a"},
      {"http://host/a@b/c", "http://host/a@b/c"},  // "@" in the path is not a credential
      {"http://host/a?x=u@v", "http://host/a?x=u@v"},
      {"http://host", "http://host"},
      {"user:pass@host/a", "host/a"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(EnderecoSemCredenciais(c.url), c.mostrado) << c.url;
  EXPECT_TRUE(EnderecoSemTls("HTTP://h/Web"));
  EXPECT_TRUE(EnderecoSemTls("ftp://h/"));
  EXPECT_FALSE(EnderecoSemTls("https://h/Web"));
}

TEST(Sha256, BothFormsAgreeWithTheSystemToolWhateverThePieces) {
  const std::string bytes = test::HttpTestServer::GeneratedBytes(0, 3 * 1024 * 1024 + 17);
  const std::string esperado = test::Sha256Sum(bytes);
  for (const size_t pedaco : {size_t{1} << 20, size_t{4093}, size_t{524288}}) {
    SCOPED_TRACE(pedaco);
    Sha256 simples;
    Sha256Paralelo paralelo;
    for (size_t i = 0; i < bytes.size(); i += pedaco) {
      const size_t n = std::min(pedaco, bytes.size() - i);
      simples.Update(bytes.data() + i, n);
      paralelo.Update(bytes.data() + i, n);
    }
    EXPECT_EQ(simples.HexFinal(), esperado);
    EXPECT_EQ(paralelo.HexFinal(), esperado);
  }
  EXPECT_EQ(Sha256Paralelo().HexFinal(), test::Sha256Sum(""));
  { Sha256Paralelo abandonado; abandonado.Update("x", 1); }  // ends its thread without a digest
  EXPECT_TRUE(IsSha256Hex(esperado));
  EXPECT_FALSE(IsSha256Hex(esperado.substr(1)));
  EXPECT_FALSE(IsSha256Hex(esperado.substr(1) + "g"));
}

TEST(HttpGetBytes, TheBodyAsSentWithItsCharset) {
  test::HttpTestServer server;
  const std::string latin1 = "m\xF3" "dulo;1.0\r\n";
  server.Handle("/l", [&](const test::HttpRequestRecord&, test::HttpReply& r) {
    r.body = latin1;
    r.contentType = "text/csv; charset=ISO-8859-1";
  });
  std::string charset;
  EXPECT_EQ(HttpGetBytes(server.url("/l"), HttpOptions{}, &charset), latin1);
  EXPECT_EQ(charset, "iso-8859-1");
  EXPECT_EQ(HttpGetText(server.url("/l"), HttpOptions{}), "módulo;1.0\r\n");
}

TEST(HttpGetToFile, FeedsTheHashWithEveryByteWritten) {
  test::HttpTestServer server;
  server.ServeGenerated("/g", 5 * 1024 * 1024 + 3);
  test::TempDir dir;
  const std::string arq = dir.file("g");
  test::WriteFile(arq, "");
  Sha256Paralelo hash;
  HttpOptions options;
  options.hash = &hash;
  {
    const int fd = ::open(arq.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    HttpGetToFile(server.url("/g"), fd, options);
    ::close(fd);
  }
  EXPECT_EQ(hash.HexFinal(), test::Sha256Sum(test::ReadFile(arq)));
}

}  // namespace
}  // namespace nuv::net
