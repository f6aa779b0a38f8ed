#include "service/ActivityLog.h"

#include "platform/AppendLog.h"

namespace nuv {

// One message is one line: line breaks inside it (a database error's text has several)
// become single blanks, so that every line of the file starts with its time stamp.
std::string UmaLinha(const std::string& message) {
  std::string out;
  out.reserve(message.size());
  bool quebra = false;
  for (char c : message) {
    if (c == '\r' || c == '\n') {
      quebra = true;
      continue;
    }
    if (quebra && !out.empty()) out += ' ';
    quebra = false;
    out += c;
  }
  return out;
}

TActivityLog::TActivityLog(std::string folder, std::shared_ptr<platform::IClock> clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  if (!clock_) clock_ = platform::SystemClock();
}

std::string TActivityLog::ArqLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FArqLog;
}

void TActivityLog::Write(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FArqLog.empty()) FArqLog = folder_ + NOME_ARQUIVO;
  platform::AppendLogLine(FArqLog, platform::LocalTimestamp(clock_->Now()) + " > " + UmaLinha(message));
}

}  // namespace nuv
