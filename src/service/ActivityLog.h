#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "platform/Clock.h"

namespace nuv {

// One message is one line: CR and LF runs inside it become single blanks.
std::string UmaLinha(const std::string& message);

// The activity log "AtualizadorServico.log": one line per message, "DD/MM/YYYY HH:NN:SS:ZZZ",
// " > ", the message, CR LF. Each line is appended to the file with one write; nothing of
// the file is held in memory, so other processes' lines and a file renamed or truncated
// between two lines are continued as found. A new file is UTF-8 without byte-order mark
// (0640); an existing one keeps its encoding (see platform::AppendLogLine). Writes from
// several threads are serialised.
class TActivityLog {
 public:
  static constexpr const char* NOME_ARQUIVO = "AtualizadorServico.log";

  // folder: where the log lives (the executable's folder), with or without a trailing '/'.
  TActivityLog(std::string folder, std::shared_ptr<platform::IClock> clock);

  // Appends one line; throws (std::system_error) when the file cannot be opened or written,
  // a symbolic link or a file that is not regular included.
  void Write(const std::string& message);

  // Full path of the file; empty until the first write.
  std::string ArqLog() const;

 private:
  std::string folder_;
  std::shared_ptr<platform::IClock> clock_;
  mutable std::mutex mutex_;
  std::string FArqLog;
};

}  // namespace nuv
