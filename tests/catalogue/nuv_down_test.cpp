// The module catalogue against a loopback update web server and real executables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CentralStub.h"
#include "support/RecordingSinks.h"
#include "catalogue/NuvDown.h"
#include "contracts/NUVException.h"
#include "net/Http.h"
#include "platform/EventLog.h"
#include "platform/NUVFuncoesAPI.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using test::ReadFile;
using test::WriteFile;

// Tests TNuvDown against a loopback HTTP server. It fetches a module list, pairs each line with
// the version read from an executable installed in a temporary folder, and marks entries for
// update. SetUp points NUV_URL_SITE at the server's "/Web" address, so every catalogue address is
// built under it. Publish places a list where a repository reads it, Install copies a fixture
// executable under a chosen name, and Catalogue builds a TNuvDown over the temporary folder. Later
// tests cover the progress and log sinks, the two web entries fed by a stubbed central server, and
// the lookup of a single entry by name.
const std::string kPe = std::string(NUV_SOURCE_DIR) + "/tests/platform/data/pe/";
const std::string kExe1234 = kPe + "module64-1.2.3.4.exe";   // fixed version 1.2.3.4
const std::string kExe32140 = kPe + "module32-3.2.1.40.exe"; // fixed version 3.2.1.40
const std::string kNoVersion = kPe + "noversion.exe";

class NuvDownTest : public ::testing::Test {
 protected:
  // This must run before any catalogue is built. The last argument of setenv is 1, so a value left
  // by an earlier test is replaced. The central endpoints are then pointed at loopback hosts, and
  // the kept central host is reset so one test's choice does not carry into the next.
  void SetUp() override {
    setenv("NUV_URL_SITE", server.url("/Web").c_str(), 1);
    test::UseLoopbackCentralEndpoints();
    TNUVFuncoesAPI::ResetIPValdranoOnlineForTests();
  }

  // The list is served at "/Web/NUV/<repo>/Download.csv", the folder per repository that the first
  // test checks; the default "versao" is the one REPO_VERSAO reads.
  void Publish(const std::string& list, const std::string& repo = "versao") {
    server.Serve("/Web/NUV/" + repo + "/Download.csv", list);
  }
  // copy_file with default options fails when the target already exists, so each name can be
  // installed only once per test.
  void Install(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(fixture, exe.file(name));
  }
  // Each call builds a fresh catalogue; building one removes a left-over Download.csv from the
  // folder, as the last test shows.
  TNuvDown Catalogue(TNuvDownRepositorio repo = TNuvDownRepositorio::REPO_VERSAO) {
    return TNuvDown(repo, exe.path());
  }

  test::HttpTestServer server;
  test::TempDir exe;  // stands for the executable's folder
};

TEST_F(NuvDownTest, RepositoryAddressPerRepository) {
  const struct {
    TNuvDownRepositorio repo;
    const char* folder;
  } cases[] = {{TNuvDownRepositorio::REPO_VERSAO, "versao"},
               {TNuvDownRepositorio::REPO_BETA, "beta"},
               {TNuvDownRepositorio::DEBUG, "debug"}};
  for (const auto& c : cases) {
    // A repository's address is the site URL plus "/NUV/", its folder and a trailing slash; entry
    // URIs are that address followed by nomeSite.
    EXPECT_EQ(Catalogue(c.repo).getURL(), server.url("/Web/NUV/") + c.folder + "/");
  }
}

TEST_F(NuvDownTest, PublishedNewerThanInstalledIsMarkedForUpdate) {
  Install(kExe1234, "nuvdow.exe");
  Publish("nuvdow.zip;2.0.0.1\r\n");
  auto lista = Catalogue().createModulosFromXml(nullptr, nullptr);
  ASSERT_EQ(lista.size(), 1u);
  const TNuvDownloadModulo& m = *lista[0];
  EXPECT_EQ(m.nome, "nuvdow.zip");
  EXPECT_EQ(m.versaoSite, "2.0.0.1");
  EXPECT_EQ(m.versaoLocal, "1.2.3.4");
  EXPECT_EQ(m.nomeSite, "nuvdow-2.0.0.1.zip");
  EXPECT_EQ(m.nomeLocal, "nuvdow-1.2.3.4.zip");
  EXPECT_EQ(m.uri, server.url("/Web/NUV/versao/nuvdow-2.0.0.1.zip"));
  EXPECT_TRUE(m.atualizar);
  // The request was a plain GET of the list.
  auto reqs = server.Requests();
  // Only the list is requested: the installed version is read from the executable in the folder,
  // not fetched.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/Web/NUV/versao/Download.csv");
}

