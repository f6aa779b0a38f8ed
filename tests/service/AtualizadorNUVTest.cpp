/*
 * Drives the updater service host TAtualizadorNUV through its service callbacks and its update
 * cycles. Every collaborator comes from a factory of doubles that record their calls in a shared
 * Journal. Each test writes Download.ini, builds the host with Criar and usually starts it. A
 * cycle then runs either directly through AtualizarAgora or from the asio event loop, where the 1
 * ms timer ticks against a fixed clock. Results are checked in three places: the activity-log
 * lines in the temp folder, the journal of calls, and the captured event-log entries. The
 * terminate and stop flags are process-wide, so they are reset around the tests that raise them.
 */
#include "service/AtualizadorNUV.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <asio/post.hpp>
#include <csignal>
#include <filesystem>
#include <optional>

#include "platform/Application.h"
#include "platform/ExePath.h"
#include "platform/NUVVersao.h"
#include "platform/StopRequest.h"
#include "service/ServiceTestSupport.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using test::EventCapture;
using test::FakeDownload;
using test::FakeInstalador;
using test::FakeNuvDown;
using test::Journal;
using test::LogMessages;
using test::ModuloSpec;
using Strings = std::vector<std::string>;

// A host built from doubles, with its log, settings and download folder in a temp folder.
class HostTest : public ::testing::Test {
 protected:
  // The terminate request outlives a test that raises it. Clearing it on both sides keeps it from
  // ending the ticks of another test.
  void SetUp() override { platform::ResetApplicationTerminateForTests(); }
  void TearDown() override { platform::ResetApplicationTerminateForTests(); }

  void Configurar(const std::string& horarios, bool automatico = true) {
    // SALVAR points the download folder at <temp>/baixados/, ATUALIZAR is 1 or 0, and HORARIOS is
    // passed through unchanged so tests can feed malformed schedules.
    test::WriteFile(dir.file("Download.ini"), "[NUVDOW]\r\nSALVAR=" + dir.path() + "baixados/\r\n[ATUALIZADOR]\r\nATUALIZAR=" +
                                                  (automatico ? "1" : "0") + "\r\nHORARIOS=" + horarios + "\r\n");
  }

  std::unique_ptr<TAtualizadorNUV> Criar(std::vector<ModuloSpec> modulos) {
    TAtualizadorFabrica f;
    // Records the catalogue request with its repository name and keeps the newest FakeNuvDown in
    // nuvdown. falhasLista is copied in at creation, so it must be set before the host asks for
    // the catalogue.
    f.nuvDown = [this, modulos](TNuvDownRepositorio r) {
      journal->Add("catalogo " + RepositorioName(r));
      nuvdown = std::make_shared<FakeNuvDown>(journal, modulos);
      nuvdown->falhas = falhasLista;
      return nuvdown;
    };
    f.download = [this] { return std::make_shared<FakeDownload>(journal, dir.file("Download.ini")); };
    f.instaladorNuvdow = [this](TNuvDownRepositorio r) {
      return std::make_shared<FakeInstalador>(journal, "nuvdow", RepositorioName(r));
    };
    // Builds an installer factory for one type label. The double records "<label> <module name> em
    // <folder>" when run, as the expected journals show.
    auto por = [this](const char* tipo) {
      return [this, tipo](TNuvDownloadModulo& m, std::shared_ptr<INUVProgressBar>) { return std::make_shared<FakeInstalador>(journal, tipo, m.nome); };
    };
    f.instaladorNuvdef = por("nuvdef");
    f.instaladorAjuda = por("ajuda");
    f.instaladorZip = por("zip");
    // The fixed version appears in the start line and in the service description.
    f.versaoExe = [] { return "7.1.0.0"; };
    f.definirFaseRelease = [this] { journal->Add("fase RELEASE"); };
    f.descricaoServico = [this](const std::string& s, const std::string& d) { journal->Add("descricao " + s + ": " + d); };
    TAtualizadorOpcoes o;
    o.pastaLog = dir.path();
    o.relogio = clock;
    // A 1 ms interval makes the timer tick often enough for the event-loop tests.
    o.intervalo = std::chrono::milliseconds(1);
    return std::make_unique<TAtualizadorNUV>(io, std::move(f), o);
  }

