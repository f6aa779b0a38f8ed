// NUVDOWService: the service executable of the NUV module updater.
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "platform/Application.h"
#include "platform/ExePath.h"
#include "platform/ServiceFramework.h"
#include "platform/NUVVersao.h"
#include "platform/ProcessSetup.h"
#include "platform/ServiceRegistration.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"
#include "service/ActivityLog.h"
#include "service/AtualizadorNUV.h"
#include "service/CommandLine.h"
#include "service/PainelProgresso.h"
#include "service/ServiceCommands.h"

namespace {

// NUV_TIMER_INTERVAL_MS shortens the 30-second schedule timer; meant for the idle benchmark.
std::chrono::milliseconds IntervaloTimer() {
  // The whole value must be decimal (strtol must stop at the terminator) and lie between 10 ms and
  // one hour: "250" gives 250 ms, while "250ms" or "5" falls back to 30 s.
  const char* v = std::getenv("NUV_TIMER_INTERVAL_MS");
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (end != nullptr && *end == '\0' && ms >= 10 && ms <= 3600000) return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(30000);
}

}  // namespace

int main(int argc, char** argv) {
  nuv::platform::PrepareProcess(argc, argv);

  // Help, invalid arguments and version return before the host exists, so they touch no settings,
  // log or service manager.
  const nuv::TLinhaComando linha = nuv::InterpretarLinhaComando(nuv::platform::ProgramArgs());
  if (linha.comando == nuv::TComando::Ajuda) {
    std::cout << nuv::TextoUso(nuv::platform::ExeFileName());
    return nuv::kCodigoSucesso;
  }
  if (linha.comando == nuv::TComando::Invalido) {
    std::cerr << nuv::platform::ExeFileName() << ": argumento desconhecido: " << linha.invalido << "\n"
              << nuv::TextoUso(nuv::platform::ExeFileName());
    return nuv::kCodigoUso;
  }
  if (linha.comando == nuv::TComando::Versao) {
    std::cout << nuv::TextoVersao(nuv::platform::ExeFileName(), nuv::TNUVVersao::GetVersaoExe());
    return nuv::kCodigoSucesso;
  }
  if (linha.comando == nuv::TComando::Servico) {
    // Before any setting is read.
    nuv::platform::ApplyServiceEnvironment(nuv::TAtualizadorNUV::NOME_SERVICO);
  }
  // Only these two set up signals and the working folder; install and uninstall run as they are
  // started.
  const bool primeiroPlano =
      linha.comando == nuv::TComando::Atualizar || linha.comando == nuv::TComando::Verificar;

  try {
    if (primeiroPlano) {
      // In the foreground no control thread reads the signals: they raise the stop request.
      nuv::platform::HandleStopSignals();
      // As the service does: "NUVDEF.FDB" and every relative name resolve in the program folder.
      nuv::platform::ChangeWorkingFolder(nuv::platform::ExeFolder());
    }
    asio::io_context io;
    nuv::TAtualizadorOpcoes opcoes;
    opcoes.intervalo = IntervaloTimer();
    // "/ATUALIZAR" shows its work on stdout: bars on a terminal, plain lines otherwise.
    std::optional<nuv::TPainelProgresso> painel;
    if (linha.comando == nuv::TComando::Atualizar) {
      const bool terminal = nuv::platform::StdoutIsTerminal();
      // The width only matters on a terminal, since bars are drawn only there.
      painel.emplace(std::cout, terminal, terminal ? nuv::platform::TerminalColumns() : 80);
      opcoes.acompanhamento = painel->Acompanhamento();
    } else if (linha.comando == nuv::TComando::Servico) {
      // What systemctl status shows follows the work.
      opcoes.acompanhamento.status = [](const std::string& texto) {
        nuv::platform::NotifyServiceManager("STATUS=" + texto);
      };
    }
    // painel is declared earlier, so it is destroyed after host and outlives the callbacks that
    // hold its pointer.
    nuv::TAtualizadorNUV host(io, nuv::FabricaPadrao(), opcoes);
    host.ServiceCreate();
    // The handler holds a reference to host and is cleared once the command returns.
    nuv::platform::SetDialogHandler([&host](const std::string& title, const std::string& text) {
      // A dialog cannot be answered inside the service: its text becomes one log line.
      host.WriteLog(nuv::UmaLinha(title.empty() ? text : title + ": " + text), nuv::platform::TEventType::Error);
    });

    int code = 0;
    switch (linha.comando) {
      case nuv::TComando::Instalar:
        code = nuv::ExecutarInstalacao(host, linha.silencioso, std::cout, std::cerr);
        break;
      case nuv::TComando::Desinstalar:
        code = nuv::ExecutarDesinstalacao(host, linha.silencioso, std::cout, std::cerr);
        break;
      case nuv::TComando::Atualizar:
        code = nuv::ExecutarAtualizacao(host, std::cerr);
        break;
      case nuv::TComando::Verificar:
        code = nuv::ExecutarVerificacao(host, std::cout, std::cerr);
        break;
      // No switch, or SILENT alone: the framework gets io and calls the host only through these
      // hooks; whatever Run returns becomes the exit code.
      default: {
        nuv::platform::TServiceHooks hooks;
        hooks.start = [&host](bool& started) { host.ServiceStart(started); };
        hooks.stop = [&host](bool& stopped) { host.ServiceStop(stopped); };
        hooks.pause = [&host](bool& paused) { host.ServicePause(paused); };
        hooks.shutdown = [&host] { host.ServiceShutdown(); };
        hooks.status = [&host] { return host.Status(); };
        nuv::platform::TServiceFramework framework(io, std::move(hooks));
        code = framework.Run();
        break;
      }
    }
    // Cleared while host still exists, since the handler refers to it.
    nuv::platform::SetDialogHandler(nullptr);
    return code;
  } catch (const std::exception& e) {
    // Anything thrown during setup or by a command ends here with the program name and
    // kCodigoFalhaInterna (70).
    std::cerr << nuv::platform::ExeFileName() << ": " << e.what() << std::endl;
    return nuv::kCodigoFalhaInterna;
  }
}