TEST_F(NuvDownTest, EntriesFollowTheLinesOfTheList) {
  Install(kExe1234, "nuvdow.exe");
  Install(kExe32140, "Modulo.exe");
  Install(kNoVersion, "semversao.exe");
  Publish(
      "nuvdow.zip;1.2.3.4\r\n"               // same version
      "naoinstalado.zip;1.0.0.0\r\n"         // not installed
      "NUVDADOS.zip;1.0.0.0\r\n"             // needs NUVDADOS.exe
      "nuvdados.ZIP;1.0.0.0\r\n"
      "semextensao;1.0\r\n"
      "Modulo.ZIP 3.2.1.41\r\n"               // blank instead of ";"
      "Modulo.zip;3.2.1.40;ignorado\r\n"     // third field ignored
      "semversao.zip;0.0.0.0\r\n"            // executable without version resource
      "nuvdow.exe;1.2.3.4\r\n"               // not a zip: the file itself
      "\"com espaço.zip\";1.0\r\n");
  const struct {
    const char *nome, *versaoSite, *versaoLocal, *nomeSite, *nomeLocal;
    bool atualizar;
  } expected[] = {
      {"nuvdow.zip", "1.2.3.4", "1.2.3.4", "nuvdow-1.2.3.4.zip", "nuvdow-1.2.3.4.zip", false},
      {"naoinstalado.zip", "1.0.0.0", "0.0.0.0", "naoinstalado-1.0.0.0.zip", "naoinstalado-0.0.0.0.zip", true},
      {"NUVDADOS.zip", "1.0.0.0", "0.0.0.0", "NUVDADOS-1.0.0.0.zip", "NUVDADOS-0.0.0.0.zip", false},
      {"nuvdados.ZIP", "1.0.0.0", "0.0.0.0", "nuvdados-1.0.0.0.zip", "nuvdados-0.0.0.0.zip", false},
      {"semextensao", "1.0", "0.0.0.0", "semextensao-1.0", "semextensao-0.0.0.0", true},
      {"Modulo.ZIP", "3.2.1.41", "3.2.1.40", "Modulo-3.2.1.41.zip", "Modulo-3.2.1.40.zip", true},
      {"Modulo.zip", "3.2.1.40", "3.2.1.40", "Modulo-3.2.1.40.zip", "Modulo-3.2.1.40.zip", false},
      {"semversao.zip", "0.0.0.0", "0.0.0.0", "semversao-0.0.0.0.zip", "semversao-0.0.0.0.zip", false},
      {"nuvdow.exe", "1.2.3.4", "1.2.3.4", "nuvdow-1.2.3.4.exe", "nuvdow-1.2.3.4.exe", false},
      {"com espaço.zip", "1.0", "0.0.0.0", "com espaço-1.0.zip", "com espaço-0.0.0.0.zip", true},
  };
  auto lista = Catalogue().createModulosFromXml(nullptr, nullptr);
  // Every line gives one entry, duplicates included, such as the two Modulo lines.
  ASSERT_EQ(lista.size(), std::size(expected));
  for (size_t i = 0; i < lista.size(); ++i) {
    const auto& m = *lista[i];
    const auto& e = expected[i];
    SCOPED_TRACE(e.nome);
    EXPECT_EQ(m.nome, e.nome);
    EXPECT_EQ(m.versaoSite, e.versaoSite);
    EXPECT_EQ(m.versaoLocal, e.versaoLocal);
    EXPECT_EQ(m.nomeSite, e.nomeSite);
    EXPECT_EQ(m.nomeLocal, e.nomeLocal);
    EXPECT_EQ(m.uri, server.url("/Web/NUV/versao/") + e.nomeSite);
    EXPECT_EQ(m.atualizar, e.atualizar);
  }
}

