/*
 * Runs the short commands of the executable. Install and uninstall add or remove the service
 * registration around the host's hooks; update and verify run a cycle or its dry run through the
 * host and map the outcome to the exit codes of CommandLine.h. Exceptions from the registration
 * and the host calls are caught and become exit codes, with a line on err. A pending stop request
 * is checked before any other outcome, so an interrupted run reports its signal.
 */
#include "service/ServiceCommands.h"

#include <csignal>
#include <algorithm>
#include <exception>

#include "config/DownloadConfig.h"
#include "platform/EventLog.h"
#include "platform/ExePath.h"
#include "platform/StopRequest.h"
#include "platform/ServiceRegistration.h"

namespace nuv {
namespace {

void AvisarGerenciador(const platform::TManagerResult& r, std::ostream& err) {
  // The registration succeeded but the manager was not told: only a warning, and the exit code
  // stays 0.
  if (!r.told) err << "Aviso: o gerenciador de serviços não pôde ser avisado (" << r.error << ")\n";
}

}  // namespace

int ExecutarInstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err) {
  platform::TServiceIdentity identity{TAtualizadorNUV::NOME_SERVICO, TAtualizadorNUV::NOME_EXIBICAO,
                                      platform::ExePath(), {}};
  // The download folder stays writable inside the unit's sandbox.
  std::string salvarEm = TDownloadConfig().GetSalvarEm();
  while (salvarEm.size() > 1 && salvarEm.back() == '/') salvarEm.pop_back();
  // Trailing slashes are stripped, keeping a lone "/", and only an absolute path is added:
  // "/var/nuv/" becomes "/var/nuv", while a relative "dados" is left out.
  if (!salvarEm.empty() && salvarEm.front() == '/') identity.writablePaths.push_back(salvarEm);
  platform::TManagerResult result;
  try {
    result = platform::InstallServiceRegistration(identity);
  } catch (const std::exception& e) {
    err << "Falha ao instalar o serviço " << identity.name << ": " << e.what() << "\n";
    return kCodigoFalhaInterna;
  }
  try {
    // Runs only after the registration; if it throws, the registration is removed so no
    // half-installed service remains, and a failed removal is reported while the code stays
    // kCodigoFalhaInterna.
    host.ServiceAfterInstall();
  } catch (const std::exception& e) {
    err << "Falha ao instalar o serviço " << identity.name << ": " << e.what() << "\n";
    try {
      platform::UninstallServiceRegistration(identity.name);
    } catch (const std::exception& undo) {
      err << "Falha ao desfazer o registro: " << undo.what() << "\n";
    }
    return kCodigoFalhaInterna;
  }
  AvisarGerenciador(result, err);
  if (!silencioso) out << "Serviço " << identity.displayName << " instalado com sucesso.\n";
  return 0;
}

int ExecutarDesinstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err) {
  platform::TManagerResult result;
  try {
    result = platform::UninstallServiceRegistration(TAtualizadorNUV::NOME_SERVICO);
    // The hook runs only when the removal did not throw; either failure gives kCodigoFalhaInterna.
    host.ServiceAfterUninstall();
  } catch (const std::exception& e) {
    err << "Falha ao desinstalar o serviço " << TAtualizadorNUV::NOME_SERVICO << ": " << e.what() << "\n";
    return kCodigoFalhaInterna;
  }
  AvisarGerenciador(result, err);
  if (!silencioso) out << "Serviço " << TAtualizadorNUV::NOME_EXIBICAO << " desinstalado com sucesso.\n";
  return 0;
}

