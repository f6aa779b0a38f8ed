#pragma once
#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/NuvDownRepositorio.h"
#include "contracts/INUVProgressBar.h"
#include "contracts/INuvAtualizaModulo.h"
#include "contracts/INuvDown.h"
#include "contracts/INuvDownload.h"
#include "contracts/NUVException.h"
#include "platform/Clock.h"
#include "platform/EventLog.h"
#include "platform/FileLock.h"
#include "platform/Timer.h"
#include "service/ActivityLog.h"

namespace nuv {

class TDownloadConfig;

// Raised by AtualizarAgora when another process (the service or another "/ATUALIZAR") is
// running a cycle of this installation.
class TNUVAtualizacaoEmAndamento : public TNUVException {
 public:
  TNUVAtualizacaoEmAndamento() : TNUVException("Atualização já em andamento") {}
};

// How the host builds the parts it uses. FabricaPadrao() gives the real classes; tests
// give doubles of the contracts.
struct TAtualizadorFabrica {
  std::function<std::shared_ptr<INuvDown>(TNuvDownRepositorio)> nuvDown;
  std::function<std::shared_ptr<INuvDownload>()> download;
  std::function<std::shared_ptr<INuvAtualizaModulo>(TNuvDownRepositorio)> instaladorNuvdow;
  // The installers get the progress bar of the install (absent when nobody follows it).
  using TCriaInstalador =
      std::function<std::shared_ptr<INuvAtualizaModulo>(TNuvDownloadModulo&, std::shared_ptr<INUVProgressBar>)>;
  TCriaInstalador instaladorNuvdef;
  TCriaInstalador instaladorAjuda;
  TCriaInstalador instaladorZip;
  std::function<std::string()> versaoExe;
  std::function<void()> definirFaseRelease;
  std::function<void(const std::string& servico, const std::string& descricao)> descricaoServico;
  std::function<void(const std::string& recurso, const std::string& arquivo, const std::string& tipo)> salvarRecurso;
};

// The real parts: TNuvDown, TNuvDownload, the four installers, TNUVVersao, TNUVFuncoesAPI.
TAtualizadorFabrica FabricaPadrao();

// What a cycle is doing, for whoever follows it (the terminal of "/ATUALIZAR", the status
// shown by systemctl). Every member may be empty. All are called on the cycle's thread.
enum class TEtapa { Download, Instalacao };
struct TAcompanhamento {
  std::function<void(const std::string& mensagem)> linha;  // each activity-log message, once written
  std::function<void(TEtapa, const std::string& nomeSite)> etapa;  // a download or an install begins
  std::function<void(int64_t feito, int64_t total)> progresso;  // bytes, or percent of 100; total 0: unknown
  std::function<void()> fimEtapa;
  std::function<void(const std::string& texto)> status;  // the service's status text changed
};

// How a cycle ended.
struct TResultadoCiclo {
  int instalados = 0;  // modules downloaded (where they are) and installed
  int falhas = 0;      // modules whose download or install failed
  int atuais = 0;      // modules not flagged for update
  int semInstalador = 0;  // flagged modules that no installer takes (logged, not failures)
  bool interrompido = false;  // a stop request ended it between two modules
  std::string recusado;       // why the cycle refused to run at all (a folder not its own)
};

// One row of "/VERIFICAR": what a cycle would do with a published module.
enum class TAcaoVerificacao { BaixarEInstalar, Atual, NaoInstalado, SemInstalador };
struct TLinhaVerificacao {
  std::string nome;
  std::string versaoLocal;
  std::string versaoSite;
  TAcaoVerificacao acao = TAcaoVerificacao::Atual;
};

// True when a module of this name has an installer (createAtualizadorModulo would give one).
bool TemInstalador(const std::string& nome);

struct TAtualizadorOpcoes {
  TAcompanhamento acompanhamento;
  std::string pastaLog;  // folder of the activity log; empty: the executable's folder
  std::shared_ptr<platform::IClock> relogio;  // empty: the system clock
  std::chrono::milliseconds intervalo{30000};
  std::string arquivoTrava;  // the cycle lock file; empty: NOME_TRAVA beside the log
};

// The service module: lifecycle hooks, schedule timer, update cycle and activity log.
// The hooks run on the control thread, the timer's ticks and the cycles on the thread that
// runs the io_context.
class TAtualizadorNUV {
 public:
  static constexpr const char* NOME_SERVICO = "AtualizadorNUV";
  static constexpr const char* NOME_EXIBICAO = "Atualizador NUV";

