// The service executable itself, run as a child process in a folder of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <cstdint>
#include <cstdlib>

#include "platform/Text.h"
#include "support/ChildProcess.h"
#include "service/ServiceTestSupport.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace nuv {
namespace {

using Strings = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// The status of the service waiting for its only scheduled time.
const std::string kEspera = "Aguardando a próxima atualização às 03:17";

class ServiceBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.file("NUVDOWService");
    std::filesystem::copy_file(NUV_SERVICE_EXE, exe);
    std::filesystem::create_directory(dir.file("baixados"));
    std::filesystem::create_directory(dir.file("units"));
    Configurar("03:17");
  }
  void Configurar(const std::string& horarios) {
    test::WriteFile(dir.file("Download.ini"), "[NUVDOW]\r\nSALVAR=" + dir.file("baixados/") +
                                                  "\r\n[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + horarios + "\r\n");
  }
  // A schedule that matches now and the next minute: the first tick runs a cycle.
  void ConfigurarParaAgora() {
    const std::time_t agora = std::time(nullptr);
    std::string horarios;
    for (std::time_t t : {agora, agora + 60}) {
      std::tm tm{};
      localtime_r(&t, &tm);
      char buf[8];
      std::strftime(buf, sizeof buf, "%H:%M", &tm);
      horarios += (horarios.empty() ? "" : ";") + std::string(buf);
    }
    Configurar(horarios);
  }
  Env Ambiente() const {
    return {{"NUV_UNIT_DIR", dir.file("units")}, {"NUV_URL_SITE", "http://127.0.0.1:9/Web"}, {"LC_ALL", "C"}};
  }
  test::RunResult Executar(const Strings& args, Env extra = {}) {
    Env env = Ambiente();
    for (const auto& [k, v] : extra) env[k] = v;
    return test::RunToEnd(exe, args, dir.path(), env);
  }
  std::string Log() const { return dir.file("AtualizadorServico.log"); }
  Strings Linhas() const { return test::FileExists(Log()) ? test::LogMessages(Log()) : Strings{}; }

  test::TempDir dir;
  std::string exe;
};