  void Iniciar(TAtualizadorNUV& host) {
    // Starting from true lets the assertion catch a host that reports a refused start.
    bool started = true;
    host.ServiceStart(started);
    ASSERT_TRUE(started);
  }

  // Runs the event loop until pred holds (the timer ticks every millisecond).
  template <typename Pred>
  void RodarAte(Pred pred) {
    // Each pass waits at most 50 ms for one handler. The final assertion turns a condition that is
    // never reached into a failure instead of an endless loop.
    for (int i = 0; i < 200000 && !pred(); ++i) io.run_one_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(pred());
  }

  // An absent log file reads as no lines, so tests that expect nothing written can still call Log.
  Strings Log() { return test::FileExists(dir.file("AtualizadorServico.log")) ? LogMessages(dir.file("AtualizadorServico.log")) : Strings{}; }
  Strings LogDesde(size_t n) {
    Strings all = Log();
    // n is clamped to the line count, so asking past the end gives an empty list.
    return Strings(all.begin() + static_cast<long>(std::min(n, all.size())), all.end());
  }

  test::TempDir dir;
  asio::io_context io;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  // 08:05:10 falls in the 08:05 minute most tests schedule.
  std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(test::LocalTime(8, 5, 10));
  std::shared_ptr<FakeNuvDown> nuvdown;
  int falhasLista = 0;
  EventCapture events;
};

TEST_F(HostTest, StartWritesTheTwoLinesAndArmsTheTimerOnlyWithAutomaticUpdates) {
  // Both passes share the temp folder and the journal. The log and the journal grow across passes,
  // so the log check takes the last two lines, and journal indices 0 and 1 come from the first
  // pass.
  for (bool automatico : {true, false}) {
    Configurar(" 08:05 ; 12:30;23:59", automatico);
    auto host = Criar({});
    host->ServiceCreate();
    Iniciar(*host);
    EXPECT_EQ(host->TimerHabilitado(), automatico);
    EXPECT_EQ(host->IntervaloTimer(), std::chrono::milliseconds(1));
    // The spaces in " 08:05 ; 12:30" are trimmed in the logged schedule.
    EXPECT_EQ(LogDesde(Log().size() - 2),
              (Strings{"Serviço Iniciado. Versão: 7.1.0.0", "Horários Agendados: 08:05;12:30;23:59"}));
    // The release phase is set before the catalogue is created.
    EXPECT_EQ(journal->Get()[0], "fase RELEASE");
    EXPECT_EQ(journal->Get()[1], "catalogo REPO_VERSAO");
  }
  // Every activity-log line is also an information entry of the service.
  auto entries = events.Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].source, "AtualizadorNUV");
  EXPECT_EQ(entries[0].type, platform::TEventType::Information);
  EXPECT_EQ(entries[0].text, "Serviço Iniciado. Versão: 7.1.0.0");
}

// Before ServiceStart the stop and pause requests are refused and logged. After it, a pause keeps
// the timer and a stop turns it off. The expected log gives the exact order.
TEST_F(HostTest, StopAndPauseAreRefusedBeforeTheUpdaterExistsAndAcceptedAfter) {
  Configurar("08:05");
  auto host = Criar({});
  bool stopped = true, paused = true;
  host->ServiceStop(stopped);
  host->ServicePause(paused);
  EXPECT_FALSE(stopped);
  EXPECT_FALSE(paused);
  Iniciar(*host);
  host->ServicePause(paused);
  EXPECT_TRUE(paused);
  EXPECT_TRUE(host->TimerHabilitado()) << "a pause leaves the schedule running";
  host->ServiceStop(stopped);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(host->TimerHabilitado());
  host->ServiceShutdown();
  EXPECT_EQ(Log(), (Strings{"Tentativa de Parar o Serviço Cancelada", "Tentativa de Pausar Serviço Falhou",
                            "Serviço Iniciado. Versão: 7.1.0.0", "Horários Agendados: 08:05", "Serviço Pausado",
                            "Serviço Parado", "Serviço Shutdown"}));
}