namespace {

int CodigoInterrupcao(std::ostream& err) {
  // Any signal other than SIGINT is reported and coded as SIGTERM: SIGINT gives 128 + 2 = 130,
  // anything else 128 + 15 = 143.
  const int sinal = platform::StopSignal();
  err << "Atualização interrompida pelo sinal " << (sinal == SIGINT ? "SIGINT" : "SIGTERM")
      << ": nenhum outro módulo foi iniciado.\n";
  return 128 + (sinal == SIGINT ? SIGINT : SIGTERM);
}

const char* TextoAcao(TAcaoVerificacao acao) {
  switch (acao) {
    case TAcaoVerificacao::BaixarEInstalar: return "baixar e instalar";
    case TAcaoVerificacao::Atual: return "atual";
    case TAcaoVerificacao::NaoInstalado: return "não instalado";
    case TAcaoVerificacao::SemInstalador: return "sem instalador";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// Counts UTF-8 code points, so "Módulo" and "Ação" pad by characters, not bytes.
size_t Largura(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

int ExecutarAtualizacao(TAtualizadorNUV& host, std::ostream& err) {
  TResultadoCiclo resultado;
  try {
    resultado = host.AtualizarAgora();
  } catch (const TNUVAtualizacaoEmAndamento& e) {
    err << e.what() << ": outro processo está atualizando esta instalação (" << host.ArquivoTrava()
        << "); nada foi feito.\n";
    return kCodigoEmAndamento;
  } catch (const std::exception& e) {
    // A stop can surface as an exception during the list fetch; checking it first returns the
    // signal code instead of kCodigoSemLista.
    if (platform::StopRequested()) return CodigoInterrupcao(err);
    // Only the module list can fail a cycle: each module's failure is caught inside it.
    err << "Falha na atualização: não foi possível obter a lista de módulos: " << e.what() << "\n";
    // Also sent to the event log; no echo to stderr, since err already has the line.
    platform::ReportUnexpectedError(e.what(), /*echoToStderr=*/false);
    return kCodigoSemLista;
  }
  // A cycle can also return normally after a stop between modules; the signal code wins over
  // module failures.
  if (platform::StopRequested()) return CodigoInterrupcao(err);
  // A non-empty recusado means the cycle did not run: an internal failure.
  if (!resultado.recusado.empty()) {
    err << "Falha na atualização: " << resultado.recusado << "\n";
    return kCodigoFalhaInterna;
  }
  return resultado.falhas > 0 ? kCodigoFalhaModulo : kCodigoSucesso;
}

std::string TabelaVerificacao(const std::vector<TLinhaVerificacao>& linhas) {
  std::vector<std::vector<std::string>> celulas = {{"Módulo", "Instalada", "Publicada", "Ação"}};
  for (const TLinhaVerificacao& l : linhas) {
    celulas.push_back({l.nome, l.versaoLocal.empty() ? "-" : l.versaoLocal, l.versaoSite.empty() ? "-" : l.versaoSite,
                       TextoAcao(l.acao)});
  }
  std::vector<size_t> larguras(4, 0);
  for (const auto& linha : celulas) {
    for (size_t i = 0; i < 4; ++i) larguras[i] = std::max(larguras[i], Largura(linha[i]));
  }
  std::string out;
  for (const auto& linha : celulas) {
    for (size_t i = 0; i < 4; ++i) {
      out += linha[i];
      // Every column but the last is padded to its widest cell plus two spaces; the last is not
      // padded, so no line ends in spaces.
      if (i < 3) out += std::string(larguras[i] - Largura(linha[i]) + 2, ' ');
    }
    out += "\n";
  }
  return out;
}

int ExecutarVerificacao(TAtualizadorNUV& host, std::ostream& out, std::ostream& err) {
  // What a cycle would warn about in the log is said here, where nothing is written.
  for (const std::string& aviso : TAtualizadorNUV::AvisosConfiguracao(TDownloadConfig())) err << aviso << "\n";
  std::vector<TLinhaVerificacao> linhas;
  try {
    linhas = host.Verificar();
  } catch (const std::exception& e) {
    if (platform::StopRequested()) return CodigoInterrupcao(err);
    err << "Falha na verificação: não foi possível obter a lista de módulos: " << e.what() << "\n";
    return kCodigoSemLista;
  }
  const auto pendentes = std::count_if(linhas.begin(), linhas.end(), [](const TLinhaVerificacao& l) {
    return l.acao == TAcaoVerificacao::BaixarEInstalar;
  });
  out << TabelaVerificacao(linhas);
  if (pendentes == 0) {
    out << "Nenhum módulo a atualizar.\n";
  } else {
    out << pendentes << (pendentes == 1 ? " módulo seria atualizado.\n" : " módulos seriam atualizados.\n");
  }
  out << std::flush;
  // 100 instead of 0 lets a script tell a current install from one with work pending.
  return pendentes > 0 ? kCodigoPendente : kCodigoSucesso;
}

}  // namespace nuv
