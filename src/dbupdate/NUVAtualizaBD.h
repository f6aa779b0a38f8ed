#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "contracts/INUVAguarde.h"
#include "dbupdate/NuvDefScripts.h"

namespace nuv {

// A thread that can run an action on the main thread and wait for it (Synchronize).
class TNUVThread {
 public:
  virtual ~TNUVThread() = default;
  virtual void Synchronize(const std::function<void()>& action) = 0;
};

// Drives one update of a customer database.
class INUVAtualizaBD {
 public:
  virtual ~INUVAtualizaBD() = default;
  virtual std::string mensagem() = 0;
  virtual int32_t script() = 0;
  virtual bool concluido() = 0;
  // Not owned; may be nullptr. When set, every wait-sink call and dialog runs through it.
  virtual void SetThread(TNUVThread* thread) = 0;
  virtual void SetNUVAguarde(std::shared_ptr<INUVAguarde> aguarde) = 0;
  virtual void SetScripts(std::shared_ptr<INuvDefScripts> scripts) = 0;
  virtual void SetCaminhoBD(const std::string& caminho) = 0;
  virtual void SetServidorComPorta(const std::string& servidor) = 0;
  virtual void ExecutarAtualizacao() = 0;
};

// The update sequence, independent of the database product: connect, refuse while other
// users are connected, read the last applied script, create the bookkeeping record on first
// use, run and record every missing script, run the pending user-field scripts, protect the
// catalogue, and report title, messages and progress to the wait sink throughout. Every step
// that touches the database is left to an executor.
class TNUVAtualizaBD : public INUVAtualizaBD {
 public:
  TNUVAtualizaBD();
  ~TNUVAtualizaBD() override;
  TNUVAtualizaBD(const TNUVAtualizaBD&) = delete;
  TNUVAtualizaBD& operator=(const TNUVAtualizaBD&) = delete;

  std::string mensagem() override { return FMensagem; }
  int32_t script() override { return PgbrPosition; }
  bool concluido() override { return FConcluido; }
  void SetThread(TNUVThread* thread) override { FThread = thread; }
  void SetNUVAguarde(std::shared_ptr<INUVAguarde> aguarde) override;
  void SetScripts(std::shared_ptr<INuvDefScripts> scripts) override { FScripts = std::move(scripts); }
  void SetCaminhoBD(const std::string& caminho) override { FCaminhoBD = caminho; }
  void SetServidorComPorta(const std::string& servidor) override { FServidorComPorta = servidor; }
  void ExecutarAtualizacao() override;

 protected:
  // Steps an executor fills in.
  virtual void TryConnectDatabase() = 0;
  virtual int32_t GetLastScriptNumber() = 0;
  virtual void GetUserScripts() = 0;
  virtual void SetNuvdefUniqueRecord() = 0;
  // False stops the scripts of the current kind (the script is not recorded).
  virtual bool ExecuteScript(const std::string& script) = 0;
  virtual void UpdateLastScriptNumber(int32_t number) = 0;
  virtual void ProtectCopyright() = 0;
  virtual int32_t GetConnectedUsersCount() = 0;

  void SetMensagem(const std::string& text);
  void SetDialogMessage(const std::string& text);
  void AddUserScript(const std::string& script, int32_t codigo);
  int32_t GetActiveScriptNumber() const { return FLastScriptNumber; }

  const std::string& CaminhoBD() const { return FCaminhoBD; }
  const std::string& ServidorComPorta() const { return FServidorComPorta; }

 private:
  void Sync(const std::function<void()>& action);
  std::shared_ptr<INUVProgressBar> Pgbr();
  void DoSetTitulo();
  void DoSetTituloAnterior();
  void DoSetMensagem();
  void DoSetPgbrMax();
  void DoSetPgbrPosition();
  void DoPgbrVisible();
  void DoPgbrInvisible();
  void DoSetDialogMessage();

  int32_t PgbrPosition = 0;
  std::shared_ptr<INuvDefScripts> FScripts;
  std::shared_ptr<INUVAguarde> FNUVAguarde;
  std::string FMensagem;
  std::string FTituloAnterior;
  std::string FDialogMessage;
  std::vector<std::pair<std::string, int32_t>> FCamposUsuarioScript;
  int32_t FLastScriptNumber = 0;
  bool FConcluido = false;
  std::string FCaminhoBD;
  std::string FServidorComPorta;
  TNUVThread* FThread = nullptr;
};

}  // namespace nuv