// The host is never started here, so the journal holds only the description call and no catalogue
// request.
TEST_F(HostTest, AfterInstallWritesTheDescriptionThenTheLine) {
  Configurar("");
  auto host = Criar({});
  host->ServiceAfterInstall();
  host->ServiceAfterUninstall();
  EXPECT_EQ(journal->Get(), (Strings{"descricao AtualizadorNUV: Serviço do Atualizador do NUV 7.1.0.0"}));
  EXPECT_EQ(Log(), (Strings{"Serviço Instalado", "Serviço Desinstalado"}));
}

TEST_F(HostTest, CycleDownloadsAndInstallsFlaggedModulesInListOrder) {
  Configurar("08:05");
  // The false flag marks nuvfin as not to be updated, so it is neither downloaded nor installed.
  auto host = Criar({{"NUVCAD.zip", "nuvcad-7.1.0.3.zip"},
                     {"nuvfin.zip", "nuvfin-7.0.0.0.zip", false},
                     {"nuvdef7.zip", "nuvdef7-7.1.2.0.zip"},
                     {"NUVAJUDA.ZIP", "nuvajuda-1.0.0.0.zip"}});
  Iniciar(*host);
  const size_t inicio = Log().size();
  host->AtualizarAgora();
  const std::string pasta = dir.path() + "baixados/";
  EXPECT_EQ(LogDesde(inicio), (Strings{"Verificando Atualização", "Realizando Download do Módulo nuvcad-7.1.0.3.zip",
                                       "Instalando Módulo nuvcad-7.1.0.3.zip",
                                       "Realizando Download do Módulo nuvdef7-7.1.2.0.zip",
                                       "Instalando Módulo nuvdef7-7.1.2.0.zip",
                                       "Realizando Download do Módulo nuvajuda-1.0.0.0.zip",
                                       "Instalando Módulo nuvajuda-1.0.0.0.zip", "Sistema Atualizado"}));
  // Each download uses the version name in the URL and the list name as the file in the download
  // folder. nuvdef7 goes to the nuvdef installer, NUVAJUDA.ZIP to the help installer, and
  // NUVCAD.zip to the zip installer.
  Strings esperado{"catalogo REPO_VERSAO",
                   "lista",
                   "download http://repo/NUV/versao/nuvcad-7.1.0.3.zip -> " + pasta + "NUVCAD.zip",
                   "zip NUVCAD.zip em " + pasta,
                   "download http://repo/NUV/versao/nuvdef7-7.1.2.0.zip -> " + pasta + "nuvdef7.zip",
                   "nuvdef nuvdef7.zip em " + pasta,
                   "download http://repo/NUV/versao/nuvajuda-1.0.0.0.zip -> " + pasta + "NUVAJUDA.ZIP",
                   "ajuda NUVAJUDA.ZIP em " + pasta};
  EXPECT_EQ(journal->Get(), esperado);
  EXPECT_TRUE(host->TimerHabilitado());
}