TEST_F(NuvDownTest, VersionCarrierByExactNameElseTheOneNameThatMatchesIgnoringCase) {
  Install(kExe1234, "NUVCAD.EXE");        // only by case
  Install(kExe32140, "nuvfin.exe");       // exact, beside one that differs in case
  Install(kExe1234, "NUVFIN.exe");
  Install(kExe1234, "NuvEst.exe");        // two that match only ignoring case
  Install(kExe32140, "NUVEST.EXE");
  // nuvcad matches NUVCAD.EXE only by case. nuvfin has an exact nuvfin.exe beside NUVFIN.exe.
  // nuvest matches two names when case is ignored, and novo matches nothing.
  Publish("nuvcad.zip;1.2.3.4\r\nnuvfin.zip;1.0.0.0\r\nnuvest.zip;9.0.0.0\r\nnovo.zip;1.0\r\n");
  std::vector<std::string> erros;
  // Error events go to this capturing sink, and the sink is cleared right after the call, before
  // any ASSERT can leave the test with it still set.
  platform::SetEventLogSinkForTests(
      [&](const std::string&, platform::TEventType tipo, const std::string& texto) {
        if (tipo == platform::TEventType::Error) erros.push_back(texto);
      });
  auto log = std::make_shared<test::RecordingVerbose>();
  auto lista = Catalogue().createModulosFromXml(log, nullptr);
  platform::SetEventLogSinkForTests({});
  ASSERT_EQ(lista.size(), 4u);
  EXPECT_EQ(lista[0]->versaoLocal, "1.2.3.4");
  EXPECT_FALSE(lista[0]->atualizar);
  EXPECT_EQ(lista[1]->versaoLocal, "3.2.1.40");
  EXPECT_TRUE(lista[1]->atualizar);
  // Which of the two is installed cannot be told: that module is left alone, and says why.
  EXPECT_EQ(lista[2]->nome, "nuvest.zip");
  EXPECT_FALSE(lista[2]->atualizar);
  EXPECT_EQ(lista[2]->nomeSite, "nuvest-9.0.0.0.zip");
  // The single error names the module and both candidate executables, and the same text also
  // reaches the verbose log.
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_NE(erros[0].find("nuvest.zip"), std::string::npos) << erros[0];
  EXPECT_NE(erros[0].find("NUVEST.EXE"), std::string::npos) << erros[0];
  EXPECT_NE(erros[0].find("NuvEst.exe"), std::string::npos) << erros[0];
  EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), erros[0]), log->lines.end());
  EXPECT_TRUE(lista[3]->atualizar) << "the other modules go on";
  // Asked directly, the ambiguous name is an error.
  EXPECT_THROW(Catalogue().getVersaoLocal("nuvest.zip"), TNUVException);
  EXPECT_EQ(Catalogue().getVersaoLocal("NUVCAD.zip"), "1.2.3.4");
}

TEST_F(NuvDownTest, NuvdadosIsACandidateOnlyWhenItsExecutableIsThere) {
  Install(kExe1234, "NUVDADOS.exe");
  const struct {
    const char* list;
    bool atualizar;
  } cases[] = {{"nuvdados.zip;1.2.3.5", true}, {"NUVDADOS.ZIP;1.2.3.4", false}};
  for (const auto& c : cases) {
    Publish(c.list);
    auto lista = Catalogue().createModulosFromXml(nullptr, nullptr);
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]->versaoLocal, "1.2.3.4");
    EXPECT_EQ(lista[0]->atualizar, c.atualizar) << c.list;
  }
}

