/*
 * Runs the update sequence that is the same for every database product, with each database step
 * left to a subclass. Each step reports a message to the wait display. Every display call goes
 * through Sync, which runs it on the main thread through Synchronize when a thread is set and runs
 * it directly otherwise. ExecutarAtualizacao connects and refuses to go on while other users are
 * connected. It then reads the last applied script number and runs the catalogue scripts and the
 * user-field scripts in order, moving the progress bar. Last, it protects the catalogue, restores
 * the saved title and marks the update as done.
 */
#include "dbupdate/NUVAtualizaBD.h"

#include "platform/Application.h"

namespace nuv {
namespace {

const char kCR = '\r';

// The value prints as unsigned 32-bit, so -1 would show as 4294967295.
std::string Unsigned(int32_t n) { return std::to_string(static_cast<uint32_t>(n)); }

}  // namespace

TNUVAtualizaBD::TNUVAtualizaBD() = default;

TNUVAtualizaBD::~TNUVAtualizaBD() {
  // Without a display there is nothing to undo; otherwise the bar is hidden and the title saved by
  // DoSetTitulo is put back.
  if (!FNUVAguarde) return;
  try {
    DoPgbrInvisible();
    DoSetTituloAnterior();
  } catch (...) {
    // a display that fails while the update is being released has nothing left to show
  }
}

void TNUVAtualizaBD::SetNUVAguarde(std::shared_ptr<INUVAguarde> aguarde) {
  FNUVAguarde = std::move(aguarde);
  // The bar becomes visible as soon as a display is attached, before any update runs.
  DoPgbrVisible();
}

void TNUVAtualizaBD::SetMensagem(const std::string& text) {
  FMensagem = text;
  DoSetMensagem();
}

void TNUVAtualizaBD::SetDialogMessage(const std::string& text) {
  FDialogMessage = text;
  DoSetDialogMessage();
}

void TNUVAtualizaBD::AddUserScript(const std::string& script, int32_t codigo) {
  FCamposUsuarioScript.emplace_back(script, codigo);
}

void TNUVAtualizaBD::Sync(const std::function<void()>& action) {
  if (FThread)
    FThread->Synchronize(action);
  else
    action();
}

std::shared_ptr<INUVProgressBar> TNUVAtualizaBD::Pgbr() {
  return FNUVAguarde ? FNUVAguarde->GetPgbr() : nullptr;
}

void TNUVAtualizaBD::DoSetTitulo() {
  Sync([this] {
    if (!FNUVAguarde) return;
    // The current title is saved before it is replaced so that DoSetTituloAnterior can restore it.
    FTituloAnterior = FNUVAguarde->GetTitulo();
    FNUVAguarde->SetTitulo("Aguarde NUVDEF...");
  });
}

void TNUVAtualizaBD::DoSetTituloAnterior() {
  Sync([this] {
    if (FNUVAguarde) FNUVAguarde->SetTitulo(FTituloAnterior);
  });
}

void TNUVAtualizaBD::DoSetMensagem() {
  Sync([this] {
    if (FNUVAguarde) FNUVAguarde->SetMensagem(FMensagem);
  });
}

void TNUVAtualizaBD::DoSetPgbrMax() {
  Sync([this] {
    if (auto p = Pgbr()) {
      const size_t scripts = FScripts ? FScripts->GetItens().size() : 0;
      // Max counts catalogue scripts plus user-field scripts, e.g. 10 and 2 give 12.
      p->SetMax(static_cast<int32_t>(scripts + FCamposUsuarioScript.size()));
    }
  });
}

void TNUVAtualizaBD::DoSetPgbrPosition() {
  Sync([this] {
    if (auto p = Pgbr()) p->SetPosition(PgbrPosition);
  });
}

void TNUVAtualizaBD::DoPgbrVisible() {
  Sync([this] {
    if (auto p = Pgbr()) p->SetVisible(true);
  });
}

void TNUVAtualizaBD::DoPgbrInvisible() {
  Sync([this] {
    if (auto p = Pgbr()) p->SetVisible(false);
  });
}

void TNUVAtualizaBD::DoSetDialogMessage() {
  Sync([this] { platform::ShowErrorDialog("NUVDEF", FDialogMessage); });
}

void TNUVAtualizaBD::ExecutarAtualizacao() {
  DoSetTitulo();
  SetMensagem("Atualizando Base de Dados");

  SetMensagem("Conectando ao banco de dados");
  try {
    TryConnectDatabase();
  } catch (const std::exception& e) {
    SetMensagem("Falha na tentativa de conexão");
    SetDialogMessage(std::string("Ocorreram problemas ao conectar com o banco de dados a ser atualizado") + kCR +
                     kCR + "Conexão: " + FCaminhoBD + kCR + kCR + "Informações sobre o erro: " + kCR + e.what() +
                     kCR + kCR + "A atualização será cancelada.");
    platform::EndProcess(0);
  }
  SetMensagem("Conexão realizada com sucesso");

  SetMensagem("Obtendo Quantidade de Usuários Conectados");
  // Any failure while counting users is handled like connected users: termination is requested and
  // the update returns without running any script.
  try {
    const int32_t n = GetConnectedUsersCount();
    if (n > 0) {
      SetMensagem("Quantidade de Usuários Conectados: " + Unsigned(n));
      SetDialogMessage(n == 1 ? std::string("Existe um usuário conectado. A atualização será cancelada.")
                              : "Existem " + Unsigned(n) + " usuários conectados. A atualização será cancelada.");
      platform::RequestApplicationTerminate();
      return;
    }
  } catch (...) {
    platform::RequestApplicationTerminate();
    return;
  }

  SetMensagem("Obtendo dados da última atualização");
  FLastScriptNumber = GetLastScriptNumber();
  // User-field scripts are loaded only when the recorded number exceeds 5507; otherwise the list
  // stays empty and that phase is skipped.
  if (FLastScriptNumber > 5507) GetUserScripts();
  // Zero means no earlier update, so the bookkeeping record is created before any script records
  // its number into it.
  if (FLastScriptNumber == 0) {
    SetMensagem("Nenhuma atualização anterior foi encontrada");
    SetMensagem("Incluindo registro em branco");
    SetNuvdefUniqueRecord();
  }

  if (FScripts) {
    DoSetPgbrMax();
    SetMensagem("Atualizando Base de Dados");
    // The position starts at 1 and is raised before each script, so the first script shows
    // position 2.
    PgbrPosition = 1;
    for (const auto& item : FScripts->GetItens()) {
      // The number is set before the script runs so that GetActiveScriptNumber, used in executor
      // error messages, names the script in progress.
      FLastScriptNumber = item->codigo;
      SetMensagem("Atualizando Base de Dados " + std::to_string(FLastScriptNumber));
      if (item->demorado)
        SetMensagem(Unsigned(FLastScriptNumber) + ": ATUALIZAÇÃO DEMORADA... Não feche o sistema");
      ++PgbrPosition;
      DoSetPgbrPosition();
      // A false result stops the remaining scripts, and the failing script's number is not
      // recorded.
      if (!ExecuteScript(item->script)) break;
      UpdateLastScriptNumber(FLastScriptNumber);
    }
  }

  if (!FCamposUsuarioScript.empty()) {
    // Only the first pending code is named in the message.
    SetMensagem("Executando Campos do Usuário: " + std::to_string(FCamposUsuarioScript.front().second));
    for (const auto& [texto, codigo] : FCamposUsuarioScript) {
      ++PgbrPosition;
      DoSetPgbrPosition();
      if (!ExecuteScript(texto)) break;
      // A user-field script's row is deleted after it succeeds so it does not run again; the
      // result of the delete is ignored.
      ExecuteScript("delete from NUVCAMPOSUSUARIOSCRIPTS where CODIGO = " + std::to_string(codigo));
    }
  }

  ProtectCopyright();
  DoSetTituloAnterior();
  // Reached only when every step returned, so an exception from any step leaves concluido false.
  FConcluido = true;
}

}  // namespace nuv
