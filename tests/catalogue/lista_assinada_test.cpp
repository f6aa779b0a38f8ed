// The published list checked against the maker's minisign key, and the SHA-256 field of a
// line, against a loopback update site and signatures made by the real minisign tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/AssinaturaLista.h"
#include "catalogue/NuvDown.h"
#include "net/Http.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/TrustTestSupport.h"

namespace nuv {
namespace {

// Two entries with CR LF line ends; every case signs or alters these bytes.
const std::string kLista = "nuvcad.zip;2.0.0.0\r\nnuvfin.zip;1.0.0.0\r\n";
// 64 lowercase hex digits, the only form the third field of a line is taken for.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// One key for the whole file: minisign is quick, but not free.
const test::MinisignKey& Chave() {
  // The static local is made on first use and shared by every test in the file. OutraChave holds a
  // second, separate key.
  static const test::MinisignKey chave;
  return chave;
}
const test::MinisignKey& OutraChave() {
  static const test::MinisignKey chave;
  return chave;
}

std::string Motivo(const std::string& conteudo, const std::string& assinatura, const TChavePublicaLista& chave) {
  try {
    VerificaAssinaturaLista(conteudo, assinatura, chave);
    return "";
  } catch (const TAssinaturaInvalida& e) {
    return e.what();
  }
}

TEST(AssinaturaLista, SignaturesOfTheRealToolAgainstTheirKey) {
  // The key is read from the key file the tool writes; the test below shows its base64 line gives
  // the same key.
  const TChavePublicaLista chave = LerChavePublicaLista(Chave().PublicKeyFile());
  const std::string assinada = Chave().Sign(kLista);
  std::string comentarioTrocado = assinada;
  // 14 is the length of "lista de teste". Sign has to put that text in the trusted comment, or
  // find returns npos and replace throws.
  comentarioTrocado.replace(comentarioTrocado.find("lista de teste"), 14, "lista de TESTE");
  // As in the fixture tests, motivo is matched as a substring and "" means accepted. The legacy
  // case with a changed list appends a single space, so even a one-byte change must fail.
  const struct {
    const char* caso;
    std::string conteudo;
    std::string assinatura;
    const char* motivo;  // empty: accepted
  } casos[] = {
      {"prehashed (ED)", kLista, assinada, ""},
      {"legacy (Ed)", kLista, Chave().Sign(kLista, /*legacy=*/true), ""},
      {"empty list", "", Chave().Sign(""), ""},
      {"list changed after signing", kLista + "nuvcon.ini;1\r\n", assinada, "não confere com o conteúdo"},
      {"legacy, list changed", kLista + " ", Chave().Sign(kLista, true), "não confere com o conteúdo"},
      {"signature of another list", kLista, Chave().Sign("outra.zip;1.0\r\n"), "não confere com o conteúdo"},
      {"signed by another key", kLista, OutraChave().Sign(kLista), "feita com outra chave"},
      {"trusted comment altered", kLista, comentarioTrocado, "Comentário confiável"},
      {"empty signature file", kLista, "", "malformada"},
      {"not a signature", kLista, "<html>404</html>\n", "malformada"},
      {"base64 broken", kLista, "untrusted comment: x\nRW!!!!\ntrusted comment: y\nAAAA\n", "base64"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string motivo = Motivo(c.conteudo, c.assinatura, chave);
    if (*c.motivo == '\0') {
      EXPECT_EQ(motivo, "");
    } else {
      EXPECT_NE(motivo.find(c.motivo), std::string::npos) << motivo;
    }
  }
}

TEST(AssinaturaLista, KeyFromTheFileOrItsBase64LineAndMalformedKeysRefused) {
  const TChavePublicaLista doArquivo = LerChavePublicaLista(Chave().PublicKeyFile());
  // The key file and its bare base64 line must give the same id and bytes, and the line form must
  // still verify a real signature.
  const TChavePublicaLista daLinha = LerChavePublicaLista(Chave().PublicKeyLine());
  EXPECT_EQ(doArquivo.id, daLinha.id);
  EXPECT_EQ(doArquivo.chave, daLinha.chave);
  EXPECT_EQ(Motivo(kLista, Chave().Sign(kLista), daLinha), "");
  // Refused: empty, a comment alone, a truncated start, and the key line given twice.
  for (const std::string& ruim : {std::string(), std::string("untrusted comment: só comentário\n"),
                                 std::string("RWQ"), Chave().PublicKeyLine() + "\n" + Chave().PublicKeyLine()}) {
    SCOPED_TRACE(ruim);
    EXPECT_THROW(LerChavePublicaLista(ruim), TAssinaturaInvalida);
  }
}

// The catalogue fetching the list and its signature.
class ListaAssinada : public ::testing::Test {
 protected:
  // Each test starts with the site on its own server and no key in the environment.
  void SetUp() override {
    setenv("NUV_URL_SITE", server.url("/Web").c_str(), 1);
    unsetenv(kVariavelChaveLista);
  }
  // Clears the key variable that the tests set, so it cannot carry into the next test.
  void TearDown() override { unsetenv(kVariavelChaveLista); }

  // With std::nullopt no signature route is served, and one served before is left in place.
  void Publish(const std::string& lista, const std::optional<std::string>& assinatura) {
    server.Serve("/Web/NUV/versao/Download.csv", lista);
    if (assinatura) server.Serve("/Web/NUV/versao/Download.csv.minisig", *assinatura);
  }
  // The catalogue's error, empty when it returned a list.
  std::string Erro() {
    try {
      // Any exception that is not an HttpError leaves the test as an error.
      TNuvDown(TNuvDownRepositorio::REPO_VERSAO, exe.path()).createModulosFromXml(nullptr, nullptr);
      return "";
    } catch (const net::HttpError& e) {  // the error of a list that could not be obtained
      return e.what();
    }
  }

  test::HttpTestServer server;
  test::TempDir exe;
};

TEST_F(ListaAssinada, WithAKeyOnlyTheSignedListIsTaken) {
  // The key file beside the executable makes the catalogue fetch and check a signature.
  test::WriteFile(exe.file("Download.pub"), Chave().PublicKeyFile());
  Publish(kLista, Chave().Sign(kLista));
  EXPECT_EQ(Erro(), "");

  // The list changes but the signature served before stays, so the check must report a mismatch.
  Publish(kLista + "nuvcon.ini;1\r\n", std::nullopt);
  EXPECT_NE(Erro().find("Lista de atualizações recusada: Assinatura da lista não confere"), std::string::npos);

  // A new server that serves only the list, so the signature request gets a 404.
  test::HttpTestServer vazio;
  setenv("NUV_URL_SITE", vazio.url("/Web").c_str(), 1);
  vazio.Serve("/Web/NUV/versao/Download.csv", kLista);
  const std::string semAssinatura = Erro();
  EXPECT_NE(semAssinatura.find("recusada: assinatura não obtida: Resposta HTTP 404"), std::string::npos) << semAssinatura;
  // The signature is looked for beside the list.
  EXPECT_EQ(vazio.Requests().back().path, "/Web/NUV/versao/Download.csv.minisig");
}

TEST_F(ListaAssinada, KeyFromTheEnvironmentWinsOverTheFile) {
  test::WriteFile(exe.file("Download.pub"), OutraChave().PublicKeyFile());
  // The environment holds the right key while the file holds the other one. Acceptance shows the
  // variable is used first.
  setenv(kVariavelChaveLista, Chave().PublicKeyLine().c_str(), 1);
  Publish(kLista, Chave().Sign(kLista));
  EXPECT_EQ(Erro(), "");
  // An unreadable key in the variable refuses the list; the catalogue does not fall back to the
  // file.
  setenv(kVariavelChaveLista, "não é uma chave", 1);
  EXPECT_NE(Erro().find("recusada: Chave pública da lista"), std::string::npos);
}

TEST_F(ListaAssinada, WithoutAKeyNothingChanges) {
  Publish(kLista, "assinatura que ninguém lê");
  EXPECT_EQ(Erro(), "");
  // Only one request: with no key, the signature is not even asked for.
  EXPECT_EQ(server.Requests().size(), 1u);  // only the list
  // A key file that cannot be read refuses the list rather than taking it unchecked.
  test::WriteFile(exe.file("Download.pub"), "lixo\n");
  EXPECT_NE(Erro().find("recusada"), std::string::npos);
}

// Expected: b, plain lowercase hash; c, uppercase, stored lowercase; d, too short; e, a non-hex g;
// f, 65 digits. Only b and c get a hash, and the version field comes through unchanged in every
// case.
TEST_F(ListaAssinada, ThirdFieldIsTheSha256OnlyWhenItIs64HexDigits) {
  std::string maiusculo = kHash;
  // The uppercase form of kHash for line c.
  for (char& c : maiusculo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Publish("a.zip;1.0\r\nb.zip;1.0;" + kHash + "\r\nc.zip;1.0;" + maiusculo + "\r\nd.zip;1.0;abc\r\ne.zip;1.0;" +
              kHash.substr(1) + "g\r\nf.zip;1.0;" + kHash + "0\r\n",
          std::nullopt);
  auto lista = TNuvDown(TNuvDownRepositorio::REPO_VERSAO, exe.path()).createModulosFromXml(nullptr, nullptr);
  ASSERT_EQ(lista.size(), 6u);
  const char* esperados[] = {"", kHash.c_str(), kHash.c_str(), "", "", ""};
  for (size_t i = 0; i < lista.size(); ++i) {
    SCOPED_TRACE(lista[i]->nome);
    EXPECT_EQ(lista[i]->sha256, esperados[i]);
    EXPECT_EQ(lista[i]->versaoSite, "1.0");
  }
}

TEST(ListaHttps, TheListOverHttpsIsTakenOnlyFromAVerifiedServer) {
  test::TestCa ca;
  test::TempDir site, exe;
  std::filesystem::create_directories(site.file("Web/NUV/versao"));
  test::WriteFile(site.file("Web/NUV/versao/Download.csv"), kLista);
  test::HttpsTestServer https(ca, site.path());
  setenv("NUV_URL_SITE", https.url("/Web").c_str(), 1);
  unsetenv(kVariavelChaveLista);
  // Made once, then used with and without NUV_CA_FILE. The outcome changes between calls, so the
  // variable is read on each fetch.
  TNuvDown catalogo(TNuvDownRepositorio::REPO_VERSAO, exe.path());
  setenv("NUV_CA_FILE", ca.caFile().c_str(), 1);
  // With the test authority's file, the HTTPS server is verified and both entries arrive.
  EXPECT_EQ(catalogo.createModulosFromXml(nullptr, nullptr).size(), 2u);
  unsetenv("NUV_CA_FILE");
  // Without the file, the server's certificate is not known to the system's authorities and the
  // fetch must end in a TlsError.
  try {
    catalogo.createModulosFromXml(nullptr, nullptr);
    ADD_FAILURE() << "a server the system's authorities do not know was trusted";
  } catch (const net::TlsError& e) {
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
}

// The warning text appears only for a plain HTTP site with no key. An https URL, or a key file
// beside the executable, silences it.
TEST(AvisoListaNaoAutenticada, OnlyForPlainHttpWithoutAKey) {
  test::TempDir exe;
  unsetenv(kVariavelChaveLista);
  EXPECT_NE(AvisoListaNaoAutenticada("http://h/Web", exe.path()).find("não são autenticados"), std::string::npos);
  EXPECT_EQ(AvisoListaNaoAutenticada("https://h/Web", exe.path()), "");
  test::WriteFile(exe.file("Download.pub"), Chave().PublicKeyFile());
  EXPECT_EQ(AvisoListaNaoAutenticada("http://h/Web", exe.path()), "");
}

}  // namespace
}  // namespace nuv
