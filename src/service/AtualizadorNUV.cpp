#include "service/AtualizadorNUV.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "catalogue/AssinaturaLista.h"
#include "config/DownloadConfig.h"
#include "installers/InstallJournal.h"
#include "contracts/NUVException.h"
#include "platform/EventLog.h"
#include "platform/ExePath.h"
#include "platform/IniFile.h"
#include "platform/NUVVersao.h"
#include "platform/StopRequest.h"
#include "platform/StopSignals.h"
#include "platform/NUVFuncoesAPI.h"
#include "platform/SafeFile.h"
#include "platform/Text.h"
#include "service/Schedule.h"

namespace nuv {
namespace {

std::string PastaDoLog(const std::string& pasta) {
  std::string out = pasta.empty() ? platform::ExeFolder() : pasta;
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

// The module's name becomes a file name in the download folder: it must not leave it.
void ValidarNomeArquivo(const std::string& nome) {
  bool valido = !nome.empty() && nome != "." && nome != "..";
  for (unsigned char c : nome) {
    if (c == '/' || c == '\\' || c < ' ') valido = false;
  }
  if (!valido) throw TNUVException("Nome de módulo inválido: " + nome);
}

// The install's progress bar: each change goes to whoever follows the cycle.
class TBarraAcompanhamento : public INUVProgressBar {
 public:
  explicit TBarraAcompanhamento(std::function<void(int64_t, int64_t)> aviso) : aviso_(std::move(aviso)) {}
  int32_t GetMax() override { return max_; }
  int32_t GetPosition() override { return posicao_; }
  void SetMax(int32_t value) override {
    max_ = value;
    Avisar();
  }
  void SetPosition(int32_t value) override {
    posicao_ = value;
    Avisar();
  }
  bool GetMarquee() override { return false; }
  void SetMarquee(bool) override {}
  void SetVisible(bool value) override { visivel_ = value; }
  bool GetVisible() override { return visivel_; }
  void StepIt() override { SetPosition(posicao_ + 1); }

 private:
  void Avisar() {
    if (aviso_) aviso_(posicao_, max_);
  }
  std::function<void(int64_t, int64_t)> aviso_;
  int32_t max_ = 100;
  int32_t posicao_ = 0;
  bool visivel_ = true;
};

std::string Plural(int n, const char* um, const char* varios) { return std::to_string(n) + " " + (n == 1 ? um : varios); }

}  // namespace

bool TemInstalador(const std::string& nome) {
  const std::string n = platform::LowerAscii(nome);
  return n == "nuvdow.zip" || n == "nuvdef7.zip" || n == "nuvajuda.zip" ||
         (n.size() >= 4 && n.compare(n.size() - 4, 4, ".zip") == 0);
}

TAtualizadorNUV::TAtualizadorNUV(asio::io_context& io, TAtualizadorFabrica fabrica, TAtualizadorOpcoes opcoes)
    : fabrica_(std::move(fabrica)),
      pastaLog_(PastaDoLog(opcoes.pastaLog)),
      arquivoTrava_(opcoes.arquivoTrava.empty() ? pastaLog_ + NOME_TRAVA : opcoes.arquivoTrava),
      relogio_(opcoes.relogio ? opcoes.relogio : platform::SystemClock()),
      intervalo_(opcoes.intervalo),
      timerAtualizador(std::make_unique<platform::TTimer>(io)),
      FLog(pastaLog_, relogio_),
      acompanhamento_(std::move(opcoes.acompanhamento)) {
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
  if (acompanhamento_.linha) acompanhamento_.linha(UmaLinha(message));
}

std::string TAtualizadorNUV::Status() const {
  std::lock_guard<std::mutex> lock(statusMutex_);
  return status_;
}

void TAtualizadorNUV::definirStatus(const std::string& texto) {
  {
    std::lock_guard<std::mutex> lock(statusMutex_);
    if (status_ == texto) return;
    status_ = texto;
  }
  if (acompanhamento_.status) acompanhamento_.status(texto);
}

std::string TAtualizadorNUV::textoEspera() const {
  if (!FIniciarTimer) return "Atualizações automáticas desativadas (ATUALIZAR=0 em Download.ini)";
  const std::string proximo = FHorarios ? ProximoHorario(*FHorarios, HoraAgendamento(relogio_->Now())) : "";
  if (proximo.empty()) return "Aguardando: nenhum horário agendado válido";
  return "Aguardando a próxima atualização às " + proximo;
}

std::vector<std::string> TAtualizadorNUV::AvisosConfiguracao(const TDownloadConfig& config) {
  std::vector<std::string> avisos;
  if (!config.AvisoLeitura().empty()) {
    avisos.push_back(config.AvisoLeitura());
    return avisos;
  }
  const platform::TIniFile ini(config.ArqIni());
  if (ini.ValueExists("ATUALIZADOR", "ATUALIZAR")) {
    const std::string valor = platform::Trim(ini.ReadString("ATUALIZADOR", "ATUALIZAR", ""));
    if (valor != "0" && valor != "1") {
      avisos.push_back("Aviso: " + config.ArqIni() + ": [ATUALIZADOR] ATUALIZAR=\"" + valor +
                       "\" não é 0 nem 1; atualizações automáticas " +
                       (config.atualizadorAutomatico() ? "ativadas" : "desativadas"));
    }
  }
  for (const std::string& horario : config.horariosAgendados()) {
    if (!HorarioValido(horario)) avisos.push_back(AvisoHorarioInvalido(config.ArqIni(), horario));
  }
  return avisos;
}

void TAtualizadorNUV::ligarProgresso() {
  if (!acompanhamento_.progresso && !acompanhamento_.status) return;
  auto total = std::make_shared<int64_t>(0);
  auto aviso = [this](int64_t feito, int64_t maximo) {
    if (acompanhamento_.progresso) acompanhamento_.progresso(feito, maximo);
    if (maximo <= 0 || etapaAtual_.empty()) return;
    const int percentual = static_cast<int>(std::min<int64_t>(100, std::max<int64_t>(0, feito * 100 / maximo)));
    if (percentual == ultimoPercentual_) return;
    ultimoPercentual_ = percentual;
    definirStatus(etapaAtual_ + ": " + std::to_string(percentual) + "%");
  };
  FDownload->setEventoOnWorkBegin([total](const void*, TWorkMode, int64_t maximo) { *total = maximo; });
  FDownload->setEventoOnWork([total, aviso](const void*, TWorkMode, int64_t feito) { aviso(feito, *total); });
  barraInstalacao_ = std::make_shared<TBarraAcompanhamento>(aviso);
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
  ligarProgresso();
  std::error_code ec;
  if (!std::filesystem::exists("DelZip190.dll", ec) && fabrica_.salvarRecurso) {
    fabrica_.salvarRecurso("DelZip190", "DelZip190.dll", "RCDATA");
  }
}

void TAtualizadorNUV::ServiceStart(bool& Started) {
  (void)Started;  // stays as the framework set it; an error fails the start
  if (!FNuvdow) CreateAtualizador();
  WriteLog("Serviço Iniciado. Versão: " + fabrica_.versaoExe());
  WriteLog("Horários Agendados: " + FDownload->getConfig().HorariosText());
  for (const std::string& aviso : AvisosConfiguracao(FDownload->getConfig())) {
    WriteLog(aviso);
  }
  // Nothing authenticates what a plain-HTTP site serves without the maker's key: said once, in
  // the system log (the activity log keeps its two start lines).
  if (const std::string aviso = AvisoListaNaoAutenticada(TNUVFuncoesAPI::urlSite(), platform::ExeFolder()); !aviso.empty())
    platform::WriteEventLog(NOME_SERVICO, platform::TEventType::Information, aviso);
  // Folders written as root must be the service's own; every cycle checks them again.
  if (const std::string motivo = platform::UnsafeFolderReason({platform::ExeFolder(), FDownload->getConfig().GetSalvarEm()});
      !motivo.empty())
    WriteLog(motivo, platform::TEventType::Error);
  definirStatus(textoEspera());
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
  if (FHorarios == nullptr || platform::StopRequested()) return;
  if (!podeAtualizar(*FHorarios)) return;
  std::optional<platform::TFileLock> trava;
  std::string problema;
  try {
    trava = travarCiclo();
    if (!trava) problema = "Atualização já em andamento";
  } catch (const std::exception& e) {
    problema = std::string("Falha ao obter a trava de atualização: ") + e.what();
  }
  if (!trava) {
    // Another process runs a cycle (or the lock cannot be had): said once per scheduled
    // minute; the next matching tick tries again.
    const std::string hora = HoraAgendamento(relogio_->Now());
    if (hora != horaEmAndamento_) WriteLog(problema);
    horaEmAndamento_ = hora;
    return;
  }
  horaEmAndamento_.clear();
  atualizar();
}

std::optional<platform::TFileLock> TAtualizadorNUV::travarCiclo() {
  return platform::TFileLock::TryAcquire(ArquivoTrava());
}

bool TAtualizadorNUV::podeAtualizar(const std::vector<std::string>& times) {
  return HorarioAgendado(times, HoraAgendamento(relogio_->Now()));
}

TResultadoCiclo TAtualizadorNUV::AtualizarAgora() {
  // First of all: a cycle of another process is left alone, and so is everything it uses.
  std::optional<platform::TFileLock> trava = travarCiclo();
  if (!trava) throw TNUVAtualizacaoEmAndamento();
  if (!FNuvdow) {
    CreateAtualizador();
    for (const std::string& aviso : AvisosConfiguracao(FDownload->getConfig())) WriteLog(aviso);
  }
  return atualizar();
}

std::vector<TLinhaVerificacao> TAtualizadorNUV::Verificar() {
  // Parts of its own: the host's (and their settings warnings) would write to the log.
  std::shared_ptr<INuvDown> nuvdow = fabrica_.nuvDown(TNuvDownRepositorio::REPO_VERSAO);
  if (!nuvdow) throw TNUVException("Falha ao criar o atualizador");
  TNuvDownloadModuloList lista = nuvdow->createModulosFromXml(nullptr, nullptr);
  std::vector<TLinhaVerificacao> linhas;
  for (const std::unique_ptr<TNuvDownloadModulo>& item : lista) {
    if (!item) continue;
    TLinhaVerificacao l{item->nome, item->versaoLocal, item->versaoSite, TAcaoVerificacao::Atual};
    if (!TemInstalador(item->nome)) {
      l.acao = TAcaoVerificacao::SemInstalador;
    } else if (item->atualizar) {
      l.acao = TAcaoVerificacao::BaixarEInstalar;
    } else if (item->versaoLocal.empty() || TNUVVersao::checkVersoes(item->versaoLocal, item->versaoSite)) {
      // Not flagged although the versions differ: the catalogue found the module absent.
      l.acao = TAcaoVerificacao::NaoInstalado;
    }
    linhas.push_back(std::move(l));
  }
  return linhas;
}

std::shared_ptr<INuvAtualizaModulo> TAtualizadorNUV::createAtualizadorModulo(TNuvDownloadModulo& modulo) {
  const std::string nome = platform::LowerAscii(modulo.nome);
  std::shared_ptr<INuvAtualizaModulo> instalador;
  if (nome == "nuvdow.zip") {
    instalador = fabrica_.instaladorNuvdow(FRepositorio);
  } else if (nome == "nuvdef7.zip") {
    instalador = fabrica_.instaladorNuvdef(modulo, barraInstalacao_);
  } else if (nome == "nuvajuda.zip") {
    instalador = fabrica_.instaladorAjuda(modulo, barraInstalacao_);
  } else if (nome.size() >= 4 && nome.compare(nome.size() - 4, 4, ".zip") == 0) {
    instalador = fabrica_.instaladorZip(modulo, barraInstalacao_);
  }
  if (!instalador) throw TNUVException("Não Existe Atualizador Definido para o módulo " + modulo.nome);
  return instalador;
}

// The caller holds the cycle lock. A stop request ends the cycle between two modules: the
// install in progress finishes, a transfer in progress is abandoned
// (TNUVOperacaoInterrompida), and no further module starts; "Sistema Atualizado" is then not
// written.
TResultadoCiclo TAtualizadorNUV::atualizar() {
  timerAtualizador->SetEnabled(false);
  // Enables the timer again however the cycle ends, unless the service is stopping.
  struct Reativar {
    platform::TTimer& timer;
    ~Reativar() {
      if (!platform::StopRequested()) timer.SetEnabled(true);
    }
  } reativar{*timerAtualizador};
  // While the cycle runs, a stop waits for it: systemd is told so.
  const platform::TStopTimeoutExtender prazo;
  // The cycle runs only in folders of its own.
  if (const std::string motivo = platform::UnsafeFolderReason({platform::ExeFolder(), FDownload->getConfig().GetSalvarEm()});
      !motivo.empty()) {
    WriteLog(motivo + " Atualização cancelada.", platform::TEventType::Error);
    TResultadoCiclo recusado;
    recusado.recusado = motivo;
    return recusado;
  }
  // An install stopped by a killed process is finished before anything else.
  RecuperarInstalacoesInterrompidas(FDownload->getConfig().GetSalvarEm(),
                                    [this](const std::string& m) { WriteLog(m); });

  definirStatus("Verificando atualizações");
  TNuvDownloadModuloList lista;
  try {
    lista = FNuvdow->createModulosFromXml(nullptr, nullptr);
  } catch (...) {
    ultimoCiclo_ = "Último ciclo às " + HoraAgendamento(relogio_->Now()) + ": lista de módulos indisponível";
    definirStatus(ultimoCiclo_ + ". " + textoEspera());
    throw;
  }
  WriteLog("Verificando Atualização");
  TResultadoCiclo resultado;
  // Where a module is, for the status and the terminal; cleared when it ends.
  auto etapa = [this](TEtapa tipo, const std::string& nomeSite) {
    etapaAtual_ = (tipo == TEtapa::Download ? "Baixando " : "Instalando ") + nomeSite;
    ultimoPercentual_ = -1;
    definirStatus(etapaAtual_);
    if (acompanhamento_.etapa) acompanhamento_.etapa(tipo, nomeSite);
  };
  auto fimEtapa = [this] {
    if (etapaAtual_.empty()) return;
    etapaAtual_.clear();
    if (acompanhamento_.fimEtapa) acompanhamento_.fimEtapa();
  };
  TDownloadConfig& config = FDownload->getConfig();
  // A module listed twice is installed once: a second install would turn the copy ".old"
  // into the version this very cycle installed.
  std::set<std::string> vistos;
  bool interrompido = false;
  for (const std::unique_ptr<TNuvDownloadModulo>& item : lista) {
    if (platform::StopRequested()) {
      interrompido = true;
      break;
    }
    if (!item) continue;
    if (!item->atualizar) {
      ++resultado.atuais;
      continue;
    }
    TNuvDownloadModulo& modulo = *item;
    if (!vistos.insert(platform::LowerAscii(modulo.nome)).second) continue;
    try {
      const std::string nome = platform::LowerAscii(modulo.nome);
      if (nome != "nuvdow.zip" && nome != "nuvweb" && nome != "nuv") {
        WriteLog("Realizando Download do Módulo " + modulo.nomeSite);
        ValidarNomeArquivo(modulo.nome);
        const std::string url = FNuvdow->getURL() + modulo.nomeSite;
        const std::string arq = config.GetSalvarEm() + modulo.nome;
        etapa(TEtapa::Download, modulo.nomeSite);
        FDownload->DownloadHTTPConferido(url, arq, modulo.sha256);
        fimEtapa();
        WriteLog("Instalando Módulo " + modulo.nomeSite);
      }
      std::shared_ptr<INuvAtualizaModulo> instalador = createAtualizadorModulo(modulo);
      etapa(TEtapa::Instalacao, modulo.nomeSite);
      instalador->execute(config.GetSalvarEm());
      fimEtapa();
      ++resultado.instalados;
    } catch (const TNUVOperacaoInterrompida& e) {
      fimEtapa();
      WriteLog(std::string("Erro ao instalar: ") + e.what() + " Módulo: " + modulo.nomeSite);
      ++resultado.falhas;
      interrompido = true;
      break;
    } catch (const std::exception& e) {
      fimEtapa();
      WriteLog(std::string("Erro ao instalar: ") + e.what() + " Módulo: " + modulo.nomeSite);
      // A module that no installer takes (the web modules) is logged, but there was nothing
      // this installation could have done with it: it does not fail the cycle.
      if (TemInstalador(modulo.nome)) {
        ++resultado.falhas;
      } else {
        ++resultado.semInstalador;
      }
    } catch (...) {
      fimEtapa();
      WriteLog("Erro ao instalar: erro desconhecido Módulo: " + modulo.nomeSite);
      ++resultado.falhas;
    }
  }
  resultado.interrompido = interrompido;
  if (!interrompido) WriteLog("Sistema Atualizado");
  ultimoCiclo_ = "Último ciclo às " + HoraAgendamento(relogio_->Now()) + ": " +
                 Plural(resultado.instalados, "instalado", "instalados") + ", " +
                 Plural(resultado.falhas, "com falha", "com falha") + ", " +
                 Plural(resultado.atuais, "atual", "atuais") + (interrompido ? " (interrompido)" : "");
  definirStatus(ultimoCiclo_ + ". " + textoEspera());
  return resultado;
}

}  // namespace nuv
