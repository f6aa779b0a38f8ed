#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Clock.h"
#include "platform/Text.h"

namespace nuv {

// The activity log "AtualizadorServico.log": one line per message, "DD/MM/YYYY HH:NN:SS:ZZZ",
// " > ", the message, CR LF. The file is read whole at the first write and kept in memory;
// after every line the whole file is replaced atomically, in the encoding it was read in
// (a new file: Windows-1252). Writes from several threads are serialised.
//
// The file is never trimmed. Once it outgrows the memory bound the log stops holding it and
// appends each line to the file instead of rewriting it.
// One message is one line: CR and LF runs inside it become single blanks.
std::string UmaLinha(const std::string& message);

class TActivityLog {
 public:
  static constexpr const char* NOME_ARQUIVO = "AtualizadorServico.log";
  static constexpr size_t LIMITE_MEMORIA_PADRAO = 4u << 20;

  // folder: where the log lives (the executable's folder), with or without a trailing '/'.
  TActivityLog(std::string folder, std::shared_ptr<platform::IClock> clock,
               size_t limiteMemoria = LIMITE_MEMORIA_PADRAO);

  // Appends one line and writes the file; throws (std::system_error, TNUVException) when
  // the file cannot be read or written. A failed write keeps the line in memory.
  void Write(const std::string& message);

  // Full path of the file; empty until the first write.
  std::string ArqLog() const;

 private:
  void Carregar();
  void Salvar();

  std::string folder_;
  std::shared_ptr<platform::IClock> clock_;
  size_t limite_;
  mutable std::mutex mutex_;
  std::string FArqLog;
  bool carregado_ = false;
  bool somenteAcrescentar_ = false;
  std::string FLog;  // UTF-8, every line ended with CR LF
  platform::TextEncoding encoding_ = platform::TextEncoding::Windows1252;
};

}  // namespace nuv