// The special names are not downloaded; names without an installer give the error line.
TEST_F(HostTest, SpecialAndUnknownNames) {
  struct Caso {
    ModuloSpec modulo;
    Strings linhas;
    Strings chamadas;
  };
  const std::string pasta = dir.path() + "baixados/";
  // NUVDOW.ZIP is neither downloaded nor logged; the nuvdow installer gets the repository name.
  // nuvweb and NUV get the error line without a download. leiame.txt is downloaded, then has no
  // installer. Modulo.Zip shows that a mixed-case extension still reaches the zip installer.
  const std::vector<Caso> casos = {
      {{"NUVDOW.ZIP", "nuvdow-7.2.0.0.zip"}, {}, {"nuvdow REPO_VERSAO em " + pasta}},
      {{"nuvweb", "nuvweb-2.0.0.0"},
       {"Erro ao instalar: Não Existe Atualizador Definido para o módulo nuvweb Módulo: nuvweb-2.0.0.0"},
       {}},
      {{"NUV", "nuv-3.0.0.0"}, {"Erro ao instalar: Não Existe Atualizador Definido para o módulo NUV Módulo: nuv-3.0.0.0"}, {}},
      {{"leiame.txt", "leiame-1.0.0.0.txt"},
       {"Realizando Download do Módulo leiame-1.0.0.0.txt", "Instalando Módulo leiame-1.0.0.0.txt",
        "Erro ao instalar: Não Existe Atualizador Definido para o módulo leiame.txt Módulo: leiame-1.0.0.0.txt"},
       {"download http://repo/NUV/versao/leiame-1.0.0.0.txt -> " + pasta + "leiame.txt"}},
      {{"Modulo.Zip", "modulo-1.0.0.0.zip"},
       {"Realizando Download do Módulo modulo-1.0.0.0.zip", "Instalando Módulo modulo-1.0.0.0.zip"},
       {"download http://repo/NUV/versao/modulo-1.0.0.0.zip -> " + pasta + "Modulo.Zip", "zip Modulo.Zip em " + pasta}},
  };
  Configurar("08:05");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modulo.nome);
    // Each case builds its own host, so the journal starts empty. The log keeps growing, so inicio
    // is taken after the start lines.
    journal->events.clear();
    auto host = Criar({c.modulo});
    Iniciar(*host);
    const size_t inicio = Log().size();
    host->AtualizarAgora();
    // Every cycle here opens with "Verificando Atualização" and closes with "Sistema Atualizado",
    // whatever happens in between.
    Strings linhas{"Verificando Atualização"};
    linhas.insert(linhas.end(), c.linhas.begin(), c.linhas.end());
    linhas.push_back("Sistema Atualizado");
    EXPECT_EQ(LogDesde(inicio), linhas);
    Strings chamadas{"catalogo REPO_VERSAO", "lista"};
    chamadas.insert(chamadas.end(), c.chamadas.begin(), c.chamadas.end());
    EXPECT_EQ(journal->Get(), chamadas);
  }
}

TEST_F(HostTest, AFailingModuleIsLoggedAndTheCycleGoesOn) {
  Configurar("08:05");
  // The expected lines show what happens to each module: the falha download fails with HTTP 404,
  // the quebrado install reports a corrupted zip, and the relative path is rejected before any
  // download.
  auto host = Criar({{"falha.zip", "falha-1.0.0.0.zip"},
                     {"quebrado.zip", "quebrado-1.0.0.0.zip"},
                     {"../../etc/cron.d/x.zip", "x-1.0.0.0.zip"},
                     {"bom.zip", "bom-1.0.0.0.zip"}});
  Iniciar(*host);
  const size_t inicio = Log().size();
  host->AtualizarAgora();
  EXPECT_EQ(LogDesde(inicio),
            (Strings{"Verificando Atualização", "Realizando Download do Módulo falha-1.0.0.0.zip",
                     "Erro ao instalar: Erro HTTP 404 Módulo: falha-1.0.0.0.zip",
                     "Realizando Download do Módulo quebrado-1.0.0.0.zip", "Instalando Módulo quebrado-1.0.0.0.zip",
                     "Erro ao instalar: arquivo zip corrompido Módulo: quebrado-1.0.0.0.zip",
                     "Realizando Download do Módulo x-1.0.0.0.zip",
                     "Erro ao instalar: Nome de módulo inválido: ../../etc/cron.d/x.zip Módulo: x-1.0.0.0.zip",
                     "Realizando Download do Módulo bom-1.0.0.0.zip", "Instalando Módulo bom-1.0.0.0.zip",
                     "Sistema Atualizado"}));
  // No recorded call names cron.d, so the rejected name reached neither the download double nor an
  // installer.
  for (const std::string& e : journal->Get()) EXPECT_EQ(e.find("cron.d"), std::string::npos) << e;
}