TEST_F(NuvDownTest, LineBreaksAndByteOrderMark) {
  // The last line needs no break, a CR alone ends a line, and a leading byte order mark does not
  // become part of the first name; an empty list gives no entries.
  const struct {
    const char* name;
    std::string list;
    std::vector<std::string> nomes;
  } cases[] = {
      {"CR LF with final break", "a.zip;1\r\nb.zip;2\r\n", {"a.zip", "b.zip"}},
      {"LF", "a.zip;1\nb.zip;2", {"a.zip", "b.zip"}},
      {"CR", "a.zip;1\rb.zip;2\r", {"a.zip", "b.zip"}},
      {"BOM", "\xEF\xBB\xBF" "a.zip;1\r\n", {"a.zip"}},
      {"empty list", "", {}},
  };
  for (const auto& c : cases) {
    Publish(c.list);
    auto lista = Catalogue().createModulosFromXml(nullptr, nullptr);
    std::vector<std::string> nomes;
    for (const auto& m : lista) nomes.push_back(m->nome);
    EXPECT_EQ(nomes, c.nomes) << c.name;
  }
}

// A bad line anywhere ends the whole call with a TNUVException. Its text gives the 1-based line
// number, the reason and the raw line in quotes, with unprintable bytes shown as '?'. An empty
// line fails in the middle, while a final line break is fine.
TEST_F(NuvDownTest, BadListsEndTheCallWithAClearError) {
  const struct {
    const char* name;
    std::string list;
    const char* message;
  } cases[] = {
      {"empty line in the middle", "a.zip;1\r\n\r\nb.zip;2\r\n",
       "Linha 2 da lista de atualizações inválida (menos de dois campos): \"\""},
      {"one field", "a.zip;1\r\nb.zip\r\n",
       "Linha 2 da lista de atualizações inválida (menos de dois campos): \"b.zip\""},
      {"binary bytes", std::string("\x00\x01\x02\x03\x04", 5),
       "Linha 1 da lista de atualizações inválida (menos de dois campos): \"?????\""},
      {"path in the name", "../../fora.zip;1.0\r\n",
       "Linha 1 da lista de atualizações inválida (nome de módulo inválido): \"../../fora.zip;1.0\""},
      {"quoted control character", "\"a\x01" "b.zip\";1.0",
       "Linha 1 da lista de atualizações inválida (nome de módulo inválido): \"\"a?b.zip\";1.0\""},
      {"path in the version", "a.zip;1/../../b\r\n",
       "Linha 1 da lista de atualizações inválida (versão inválida): \"a.zip;1/../../b\""},
  };
  for (const auto& c : cases) {
    Publish(c.list);
    auto bar = std::make_shared<test::RecordingProgressBar>();
    try {
      Catalogue().createModulosFromXml(nullptr, bar);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TNUVException& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
}

// Nothing is published, so the server answers 404 and net::HttpError reaches the caller. The only
// log line is the one written before the fetch, and the bar gets no maximum and no step.
TEST_F(NuvDownTest, HttpFailureReachesTheCallerBeforeAnyProgress) {
  auto bar = std::make_shared<test::RecordingProgressBar>();
  auto log = std::make_shared<test::RecordingVerbose>();
  EXPECT_THROW(Catalogue().createModulosFromXml(log, bar), net::HttpError);  // 404
  EXPECT_EQ(bar->max, 0);
  EXPECT_EQ(bar->steps, 0);
  EXPECT_EQ(log->lines, std::vector<std::string>{"Obtendo Lista de Atualizações"});
}

TEST_F(NuvDownTest, AHundredThousandLines) {
  std::string list;
  constexpr int kLinhas = 100000;
  // Builds the names m0 to m99999, each with version "1.0.<i>".
  for (int i = 0; i < kLinhas; ++i) list += "m" + std::to_string(i) + ".zip;1.0." + std::to_string(i) + "\r\n";
  Publish(list);
  auto bar = std::make_shared<test::RecordingProgressBar>();
  auto lista = Catalogue().createModulosFromXml(nullptr, bar);
  ASSERT_EQ(lista.size(), static_cast<size_t>(kLinhas));
  EXPECT_EQ(lista.back()->nomeSite, "m99999-1.0.99999.zip");
  // The maximum is the line count plus one: a step per line and a final step. A bar alone adds no
  // web entries, so no central server is needed here.
  EXPECT_EQ(bar->max, kLinhas + 1);
  EXPECT_EQ(bar->steps, kLinhas + 1);
}

// The web entries "nuv" and "nuvweb" are appended only when both a log and a bar are passed, and
// otherwise the list holds just the published lines. A bar, whenever it is given, counts lines
// plus one.
TEST_F(NuvDownTest, SinksDecideMessagesProgressAndWebModules) {
  Publish("a.zip;1\r\nb.zip;2\r\n");
  // Central server: module 2 ("nuv") and 1 ("nuvweb"). No "nuvcon.ini": the base-URL lookup
  // fails, which only clears the web entries' update mark.
  test::CentralStub central(test::CentralHost(1),
                            R"([{"id":1,"versaoDisponivel":"9.0.0.1"},{"id":2,"versaoDisponivel":"8.0.0.2"}])");

  const struct {
    const char* name;
    bool log, bar;
    std::vector<std::string> nomes;
  } cases[] = {
      {"neither", false, false, {"a.zip", "b.zip"}},
      {"log only", true, false, {"a.zip", "b.zip"}},
      {"bar only", false, true, {"a.zip", "b.zip"}},
      {"both", true, true, {"a.zip", "b.zip", "nuv", "nuvweb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = c.log ? std::make_shared<test::RecordingVerbose>() : nullptr;
    auto bar = c.bar ? std::make_shared<test::RecordingProgressBar>() : nullptr;
    auto lista = Catalogue().createModulosFromXml(log, bar);
    std::vector<std::string> nomes;
    for (const auto& m : lista) nomes.push_back(m->nome);
    EXPECT_EQ(nomes, c.nomes);
    if (bar) {
      EXPECT_EQ(bar->max, 3);
      EXPECT_EQ(bar->steps, 3);
    }
    if (log) {
      ASSERT_GE(log->lines.size(), 3u);
      EXPECT_EQ(log->lines[0], "Obtendo Lista de Atualizações");
      EXPECT_EQ(log->lines[1], "Verificando Versão Local do Módulo a.zip");
      EXPECT_EQ(log->lines[2], "Verificando Versão Local do Módulo b.zip");
    }
    if (c.log && c.bar) {
      const auto& nuv = *lista[2];
      EXPECT_EQ(nuv.nomeSite, "nuv");
      EXPECT_EQ(nuv.versaoSite, "8.0.0.2");
      EXPECT_FALSE(nuv.atualizar);
      // Web entries carry no download address and no local file name.
      EXPECT_TRUE(nuv.uri.empty());
      EXPECT_TRUE(nuv.nomeLocal.empty());
      const auto& nuvweb = *lista[3];
      EXPECT_EQ(nuvweb.nomeSite, "nuvweb");
      EXPECT_TRUE(nuvweb.versaoSite.empty());  // the lookup failed before it was asked
      EXPECT_FALSE(nuvweb.atualizar);
      // nuv's published-version check is logged after the two line messages, and it succeeds
      // before the base-URL lookup fails.
      EXPECT_EQ(log->lines[3], "Verificando Versão Disponível do NUV8");
    }
  }
}

// No central endpoint answers, so fetching nuv's published version throws and the whole call
// fails. This happens after the line's step and before the final step.
TEST_F(NuvDownTest, UnreachablePublishedVersionOfNuvEndsTheList) {
  Publish("a.zip;1\r\n");
  // No central endpoint answers.
  auto log = std::make_shared<test::RecordingVerbose>();
  auto bar = std::make_shared<test::RecordingProgressBar>();
  EXPECT_THROW(Catalogue().createModulosFromXml(log, bar), std::exception);
  EXPECT_EQ(bar->steps, 1);  // the line, not the final step
}

// The name is compared ignoring case, and the search stops at the first match. Lines after the
// match are not parsed, and a one-field line before it is accepted, though an empty line is not,
// as the next test shows.
TEST_F(NuvDownTest, OneEntryByName) {
  Install(kExe1234, "nuvdow.exe");
  Publish(
      "solto\r\n"                    // one field: fine for a line that does not match
      "outro.zip;1.0\r\n"
      "NUVDOW.ZIP;2.0.0.1\r\n"
      "nuvdow.zip;9.9.9.9\r\n"       // after the match: not examined
      "\r\n");                       // neither is this empty line
  auto log = std::make_shared<test::RecordingVerbose>();
  auto m = Catalogue().createModuloFromXml(log, "NuvDow.zip");
  ASSERT_NE(m, nullptr);
  // nome keeps the list's spelling, not the spelling that was asked for.
  EXPECT_EQ(m->nome, "NUVDOW.ZIP");
  EXPECT_EQ(m->versaoSite, "2.0.0.1");
  EXPECT_EQ(m->versaoLocal, "1.2.3.4");
  EXPECT_TRUE(m->atualizar);
  // No message for the line itself: the entry is built without the sink.
  EXPECT_EQ(log->lines, std::vector<std::string>{"Acessando " + server.url("/Web/NUV/versao/Download.csv")});

  Publish("solto\r\noutro.zip;1.0\r\n");
  // A name absent from the list gives nullptr, and fetching the list leaves no copy of it in the
  // folder.
  EXPECT_EQ(Catalogue().createModuloFromXml(nullptr, "ausente.zip"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(exe.file("Download.csv")));
}

TEST_F(NuvDownTest, OneEntryByNameFailsOnALineWithoutFieldsBeforeTheMatch) {
  // Each case must throw TNUVException as the full list would: an empty line before the match, a
  // matching line with one field, or a matching version containing "/".
  const struct {
    const char* name;
    const char* list;
  } cases[] = {
      {"empty line before the match", "a.zip;1\r\n\r\nalvo.zip;2\r\n"},
      {"matching line with one field", "alvo.zip\r\n"},
      {"matching line with an unsafe version", "alvo.zip;1/2\r\n"},
  };
  for (const auto& c : cases) {
    Publish(c.list);
    EXPECT_THROW(Catalogue().createModuloFromXml(nullptr, "alvo.zip"), TNUVException) << c.name;
  }
}

TEST_F(NuvDownTest, WebModulesByName) {
  test::CentralStub central(test::CentralHost(1), R"([{"id":3,"versaoDisponivel":"9.0.0.3"},{"id":4,"versaoDisponivel":"8.0.0.4"}])");
  // Asked by name, in any case, the web entries are built without fetching the list. Under
  // REPO_BETA nuv reads module 4, here 8.0.0.4.
  auto nuv = Catalogue(TNuvDownRepositorio::REPO_BETA).createModuloFromXml(nullptr, "NUV8");
  ASSERT_NE(nuv, nullptr);
  EXPECT_EQ(nuv->nome, "nuv");
  EXPECT_EQ(nuv->versaoSite, "8.0.0.4");
  auto nuvweb = Catalogue(TNuvDownRepositorio::REPO_BETA).createModuloFromXml(nullptr, "NuvWeb");
  ASSERT_NE(nuvweb, nullptr);
  EXPECT_EQ(nuvweb->nome, "nuvweb");
  // There is no nuvcon.ini, so the base-URL lookup fails and the mark stays clear.
  EXPECT_FALSE(nuvweb->atualizar);
  EXPECT_TRUE(server.Requests().empty());  // the list is not fetched for them
}

// Building the catalogue removes the stale Download.csv, and fetching the list afterwards writes
// none.
TEST_F(NuvDownTest, ALeftOverCopyOfTheListIsRemovedAndNoneIsWritten) {
  WriteFile(exe.file("Download.csv"), "velho;1\r\n");
  auto catalogue = Catalogue();
  EXPECT_FALSE(std::filesystem::exists(exe.file("Download.csv")));
  Publish("a.zip;1\r\n");
  catalogue.createModulosFromXml(nullptr, nullptr);
  EXPECT_FALSE(std::filesystem::exists(exe.file("Download.csv")));
}

}  // namespace
}  // namespace nuv
