// What the real service program takes from the update site: modules checked against the
// SHA-256 the list publishes, and the list itself against the maker's minisign key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "e2e/ServiceFolder.h"
#include "support/ZipWriter.h"
#include "support/TempDir.h"
#include "support/TrustTestSupport.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kNomeSite = "nuvrel-1.0.0.0.zip";
const std::string kCorrompido = "Arquivo Corrompido: Inicie a Atualização Novamente.";

std::string ZipBytes(const std::vector<ZipItem>& entries) {
  TempDir d;
  MakeZip(d.file("a.zip"), entries);
  return ReadFile(d.file("a.zip"));
}

const std::string& Modulo() {
  static const std::string bytes = ZipBytes({{"NUVREL.dat", "Relatórios\r\n"}});
  return bytes;
}
const std::string& OutroModulo() {  // opens as well, but is not what was published
  static const std::string bytes = ZipBytes({{"NUVREL.dat", "Relatórios trocados\r\n"}});
  return bytes;
}
const MinisignKey& Chave() {
  static const MinisignKey chave;
  return chave;
}
const MinisignKey& OutraChave() {
  static const MinisignKey chave;
  return chave;
}

struct Resultado {
  int codigo = -1;
  std::string err;
  Lines log;
  Lines pedidos;
  bool instalado = false;
  bool arquivoBaixado = false;
};

// One "/ATUALIZAR" cycle against a site publishing `lista` (and `assinatura` beside it when
// given), with the maker's public key beside the program when `chave` is set.
Resultado Ciclo(const std::string& lista, const std::optional<std::string>& assinatura, const MinisignKey* chave,
                const std::string& arquivo = Modulo(), bool listaPublicada = true) {
  ServiceFolder app;
  Repository repo;
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00\r\n");
  if (chave != nullptr) app.Put("Download.pub", chave->PublicKeyFile());
  if (listaPublicada) repo.PublishList(lista);
  if (assinatura) repo.Put("Download.csv.minisig", *assinatura);
  repo.Put(kNomeSite, arquivo);
  ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
  Resultado r;
  r.codigo = p.Wait(120s);
  r.err = p.Stderr();
  r.log = app.LogMessages();
  r.pedidos = repo.Fetched();
  r.instalado = app.Has("NUVREL.dat");
  r.arquivoBaixado = app.Has("nuvrel.zip");
  return r;
}

TEST(TrustedUpdate, ModulesAgainstThePublishedSha256) {
  const std::string hash = Sha256Sum(Modulo());
  std::string maiusculo = hash;
  std::transform(maiusculo.begin(), maiusculo.end(), maiusculo.begin(), [](unsigned char c) { return std::toupper(c); });
  const Lines instalado = {"Verificando Atualização", DownloadLine(kNomeSite), InstallLine(kNomeSite), "Sistema Atualizado"};
  const Lines corrompido = {"Verificando Atualização", DownloadLine(kNomeSite), ErrorLine(kCorrompido, kNomeSite),
                            "Sistema Atualizado"};
  const struct {
    const char* caso;
    std::string linha;
    std::string arquivo;
    bool instala;
  } casos[] = {
      {"no third field", "nuvrel.zip;1.0.0.0", Modulo(), true},
      {"matching hash", "nuvrel.zip;1.0.0.0;" + hash, Modulo(), true},
      {"matching hash in upper case", "nuvrel.zip;1.0.0.0;" + maiusculo, Modulo(), true},
      {"archive that is not the published one", "nuvrel.zip;1.0.0.0;" + hash, OutroModulo(), false},
      {"third field that is not a hash", "nuvrel.zip;1.0.0.0;versão-estável", OutroModulo(), true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const Resultado r = Ciclo(c.linha + "\r\n", std::nullopt, nullptr, c.arquivo);
    EXPECT_EQ(r.codigo, c.instala ? 0 : 1) << r.err;  // 1: a module failed
    EXPECT_EQ(r.pedidos, (Lines{"Download.csv", kNomeSite}));
    EXPECT_EQ(r.log, c.instala ? instalado : corrompido);
    EXPECT_EQ(r.instalado, c.instala);
    // The archive that did not match is not left in the download folder.
    EXPECT_EQ(r.arquivoBaixado, c.instala);
  }
}

TEST(TrustedUpdate, TheListAgainstTheMakersKey) {
  const std::string lista = "nuvrel.zip;1.0.0.0\r\n";
  const std::string assinada = Chave().Sign(lista);
  // The reference: a list that cannot be obtained at all.
  const Resultado semLista = Ciclo(lista, std::nullopt, nullptr, Modulo(), /*listaPublicada=*/false);
  ASSERT_EQ(semLista.codigo, 69);

  const Lines instalado = {"Verificando Atualização", DownloadLine(kNomeSite), InstallLine(kNomeSite), "Sistema Atualizado"};
  const struct {
    const char* caso;
    std::string lista;
    std::optional<std::string> assinatura;
    const MinisignKey* chave;
    const char* motivo;  // empty: the list is taken and the module installed
  } casos[] = {
      {"good signature", lista, assinada, &Chave(), ""},
      {"good legacy signature", lista, Chave().Sign(lista, true), &Chave(), ""},
      {"no signature file", lista, std::nullopt, &Chave(), "assinatura não obtida: Resposta HTTP 404"},
      {"signature of another list", lista, Chave().Sign("nuvcad.zip;1.0.0.0\r\n"), &Chave(), "não confere com o conteúdo"},
      {"signature by another key", lista, OutraChave().Sign(lista), &Chave(), "feita com outra chave"},
      {"malformed signature file", lista, std::string("untrusted comment: x\n\n"), &Chave(), "malformada"},
      {"list changed after signing", lista + "nuvcon.ini;1\r\n", assinada, &Chave(), "não confere com o conteúdo"},
      {"no key, a signature present", lista, OutraChave().Sign("outra"), nullptr, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const Resultado r = Ciclo(c.lista, c.assinatura, c.chave);
    if (*c.motivo == '\0') {
      EXPECT_EQ(r.codigo, 0) << r.err;
      EXPECT_EQ(r.log, instalado);
      EXPECT_TRUE(r.instalado);
      // Without a key the signature is never asked for.
      const Lines pedidos = c.chave != nullptr ? Lines{"Download.csv", "Download.csv.minisig", kNomeSite}
                                               : Lines{"Download.csv", kNomeSite};
      EXPECT_EQ(r.pedidos, pedidos);
    } else {
      // Refused exactly like a list that could not be obtained: nothing downloaded, nothing
      // installed, the reason on stderr.
      EXPECT_EQ(r.codigo, semLista.codigo) << r.err;
      EXPECT_EQ(r.log, semLista.log);
      EXPECT_EQ(r.pedidos, (Lines{"Download.csv", "Download.csv.minisig"}));
      EXPECT_FALSE(r.instalado);
      EXPECT_FALSE(r.arquivoBaixado);
      EXPECT_NE(r.err.find("Lista de atualizações recusada: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.motivo), std::string::npos) << r.err;
    }
  }
}

}  // namespace
}  // namespace nuv::test