// A module list that cannot be obtained: no activity-log line, an error entry under the
// executable's name, and the timer runs again so the next scheduled time is kept.
TEST_F(HostTest, AFailingModuleListLeavesNoLogLineAndTheNextTickRuns) {
  Configurar("08:05");
  // One list failure: the first cycle cannot get the module list.
  falhasLista = 1;
  auto host = Criar({{"nuvcad.zip", "nuvcad-1.0.0.0.zip"}});
  Iniciar(*host);
  const size_t inicio = Log().size();
  auto listas = [this] {
    int n = 0;
    for (const auto& e : journal->Get()) n += e == "lista";
    return n;
  };
  // Ticks run until the first list request, which fails.
  RodarAte([&] { return listas() >= 1; });
  EXPECT_EQ(LogDesde(inicio), Strings{});
  ASSERT_EQ(events.Errors().size(), 1u);
  // The failure becomes one error entry, filed under the executable's file name rather than the
  // service name.
  EXPECT_EQ(events.Errors()[0], "Download.csv indisponível");
  const auto entries = events.Entries();
  EXPECT_EQ(entries.back().source, platform::ExeFileName());
  // The clock still reads 08:05, so a later tick asks again and this time the cycle runs.
  RodarAte([&] { return listas() >= 2; });
  // Four lines: the check, the download, the install and "Sistema Atualizado".
  RodarAte([&] { return LogDesde(inicio).size() >= 4; });
  EXPECT_EQ(LogDesde(inicio)[0], "Verificando Atualização");
}

// A folder the service writes into as root must be its own: a world-writable download
// folder refuses the cycle with one log and system-log line, until it is mended.
TEST_F(HostTest, AWorldWritableDownloadFolderRefusesTheCycle) {
  Configurar("08:05");
  const std::string pasta = dir.path() + "baixados/";
  std::filesystem::create_directory(pasta);
  auto host = Criar({{"NUVCAD.zip", "nuvcad-7.1.0.3.zip"}});
  Iniciar(*host);
  // The folder is made world-writable after the start, so only the cycle sees the bad mode.
  ASSERT_EQ(::chmod(pasta.c_str(), 0777), 0);
  const size_t inicio = Log().size();
  host->AtualizarAgora();
  const Strings linhas = LogDesde(inicio);
  ASSERT_EQ(linhas.size(), 1u);
  EXPECT_NE(linhas[0].find(pasta), std::string::npos) << linhas[0];
  EXPECT_NE(linhas[0].find("modo 0777"), std::string::npos) << linhas[0];
  EXPECT_EQ(events.Errors(), Strings{linhas[0]});
  // Only the catalogue from the start was created; the refusal comes before the list is asked for.
  EXPECT_EQ(journal->Get(), Strings{"catalogo REPO_VERSAO"}) << "no list, no download";
  EXPECT_TRUE(host->TimerHabilitado());
  // With mode 0755 the same host runs the cycle to the end.
  ASSERT_EQ(::chmod(pasta.c_str(), 0755), 0);
  host->AtualizarAgora();
  EXPECT_EQ(LogDesde(inicio).back(), "Sistema Atualizado");
}

