// The catalogue fetching the module list and its minisign signature from a loopback update
// site (tests/support/site_server.py, a Linux process under Wine too), with the key beside the
// executable: the signed list is taken, a changed list or another key's signature refuses it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/AssinaturaLista.h"
#include "catalogue/NuvDown.h"
#include "net/Http.h"
#include "platform/Utf8Path.h"
#include "support/PythonServer.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

std::string Dado(const std::string& nome) { return test::ReadFile(std::string(NUV_TEST_DATA_DIR) + "/" + nome); }

// On Windows the variable is set through _putenv_s; elsewhere setenv overwrites any existing
// value.
void DefineVariavel(const char* nome, const std::string& valor) {
#ifdef _WIN32
  _putenv_s(nome, valor.c_str());
#else
  ::setenv(nome, valor.c_str(), 1);
#endif
}

void RemoveVariavel(const char* nome) {
#ifdef _WIN32
  // _putenv_s with an empty value removes the variable.
  _putenv_s(nome, "");
#else
  ::unsetenv(nome);
#endif
}

// On Windows the Python server runs as a Linux process, so it gets the Unix form of the folder's
// path.
std::string CaminhoDoServidor(const std::string& pasta) {
#ifdef _WIN32
  return test::UnixPathOf(pasta);
#else
  return pasta;
#endif
}

class ListaAssinadaNoSite : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder the list is served from exists before the server starts with the site as its
    // root.
    std::filesystem::create_directories(platform::Utf8Path(site_.file("Web/NUV/versao")));
    servidor_ = std::make_unique<test::PythonServer>(
        "site_server.py", std::vector<std::string>{"--root", CaminhoDoServidor(site_.path())});
    DefineVariavel("NUV_URL_SITE", "http://127.0.0.1:" + std::to_string(servidor_->port()) + "/Web");
    // The key comes from the environment before the file, so the variable is cleared to test only
    // the key file beside the executable.
    RemoveVariavel(kVariavelChaveLista);
  }
  void TearDown() override { RemoveVariavel("NUV_URL_SITE"); }

  void Publica(const std::string& nome, const std::string& bytes) {
    test::WriteFile(site_.file("Web/NUV/versao/" + nome), bytes);
  }
  // The catalogue's error, empty when it returned the list's two modules.
  std::string Erro() {
    try {
      // exe_ is passed as the executable's folder; that is where the catalogue looks for the key
      // file.
      const auto lista = TNuvDown(TNuvDownRepositorio::REPO_VERSAO, exe_.path()).createModulosFromXml(nullptr, nullptr);
      // Any other count is returned as text, so the expectation shows it.
      return lista.size() == 2 ? "" : "a list of " + std::to_string(lista.size()) + " modules";
    } catch (const net::HttpError& e) {  // the error of a list that could not be obtained
      return e.what();
    }
  }

  test::TempDir site_, exe_;
  std::unique_ptr<test::PythonServer> servidor_;
};

TEST_F(ListaAssinadaNoSite, OnlyTheListSignedWithTheKeyIsTaken) {
  test::WriteFile(exe_.file(kArquivoChaveLista), Dado("chave.pub"));
  const struct {
    const char* caso;
    std::string lista;
    std::string assinatura;  // empty: none published
    const char* erro;        // empty: taken
  } casos[] = {
      {"prehashed signature", Dado("Download.csv"), Dado("Download.csv.minisig"), ""},
      {"legacy signature", Dado("Download.csv"), Dado("Download.csv.legacy.minisig"), ""},
      {"list changed on the site", Dado("Download.csv") + "nuvcon.ini;1\r\n", Dado("Download.csv.minisig"),
       "Lista de atualizações recusada: Assinatura da lista não confere com o conteúdo"},
      {"signed by another key", Dado("Download.csv"), Dado("Download.csv.outra.minisig"),
       "Lista de atualizações recusada: Assinatura da lista feita com outra chave"},
      {"no signature published", Dado("Download.csv"), "", "Lista de atualizações recusada: assinatura não obtida"},
  };
  // Every case publishes the list and its signature again. The case with no signature removes the
  // one a former case left, so the server answers it with nothing.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Publica("Download.csv", c.lista);
    if (c.assinatura.empty()) {
      std::filesystem::remove(platform::Utf8Path(site_.file("Web/NUV/versao/Download.csv.minisig")));
    } else {
      Publica("Download.csv.minisig", c.assinatura);
    }
    const std::string erro = Erro();
    if (*c.erro == '\0') {
      EXPECT_EQ(erro, "");
    } else {
      // rfind at position 0 checks that the error starts with the expected text. Anything after
      // it, such as detail from the transfer, may vary.
      EXPECT_EQ(erro.rfind(c.erro, 0), 0u) << erro;
    }
  }
}

// With no key, neither the environment variable nor a key file, even text that is not a signature
// does not stop the list.
TEST_F(ListaAssinadaNoSite, WithoutAKeyTheListIsTakenUnchecked) {
  Publica("Download.csv", Dado("Download.csv"));
  Publica("Download.csv.minisig", "assinatura que ninguém lê");
  EXPECT_EQ(Erro(), "");
}

}  // namespace
}  // namespace nuv
