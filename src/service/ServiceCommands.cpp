#include "service/ServiceCommands.h"

#include <csignal>
#include <exception>

#include "platform/EventLog.h"
#include "platform/ExePath.h"
#include "platform/StopRequest.h"
#include "platform/SystemdUnit.h"

namespace nuv {
namespace {

void AvisarGerenciador(const platform::TManagerResult& r, std::ostream& err) {
  if (!r.told) err << "Aviso: o gerenciador de serviços não pôde ser avisado (" << r.error << ")\n";
}

}  // namespace

int ExecutarInstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err) {
  platform::TServiceIdentity identity{TAtualizadorNUV::NOME_SERVICO, TAtualizadorNUV::NOME_EXIBICAO,
                                      platform::ExePath()};
  platform::TManagerResult result;
  try {
    result = platform::InstallServiceUnit(identity);
  } catch (const std::exception& e) {
    err << "Falha ao instalar o serviço " << identity.name << ": " << e.what() << "\n";
    return 1;
  }
  try {
    host.ServiceAfterInstall();
  } catch (const std::exception& e) {
    err << "Falha ao instalar o serviço " << identity.name << ": " << e.what() << "\n";
    try {
      platform::UninstallServiceUnit(identity.name);
    } catch (const std::exception& undo) {
      err << "Falha ao desfazer o registro: " << undo.what() << "\n";
    }
    return 1;
  }
  AvisarGerenciador(result, err);
  if (!silencioso) out << "Serviço " << identity.displayName << " instalado com sucesso.\n";
  return 0;
}

int ExecutarDesinstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err) {
  platform::TManagerResult result;
  try {
    result = platform::UninstallServiceUnit(TAtualizadorNUV::NOME_SERVICO);
    host.ServiceAfterUninstall();
  } catch (const std::exception& e) {
    err << "Falha ao desinstalar o serviço " << TAtualizadorNUV::NOME_SERVICO << ": " << e.what() << "\n";
    return 1;
  }
  AvisarGerenciador(result, err);
  if (!silencioso) out << "Serviço " << TAtualizadorNUV::NOME_EXIBICAO << " desinstalado com sucesso.\n";
  return 0;
}

int ExecutarAtualizacao(TAtualizadorNUV& host, std::ostream& err) {
  int code = 0;
  try {
    host.AtualizarAgora();
  } catch (const TNUVAtualizacaoEmAndamento& e) {
    err << e.what() << ": outro processo está atualizando esta instalação (" << host.ArquivoTrava()
        << "); nada foi feito.\n";
    return kCodigoEmAndamento;
  } catch (const std::exception& e) {
    if (!platform::StopRequested()) {
      err << "Falha na atualização: " << e.what() << "\n";
      platform::ReportUnexpectedError(e.what(), /*echoToStderr=*/false);
      code = 1;
    }
  }
  if (platform::StopRequested()) {
    const int sinal = platform::StopSignal();
    err << "Atualização interrompida pelo sinal " << (sinal == SIGINT ? "SIGINT" : "SIGTERM")
        << ": nenhum outro módulo foi iniciado.\n";
    return 128 + (sinal == SIGINT ? SIGINT : SIGTERM);
  }
  return code;
}

}  // namespace nuv