TEST_F(HostTest, TicksRunACycleOnlyAtAScheduledMinute) {
  // Only 08:06 is a valid HH:MM entry, so the 08:05:10 clock matches no scheduled minute.
  Configurar("08:06;8:05;08:05:10");
  auto host = Criar({});
  Iniciar(*host);
  io.run_for(std::chrono::milliseconds(30));  // some thirty ticks at 08:05
  EXPECT_EQ(journal->Get(), Strings{"catalogo REPO_VERSAO"});
  // 08:06:59 is still in the scheduled minute, so the next tick runs a cycle.
  clock->Set(test::LocalTime(8, 6, 59));
  RodarAte([&] { return journal->Get().size() >= 2; });
  EXPECT_EQ(journal->Get()[1], "lista");
}

// After a cycle that asked the application to terminate no further tick arrives: nothing is
// left for the event loop to run.
TEST_F(HostTest, TerminateRequestEndsTheTicks) {
  Configurar("08:05");
  auto host = Criar({{"nuvcad.zip", "nuvcad-1.0.0.0.zip"}});
  Iniciar(*host);
  // Raised before any tick: the first tick at 08:05 still runs one full cycle and then does not
  // arm the timer again.
  platform::RequestApplicationTerminate();
  // run_for returns early once the io_context runs out of work, which marks it stopped.
  io.run_for(std::chrono::seconds(20));
  EXPECT_TRUE(io.stopped()) << "the timer is still armed";
  int ciclos = 0;
  for (const auto& e : journal->Get()) ciclos += e == "lista";
  EXPECT_EQ(ciclos, 1);
  EXPECT_EQ(Log().back(), "Sistema Atualizado");
}

// A log that cannot be written is reported in the event log; the service starts and keeps
// its schedule all the same.
TEST_F(HostTest, AnUnwritableLogDoesNotStopTheService) {
  Configurar("08:05");
  // A plain file stands where the log folder should be, so every log write fails.
  test::WriteFile(dir.file("naopasta"), "");
  TAtualizadorFabrica f;
  f.nuvDown = [this](TNuvDownRepositorio) {
    return std::make_shared<FakeNuvDown>(journal, std::vector<ModuloSpec>{{"a.zip", "a-1.zip"}});
  };
  f.download = [this] { return std::make_shared<FakeDownload>(journal, dir.file("Download.ini")); };
  f.instaladorZip = [this](TNuvDownloadModulo& m, std::shared_ptr<INUVProgressBar>) { return std::make_shared<FakeInstalador>(journal, "zip", m.nome); };
  f.versaoExe = [] { return "7.1.0.0"; };
  TAtualizadorOpcoes o;
  o.pastaLog = dir.file("naopasta");
  // This test sets the cycle lock file explicitly.
  o.arquivoTrava = dir.file("trava");
  o.relogio = clock;
  o.intervalo = std::chrono::milliseconds(1);
  TAtualizadorNUV host(io, std::move(f), o);
  bool started = true;
  host.ServiceStart(started);
  EXPECT_TRUE(started);
  EXPECT_TRUE(host.TimerHabilitado());
  // This factory's nuvDown records no catalogue entry, so the three entries are the list, the
  // download and the zip install.
  RodarAte([&] { return journal->Get().size() >= 3; });  // lista, download, zip
  EXPECT_EQ(journal->Get()[2], "zip a.zip em " + dir.path() + "baixados/");
  const Strings erros = events.Errors();
  ASSERT_FALSE(erros.empty());
  EXPECT_NE(erros[0].find("Falha ao gravar o log de atividades"), std::string::npos) << erros[0];
  EXPECT_NE(erros[0].find("naopasta"), std::string::npos) << erros[0];
}