  TAtualizadorNUV(asio::io_context& io, TAtualizadorFabrica fabrica, TAtualizadorOpcoes opcoes = {});
  ~TAtualizadorNUV();
  TAtualizadorNUV(const TAtualizadorNUV&) = delete;
  TAtualizadorNUV& operator=(const TAtualizadorNUV&) = delete;

  // Framework hooks.
  void ServiceAfterInstall();
  void ServiceAfterUninstall();
  void ServiceCreate();
  void ServicePause(bool& Paused);
  void ServiceShutdown();
  void ServiceStart(bool& Started);
  void ServiceStop(bool& Stopped);
  void timerAtualizadorTimer();
  void ServiceDestroy();

  // One cycle now, on the calling thread: the updater is built first when it does not exist
  // (without the start lines). An error obtaining the module list is raised. When another
  // process holds the cycle lock, raises TNUVAtualizacaoEmAndamento having touched nothing.
  TResultadoCiclo AtualizarAgora();

  // What a cycle would do, module by module, without downloading, installing or writing
  // anything (not even the log). An error obtaining the module list is raised.
  std::vector<TLinhaVerificacao> Verificar();

  // Lines about settings that cannot be used as written ("Download.ini" unreadable, ATUALIZAR
  // not 0 or 1, a schedule entry that never matches), each naming the file, key and value.
  static std::vector<std::string> AvisosConfiguracao(const TDownloadConfig& config);

  // The status text of the service now (waiting, working, the last cycle's outcome).
  std::string Status() const;

  // The file whose lock (flock) keeps the cycles of this installation one at a time, held by
  // the service and by "/ATUALIZAR" for the whole cycle: "AtualizadorNUV.lock" beside the
  // executable (beside the log).
  static constexpr const char* NOME_TRAVA = "AtualizadorNUV.lock";
  const std::string& ArquivoTrava() const { return arquivoTrava_; }

  // One message to the event log (an information entry unless told otherwise) and the
  // activity log.
  void WriteLog(const std::string& message, platform::TEventType tipo = platform::TEventType::Information);

  bool TimerHabilitado() const { return timerAtualizador->Enabled(); }
  std::chrono::milliseconds IntervaloTimer() const { return timerAtualizador->Interval(); }

 private:
  void CreateAtualizador();
  void setDescription(const std::string& text);
  bool getIsRuanningAndRelease();
  std::shared_ptr<INuvAtualizaModulo> createAtualizadorModulo(TNuvDownloadModulo& modulo);
  TResultadoCiclo atualizar();
  void definirStatus(const std::string& texto);
  std::string textoEspera() const;
  void ligarProgresso();
  std::optional<platform::TFileLock> travarCiclo();
  bool podeAtualizar(const std::vector<std::string>& times);

  TAtualizadorFabrica fabrica_;
  std::string pastaLog_;  // ends with '/'
  std::string arquivoTrava_;
  std::string horaEmAndamento_;  // the minute "Atualização já em andamento" was last logged
  std::shared_ptr<platform::IClock> relogio_;
  std::chrono::milliseconds intervalo_;
  std::unique_ptr<platform::TTimer> timerAtualizador;
  TActivityLog FLog;  // holds FArqLog and the lines
  std::shared_ptr<INuvDown> FNuvdow;
  std::shared_ptr<INuvDownload> FDownload;
  TNuvDownRepositorio FRepositorio = TNuvDownRepositorio::REPO_VERSAO;
  std::vector<std::string>* FHorarios = nullptr;  // the settings' own list
  bool FIniciarTimer = false;
  TAcompanhamento acompanhamento_;
  std::shared_ptr<INUVProgressBar> barraInstalacao_;
  mutable std::mutex statusMutex_;
  std::string status_;
  std::string ultimoCiclo_;  // the last cycle's outcome, for the status
  std::string etapaAtual_;   // "Baixando x" / "Instalando x" while one runs
  int ultimoPercentual_ = -1;
};

}  // namespace nuv