// The command lines an administrator tries: output, exit code, and nothing written.
TEST_F(ServiceBinary, CommandLinesGiveTheirOutputAndExitCode) {
  struct Caso {
    Strings args;
    int code;
    std::string out;  // a part of stdout ("" : stdout empty)
    std::string err;  // a part of stderr ("" : stderr empty)
  };
  const std::vector<Caso> casos = {
      {{"--version"}, 0, "NUVDOWService 7.1.0.0\n", ""},
      {{"/VERSION"}, 0, "NUVDOWService 7.1.0.0\n", ""},
      {{"--help"}, 0, "Códigos de saída:", ""},
      {{"/?"}, 0, "/VERIFICAR", ""},
      {{"-help", "/INSTALL"}, 0, "NUV_URL_SITE", ""},
      {{"ATUALIZAR"}, 64, "", "argumento desconhecido: ATUALIZAR\nUso: NUVDOWService"},
      {{"--install"}, 64, "", "argumento desconhecido: --install\n"},
      {{"/atualizar", "agora"}, 64, "", "argumento desconhecido: agora\n"},
      {{"/INSTALL", "x"}, 64, "", "Códigos de saída:"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = Executar(c.args);
    EXPECT_EQ(r.code, c.code);
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    } else if (c.args[0].find("ersion") != std::string::npos || c.args[0].find("VERSION") != std::string::npos) {
      EXPECT_EQ(r.out, c.out);
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
  // Nothing was started: no log, no lock, no unit.
  EXPECT_FALSE(test::FileExists(Log()));
  EXPECT_FALSE(test::FileExists(dir.file("AtualizadorNUV.lock")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("units")));
}

TEST_F(ServiceBinary, InstallAndUninstallTheUnit) {
  const std::string unit = dir.file("units/AtualizadorNUV.service");
  auto r = Executar({"/Install"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("instalado com sucesso"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("não pôde ser avisado"), std::string::npos) << r.err;
  const std::string texto = test::ReadFile(unit);
  EXPECT_NE(texto.find("ExecStart=\"" + exe + "\"\n"), std::string::npos) << texto;
  EXPECT_NE(texto.find("WorkingDirectory=" + dir.path().substr(0, dir.path().size() - 1) + "\n"), std::string::npos);
  EXPECT_NE(texto.find("Type=notify\n"), std::string::npos);
  EXPECT_NE(texto.find("Description=Serviço do Atualizador do NUV "), std::string::npos) << texto;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("units/multi-user.target.wants/AtualizadorNUV.service")));
  // The program's folder and the download folder stay writable in the sandbox.
  const std::string pasta = dir.path().substr(0, dir.path().size() - 1);
  EXPECT_NE(texto.find("ReadWritePaths=\"-" + pasta + "\" \"-" + dir.file("baixados") + "\"\n"), std::string::npos)
      << texto;

  r = Executar({"-uninstall", "-SILENT"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(test::FileExists(unit));
  EXPECT_EQ(Linhas(), (Strings{"Serviço Instalado", "Serviço Desinstalado"}));

  // Failures always reach stderr and the exit code, SILENT or not.
  r = Executar({"/UNINSTALL", "/SILENT"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("Falha ao desinstalar o serviço AtualizadorNUV"), std::string::npos) << r.err;
  r = Executar({"/INSTALL", "/SILENT"}, {{"NUV_UNIT_DIR", dir.file("nao-existe")}});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("Falha ao instalar o serviço AtualizadorNUV"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nao-existe"), std::string::npos) << r.err;
  EXPECT_EQ(Linhas().size(), 2u);
}

// A program path that systemd cannot start is refused before any unit is written.
TEST_F(ServiceBinary, InstallRefusesAPathSystemdCannotStart) {
  for (const char* pasta : {"preço$2", "aspas\"", "barra\\"}) {
    SCOPED_TRACE(pasta);
    std::filesystem::create_directory(dir.file(pasta));
    const std::string programa = dir.file(std::string(pasta) + "/NUVDOWService");
    std::filesystem::copy_file(exe, programa);
    Env env = Ambiente();
    const auto r = test::RunToEnd(programa, {"/INSTALL"}, dir.path(), env);
    EXPECT_EQ(r.code, 70);
    EXPECT_NE(r.err.find("que o systemd não aceita em ExecStart="), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("units")));
  }
}

// As the service: READY after the two start lines, pause and continue, stop with exit 0.
TEST_F(ServiceBinary, RunsAsTheServiceAndAnswersSignals) {
  test::NotifySocket notify(dir.file("notify"), false);
  Env env = Ambiente();
  env["NOTIFY_SOCKET"] = notify.path();
  test::ChildProcess p(exe, {}, dir.path(), env);
  ASSERT_TRUE(notify.WaitFor("READY=1\nSTATUS=" + kEspera)) << p.Stderr();
  EXPECT_EQ(Linhas().size(), 2u);
  p.Signal(SIGUSR1);
  ASSERT_TRUE(notify.WaitFor("STATUS=Serviço pausado"));
  p.Signal(SIGUSR2);
  ASSERT_TRUE(notify.WaitFor("STATUS=" + kEspera));
  p.Signal(SIGTERM);
  EXPECT_TRUE(notify.WaitFor("STOPPING=1"));
  EXPECT_EQ(p.Wait(), 0) << p.Stderr();
  const Strings linhas = Linhas();
  ASSERT_EQ(linhas.size(), 4u);
  EXPECT_EQ(linhas[0].rfind("Serviço Iniciado. Versão: ", 0), 0u) << linhas[0];
  EXPECT_EQ(linhas[1], "Horários Agendados: 03:17");
  EXPECT_EQ(linhas[2], "Serviço Pausado");
  EXPECT_EQ(linhas[3], "Serviço Parado");
  // A new log is UTF-8 without a byte-order mark.
  EXPECT_EQ(platform::ReadTextFile(Log()).encoding, platform::TextEncoding::Utf8);
}

// A stop requested while a module installs: the service asks systemd for more time
// (EXTEND_TIMEOUT_USEC) until the install has ended, and then ends with success. The help
// package's setup program, a script, waits for a gate file that the test creates.
TEST_F(ServiceBinary, AStopDuringAnInstallExtendsTheStopTimeOut) {
  const std::string gate = dir.file("gate");
  const std::string setup = "#!/bin/sh\n: > \"$NUV_TEST_GATE.started\"\n"
                            "while [ ! -e \"$NUV_TEST_GATE\" ]; do sleep 0.05; done\n";
  test::MakeZip(dir.file("ajuda.zip"), {{"NUVAjuda.exe", setup, 0755}});
  test::HttpTestServer site;
  site.Serve("/Web/NUV/versao/Download.csv", "nuvajuda.zip;1.2.0.0\r\n");
  site.Serve("/Web/NUV/versao/nuvajuda-1.2.0.0.zip", test::ReadFile(dir.file("ajuda.zip")));
  ConfigurarParaAgora();
  test::NotifySocket notify(dir.file("notify"), false);
  Env env = Ambiente();
  env["NOTIFY_SOCKET"] = notify.path();
  env["NUV_URL_SITE"] = site.url("/Web");
  env["NUV_TIMER_INTERVAL_MS"] = "50";
  env["NUV_TEST_GATE"] = gate;
  test::ChildProcess p(exe, {}, dir.path(), env);
  ASSERT_TRUE(test::WaitUntil([&] { return test::FileExists(gate + ".started"); }, std::chrono::seconds(60)))
      << p.Stderr();
  p.Signal(SIGTERM);
  const bool estendido = notify.WaitFor("EXTEND_TIMEOUT_USEC=30000000");
  EXPECT_TRUE(p.Running());  // held by the install in progress
  test::WriteFile(gate, "");
  EXPECT_TRUE(estendido);
  EXPECT_EQ(p.Wait(), 0) << p.Stderr();
  const Strings linhas = Linhas();
  // The install in progress ends; it was the last module, so the cycle is whole.
  ASSERT_EQ(linhas.size(), 7u) << ::testing::PrintToString(linhas);
  EXPECT_EQ(linhas[2], "Verificando Atualização");
  EXPECT_EQ(linhas[4], "Instalando Módulo nuvajuda-1.2.0.0.zip");
  EXPECT_EQ(linhas[5], "Serviço Parado");
  EXPECT_EQ(linhas[6], "Sistema Atualizado");
}

// A log that cannot be written: the error is on stderr, the service runs all the same.
TEST_F(ServiceBinary, AnUnwritableLogIsReportedAndTheServiceRuns) {
  std::filesystem::create_directory(Log());
  test::NotifySocket notify(dir.file("notify"), false);
  Env env = Ambiente();
  env["NOTIFY_SOCKET"] = notify.path();
  test::ChildProcess p(exe, {}, dir.path(), env);
  ASSERT_TRUE(notify.WaitFor("READY=1\nSTATUS=" + kEspera)) << p.Stderr();
  p.Signal(SIGINT);
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.Stderr().find("Falha ao gravar o log de atividades"), std::string::npos) << p.Stderr();
}

// One cycle in the foreground against a loopback update site.
TEST_F(ServiceBinary, AtualizarRunsOneCycle) {
  test::TempDir fonte;
  test::WriteFile(fonte.file("modulo.txt"), "conteúdo novo\n");
  ASSERT_EQ(std::system(("cd " + fonte.path() + " && zip -q modulo.zip modulo.txt").c_str()), 0);
  test::HttpTestServer site;
  site.Serve("/Web/NUV/versao/Download.csv", "modulo.zip;1.2.0.0\r\n");
  site.Serve("/Web/NUV/versao/modulo-1.2.0.0.zip", test::ReadFile(fonte.file("modulo.zip")));
  const auto r = Executar({"/ATUALIZAR"}, {{"NUV_URL_SITE", site.url("/Web")}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Linhas(), (Strings{"Verificando Atualização", "Realizando Download do Módulo modulo-1.2.0.0.zip",
                               "Instalando Módulo modulo-1.2.0.0.zip", "Sistema Atualizado"}));
  EXPECT_EQ(test::ReadFile(dir.file("baixados/modulo.txt")), "conteúdo novo\n");
}

// A site with one module of `tamanho` bytes of content, as a real zip.
class SiteComModulo {
 public:
  explicit SiteComModulo(size_t tamanho) {
    std::string conteudo(tamanho, '\0');
    uint32_t x = 12345;
    for (char& c : conteudo) {  // incompressible, so that the archive keeps the size
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    test::WriteFile(fonte.file("modulo.dat"), conteudo);
    EXPECT_EQ(std::system(("cd " + fonte.path() + " && zip -q modulo.zip modulo.dat").c_str()), 0);
    site.Serve("/Web/NUV/versao/Download.csv", "modulo.zip;1.2.0.0\r\n");
    site.Serve("/Web/NUV/versao/modulo-1.2.0.0.zip", test::ReadFile(fonte.file("modulo.zip")));
  }
  std::string Url() const { return site.url("/Web"); }

 private:
  test::TempDir fonte;
  test::HttpTestServer site;
};

const Strings kLinhasCiclo = {"Verificando Atualização", "Realizando Download do Módulo modulo-1.2.0.0.zip",
                              "Instalando Módulo modulo-1.2.0.0.zip", "Sistema Atualizado"};

// On a terminal, "/ATUALIZAR" shows the log lines and a bar redrawn in place for the download
// and the install; elsewhere, the log lines only.
TEST_F(ServiceBinary, AtualizarShowsItsProgress) {
  SiteComModulo site(3u << 20);
  Env env = Ambiente();
  env["NUV_URL_SITE"] = site.Url();
  const test::TerminalRun t = test::RunInTerminal(exe, {"/ATUALIZAR"}, dir.path(), env, 100);
  ASSERT_EQ(t.code, 0) << t.output;
  // The terminal turns each "\n" into "\r\n"; a bar is "\r" + its text + "erase to the end".
  for (const std::string& linha : kLinhasCiclo) {
    EXPECT_NE(t.output.find(linha + "\r\n"), std::string::npos) << linha << "\n" << t.output;
  }
  for (const char* barra : {"\rBaixando modulo-1.2.0.0.zip [", "\rInstalando modulo-1.2.0.0.zip ["}) {
    EXPECT_NE(t.output.find(barra), std::string::npos) << barra << "\n" << t.output;
  }
  EXPECT_NE(t.output.find("\033[K"), std::string::npos);
  // No line is wider than the terminal, or it could not be redrawn.
  size_t inicio = 0;
  for (size_t i = 0; i <= t.output.size(); ++i) {
    if (i == t.output.size() || t.output[i] == '\r' || t.output[i] == '\n') {
      const std::string parte = t.output.substr(inicio, i - inicio);
      size_t largura = 0;
      for (unsigned char c : parte) largura += (c & 0xC0) != 0x80;
      EXPECT_LT(largura, 100u + 3u) << parte;  // "\033[K" is 3 bytes, not cells
      inicio = i + 1;
    }
  }
  EXPECT_EQ(Linhas(), kLinhasCiclo);

  std::filesystem::remove(Log());
  const auto r = Executar({"/ATUALIZAR"}, {{"NUV_URL_SITE", site.Url()}});
  EXPECT_EQ(r.code, 0) << r.err;
  std::string esperado;
  for (const std::string& linha : kLinhasCiclo) esperado += linha + "\n";
  EXPECT_EQ(r.out, esperado);
}

// What systemctl status shows follows the work: waiting for the next time, the module being
// downloaded and installed with its percentage, the last cycle's time and outcome.
TEST_F(ServiceBinary, StatusFollowsTheWork) {
  SiteComModulo site(1u << 20);
  ConfigurarParaAgora();
  test::NotifySocket notify(dir.file("notify"), false);
  Env env = Ambiente();
  env["NOTIFY_SOCKET"] = notify.path();
  env["NUV_URL_SITE"] = site.Url();
  env["NUV_TIMER_INTERVAL_MS"] = "50";
  test::ChildProcess p(exe, {}, dir.path(), env);
  const std::string pronto = notify.WaitForPrefix("READY=1\nSTATUS=");
  EXPECT_EQ(pronto.rfind("READY=1\nSTATUS=Aguardando a próxima atualização às ", 0), 0u) << pronto;
  EXPECT_TRUE(notify.WaitFor("STATUS=Verificando atualizações")) << p.Stderr();
  EXPECT_TRUE(notify.WaitFor("STATUS=Baixando modulo-1.2.0.0.zip"));
  EXPECT_NE(notify.WaitForPrefix("STATUS=Baixando modulo-1.2.0.0.zip: "), "");
  EXPECT_TRUE(notify.WaitFor("STATUS=Instalando modulo-1.2.0.0.zip"));
  EXPECT_NE(notify.WaitForPrefix("STATUS=Instalando modulo-1.2.0.0.zip: "), "");
  const std::string fim = notify.WaitForPrefix("STATUS=Último ciclo às ");
  EXPECT_NE(fim.find(": 1 instalado, 0 com falha, 0 atuais. Aguardando a próxima atualização às "), std::string::npos)
      << fim;
  p.Signal(SIGTERM);
  EXPECT_EQ(p.Wait(), 0) << p.Stderr();
}

TEST_F(ServiceBinary, AtualizarWithoutAModuleListFails) {
  test::HttpTestServer site;  // answers 404 for the list
  const auto r = Executar({"-atualizar"}, {{"NUV_URL_SITE", site.url("/Web")}});
  EXPECT_EQ(r.code, 69);
  EXPECT_NE(r.err.find("Falha na atualização"), std::string::npos) << r.err;
  EXPECT_EQ(Linhas(), Strings{});
}

}  // namespace
}  // namespace nuv