// Every setting that cannot be used as written gives one warning line at start, after the
// two start lines, naming the file, the key and the value; the service runs on what it could use.
TEST_F(HostTest, SettingsProblemsAreLoggedAtStart) {
  const std::string ini = dir.file("Download.ini");
  // A folder named Download.ini cannot be read as settings. The start then logs one error line
  // after the two start lines and leaves the timer off.
  std::filesystem::create_directory(ini);
  {
    auto host = Criar({});
    Iniciar(*host);
    const Strings log = Log();
    ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[2].rfind("Não foi possível ler o arquivo de configurações " + ini, 0), 0u) << log[2];
    EXPECT_FALSE(host->TimerHabilitado());
  }
  std::filesystem::remove(ini);
  const auto horario = [&](const std::string& h) {
    return "Aviso: " + ini + ": [ATUALIZADOR] HORARIOS: o horário agendado \"" + h +
           "\" nunca será atendido (use HH:MM, de 00:00 a 23:59)";
  };
  struct Caso {
    std::string atualizar;
    std::string horarios;
    Strings avisos;
    bool timer;
  };
  // "8:05", "24:00" and "08:00:00" are schedule entries that can never match. "sim" disables
  // automatic updates; "2" enables them, each with a warning. "0" with an empty schedule gives no
  // warning.
  const std::vector<Caso> casos = {
      {"1", "08:05;8:05;24:00", {horario("8:05"), horario("24:00")}, true},
      {"sim", "08:05", {"Aviso: " + ini + ": [ATUALIZADOR] ATUALIZAR=\"sim\" não é 0 nem 1; atualizações automáticas desativadas"}, false},
      {"2", "08:00:00", {"Aviso: " + ini + ": [ATUALIZADOR] ATUALIZAR=\"2\" não é 0 nem 1; atualizações automáticas ativadas",
                         horario("08:00:00")}, true},
      {"0", "", {}, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.atualizar + " " + c.horarios);
    // Removing the log per case makes LogDesde(2) skip exactly this start's two lines.
    std::filesystem::remove(dir.file("AtualizadorServico.log"));
    test::WriteFile(ini, "[ATUALIZADOR]\r\nATUALIZAR=" + c.atualizar + "\r\nHORARIOS=" + c.horarios + "\r\n");
    auto host = Criar({});
    Iniciar(*host);
    EXPECT_EQ(LogDesde(2), c.avisos);
    EXPECT_EQ(host->TimerHabilitado(), c.timer);
  }
}

// A module the list holds twice (in any case) is downloaded and installed once: a second
// install would make the ".old" copy the version this very cycle installed.
TEST_F(HostTest, AModuleListedTwiceIsInstalledOnce) {
  Configurar("08:05");
  auto host = Criar({{"nuvcad.zip", "nuvcad-7.1.0.3.zip"},
                     {"nuvfin.zip", "nuvfin-7.0.0.0.zip"},
                     {"NUVCAD.ZIP", "NUVCAD-7.1.0.3.zip"},
                     {"nuvcad.zip", "nuvcad-7.1.0.3.zip"}});
  // No ServiceStart here: AtualizarAgora creates the catalogue itself, which is why its entry
  // leads the journal.
  host->AtualizarAgora();
  const std::string pasta = dir.path() + "baixados/";
  // The duplicates, in either case, are dropped, and the first spelling, nuvcad.zip, is the one
  // downloaded and installed.
  EXPECT_EQ(journal->Get(), (Strings{"catalogo REPO_VERSAO", "lista",
                                     "download http://repo/NUV/versao/nuvcad-7.1.0.3.zip -> " + pasta + "nuvcad.zip",
                                     "zip nuvcad.zip em " + pasta,
                                     "download http://repo/NUV/versao/nuvfin-7.0.0.0.zip -> " + pasta + "nuvfin.zip",
                                     "zip nuvfin.zip em " + pasta}));
  EXPECT_EQ(Log().back(), "Sistema Atualizado");
}

