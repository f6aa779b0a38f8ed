#include "service/AtualizadorNUV.h"

#include <unistd.h>

#include "catalogue/AssinaturaLista.h"
#include "config/DownloadConfig.h"
#include "contracts/NUVException.h"
#include "platform/EventLog.h"
#include "platform/ExePath.h"
#include "platform/NUVFuncoesAPI.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "service/Schedule.h"

namespace nuv {
namespace {

std::string PastaDoLog(const std::string& pasta) { return pasta.empty() ? platform::ExeFolder() : pasta; }

// The module's name becomes a file name in the download folder: it must not leave it.
void ValidarNomeArquivo(const std::string& nome) {
  bool valido = !nome.empty() && nome != "." && nome != "..";
  for (unsigned char c : nome) {
    if (c == '/' || c == '\\' || c < ' ') valido = false;
  }
  if (!valido) throw TNUVException("Nome de módulo inválido: " + nome);
}

}  // namespace

TAtualizadorNUV::TAtualizadorNUV(asio::io_context& io, TAtualizadorFabrica fabrica, TAtualizadorOpcoes opcoes)
    : fabrica_(std::move(fabrica)),
      relogio_(opcoes.relogio ? opcoes.relogio : platform::SystemClock()),
      intervalo_(opcoes.intervalo),
      timerAtualizador(std::make_unique<platform::TTimer>(io)),
      FLog(PastaDoLog(opcoes.pastaLog), relogio_) {
  timerAtualizador->SetOnTimer([this] { timerAtualizadorTimer(); });
}

TAtualizadorNUV::~TAtualizadorNUV() {
  timerAtualizador->SetEnabled(false);
  ServiceDestroy();
}

void TAtualizadorNUV::WriteLog(const std::string& message, platform::TEventType tipo) {
  platform::WriteEventLog(NOME_SERVICO, tipo, message);
  try {
    FLog.Write(message);
  } catch (const std::exception& e) {
    // A log that cannot be written must not stop a hook or a cycle: say so in the event log.
    platform::ReportUnexpectedError(std::string("Falha ao gravar o log de atividades: ") + e.what());
  }
}

void TAtualizadorNUV::ServiceCreate() {
  try {
    if (fabrica_.definirFaseRelease) fabrica_.definirFaseRelease();
  } catch (const std::exception& e) {
    WriteLog(e.what());
  }
}

void TAtualizadorNUV::ServiceAfterInstall() {
  setDescription(std::string("Serviço do Atualizador do NUV ") + fabrica_.versaoExe());
  WriteLog("Serviço Instalado");
}

void TAtualizadorNUV::ServiceAfterUninstall() { WriteLog("Serviço Desinstalado"); }

void TAtualizadorNUV::setDescription(const std::string& text) {
  if (fabrica_.descricaoServico) fabrica_.descricaoServico(NOME_SERVICO, text);
}

bool TAtualizadorNUV::getIsRuanningAndRelease() { return FNuvdow != nullptr; }

void TAtualizadorNUV::CreateAtualizador() {
  timerAtualizador->SetInterval(intervalo_);
  FRepositorio = TNuvDownRepositorio::REPO_VERSAO;
  std::shared_ptr<INuvDown> nuvdow = fabrica_.nuvDown(FRepositorio);
  std::shared_ptr<INuvDownload> download = fabrica_.download();
  if (!nuvdow || !download) throw TNUVException("Falha ao criar o atualizador");
  TDownloadConfig& config = download->getConfig();
  FIniciarTimer = config.atualizadorAutomatico();
  FHorarios = &config.horariosAgendados();
  FDownload = std::move(download);
  FNuvdow = std::move(nuvdow);
  if (access("DelZip190.dll", F_OK) != 0 && fabrica_.salvarRecurso) {
    fabrica_.salvarRecurso("DelZip190", "DelZip190.dll", "RCDATA");
  }
}

void TAtualizadorNUV::ServiceStart(bool& Started) {
  (void)Started;  // stays as the framework set it; an error fails the start
  if (!FNuvdow) CreateAtualizador();
  WriteLog("Serviço Iniciado. Versão: " + fabrica_.versaoExe());
  WriteLog("Horários Agendados: " + FDownload->getConfig().HorariosText());
  // Nothing authenticates what a plain-HTTP site serves without the maker's key: said once, in
  // the system log (the activity log keeps its two start lines).
  if (const std::string aviso = AvisoListaNaoAutenticada(TNUVFuncoesAPI::urlSite(), platform::ExeFolder()); !aviso.empty())
    platform::WriteEventLog(NOME_SERVICO, platform::TEventType::Information, aviso);
  // Folders written as root must be the service's own; every cycle checks them again.
  if (const std::string motivo = platform::UnsafeFolderReason({platform::ExeFolder(), FDownload->getConfig().GetSalvarEm()});
      !motivo.empty())
    WriteLog(motivo, platform::TEventType::Error);
  if (FIniciarTimer) timerAtualizador->SetEnabled(true);
}

void TAtualizadorNUV::ServiceStop(bool& Stopped) {
  timerAtualizador->SetEnabled(false);
  Stopped = getIsRuanningAndRelease();
  WriteLog(Stopped ? "Serviço Parado" : "Tentativa de Parar o Serviço Cancelada");
}

void TAtualizadorNUV::ServicePause(bool& Paused) {
  Paused = getIsRuanningAndRelease();
  WriteLog(Paused ? "Serviço Pausado" : "Tentativa de Pausar Serviço Falhou");
}

void TAtualizadorNUV::ServiceShutdown() { WriteLog("Serviço Shutdown"); }

void TAtualizadorNUV::ServiceDestroy() { FHorarios = nullptr; }

void TAtualizadorNUV::timerAtualizadorTimer() {
  if (FHorarios != nullptr && podeAtualizar(*FHorarios)) atualizar();
}

bool TAtualizadorNUV::podeAtualizar(const std::vector<std::string>& times) {
  return HorarioAgendado(times, HoraAgendamento(relogio_->Now()));
}

void TAtualizadorNUV::AtualizarAgora() {
  if (!FNuvdow) CreateAtualizador();
  atualizar();
}

std::shared_ptr<INuvAtualizaModulo> TAtualizadorNUV::createAtualizadorModulo(TNuvDownloadModulo& modulo) {
  const std::string nome = platform::LowerAscii(modulo.nome);
  std::shared_ptr<INuvAtualizaModulo> instalador;
  if (nome == "nuvdow.zip") {
    instalador = fabrica_.instaladorNuvdow(FRepositorio);
  } else if (nome == "nuvdef7.zip") {
    instalador = fabrica_.instaladorNuvdef(modulo);
  } else if (nome == "nuvajuda.zip") {
    instalador = fabrica_.instaladorAjuda(modulo);
  } else if (nome.size() >= 4 && nome.compare(nome.size() - 4, 4, ".zip") == 0) {
    instalador = fabrica_.instaladorZip(modulo);
  }
  if (!instalador) throw TNUVException("Não Existe Atualizador Definido para o módulo " + modulo.nome);
  return instalador;
}

void TAtualizadorNUV::atualizar() {
  timerAtualizador->SetEnabled(false);
  // Enables the timer again however the cycle ends.
  struct Reativar {
    platform::TTimer& timer;
    ~Reativar() { timer.SetEnabled(true); }
  } reativar{*timerAtualizador};
  // The cycle runs only in folders of its own.
  if (const std::string motivo = platform::UnsafeFolderReason({platform::ExeFolder(), FDownload->getConfig().GetSalvarEm()});
      !motivo.empty()) {
    WriteLog(motivo + " Atualização cancelada.", platform::TEventType::Error);
    return;
  }

  TNuvDownloadModuloList lista = FNuvdow->createModulosFromXml(nullptr, nullptr);
  WriteLog("Verificando Atualização");
  TDownloadConfig& config = FDownload->getConfig();
  for (const std::unique_ptr<TNuvDownloadModulo>& item : lista) {
    if (!item || !item->atualizar) continue;
    TNuvDownloadModulo& modulo = *item;
    try {
      const std::string nome = platform::LowerAscii(modulo.nome);
      if (nome != "nuvdow.zip" && nome != "nuvweb" && nome != "nuv") {
        WriteLog("Realizando Download do Módulo " + modulo.nomeSite);
        ValidarNomeArquivo(modulo.nome);
        const std::string url = FNuvdow->getURL() + modulo.nomeSite;
        const std::string arq = config.GetSalvarEm() + modulo.nome;
        FDownload->DownloadHTTPConferido(url, arq, modulo.sha256);
        WriteLog("Instalando Módulo " + modulo.nomeSite);
      }
      std::shared_ptr<INuvAtualizaModulo> instalador = createAtualizadorModulo(modulo);
      instalador->execute(config.GetSalvarEm());
    } catch (const std::exception& e) {
      WriteLog(std::string("Erro ao instalar: ") + e.what() + " Módulo: " + modulo.nomeSite);
    } catch (...) {
      WriteLog("Erro ao instalar: erro desconhecido Módulo: " + modulo.nomeSite);
    }
  }
  WriteLog("Sistema Atualizado");
}

}  // namespace nuv