// Another process holds the cycle lock: "/ATUALIZAR" touches nothing (not even the log); a
// tick writes one line per scheduled minute and runs the cycle at the first tick after the
// lock is free.
TEST_F(HostTest, TheCycleLockHeldElsewhere) {
  Configurar("08:05");
  auto host = Criar({{"nuvcad.zip", "nuvcad-7.1.0.3.zip"}});
  // The test holds the lock file itself, in place of another process.
  std::optional<platform::TFileLock> outro = platform::TFileLock::TryAcquire(host->ArquivoTrava());
  ASSERT_TRUE(outro.has_value());
  // The refusal comes before any catalogue call or log file is created.
  EXPECT_THROW(host->AtualizarAgora(), TNUVAtualizacaoEmAndamento);
  EXPECT_TRUE(journal->Get().empty());
  EXPECT_FALSE(test::FileExists(dir.file("AtualizadorServico.log")));

  Iniciar(*host);
  const size_t inicio = Log().size();
  // Thirty ticks within 08:05 give one "already in progress" line, not thirty.
  io.run_for(std::chrono::milliseconds(30));  // some thirty ticks at 08:05
  EXPECT_EQ(LogDesde(inicio), Strings{"Atualização já em andamento"});
  EXPECT_EQ(journal->Get(), Strings{"catalogo REPO_VERSAO"});
  // Releasing the lock lets the next tick inside the scheduled minute run the cycle.
  outro.reset();
  RodarAte([&] { return !LogDesde(inicio).empty() && Log().back() == "Sistema Atualizado"; });
  // Index 1, because index 0 is the line about the lock.
  EXPECT_EQ(LogDesde(inicio)[1], "Verificando Atualização");
}

// A stop requested while a module installs: that install finishes, no further module starts,
// "Sistema Atualizado" is not written and the timer stays off.
TEST_F(HostTest, AStopRequestEndsTheCycleAfterTheInstallInProgress) {
  Configurar("08:05");
  // The stop request is process-wide; it is cleared here and again at the end.
  platform::ResetStopRequest();
  struct Parando : INuvAtualizaModulo {
    std::shared_ptr<Journal> j;
    std::string nome;
    // Raises SIGTERM as a stop request in the middle of the install, then records that the install
    // still finished.
    void execute(const std::string&) override {
      platform::RequestStop(SIGTERM);
      j->Add("zip " + nome + " instalado por inteiro");
    }
  };
  // Rebuilt with an installer that raises the stop request while it runs.
  TAtualizadorFabrica fab;
  // Without a definirFaseRelease or catalogue entry in this factory, the journal starts at
  // "lista".
  fab.nuvDown = [this](TNuvDownRepositorio) {
    return std::make_shared<FakeNuvDown>(journal, std::vector<ModuloSpec>{{"a.zip", "a-1.zip"}, {"b.zip", "b-1.zip"}});
  };
  fab.download = [this] { return std::make_shared<FakeDownload>(journal, dir.file("Download.ini")); };
  fab.instaladorZip = [this](TNuvDownloadModulo& m, std::shared_ptr<INUVProgressBar>) {
    auto p = std::make_shared<Parando>();
    p->j = journal;
    p->nome = m.nome;
    return p;
  };
  fab.versaoExe = [] { return "7.1.0.0"; };
  TAtualizadorOpcoes o;
  o.pastaLog = dir.path();
  o.relogio = clock;
  o.intervalo = std::chrono::milliseconds(1);
  auto host = std::make_unique<TAtualizadorNUV>(io, std::move(fab), o);
  Iniciar(*host);
  const size_t inicio = Log().size();
  RodarAte([&] { return platform::StopRequested(); });
  // 30 more milliseconds of the event loop show that module b never starts.
  io.run_for(std::chrono::milliseconds(30));
  const std::string pasta = dir.path() + "baixados/";
  EXPECT_EQ(journal->Get(), (Strings{"lista", "download http://repo/NUV/versao/a-1.zip -> " + pasta + "a.zip",
                                     "zip a.zip instalado por inteiro"}));
  EXPECT_EQ(LogDesde(inicio), (Strings{"Verificando Atualização", "Realizando Download do Módulo a-1.zip",
                                       "Instalando Módulo a-1.zip"}));
  EXPECT_FALSE(host->TimerHabilitado());
  platform::ResetStopRequest();
}

}  // namespace
}  // namespace nuv
