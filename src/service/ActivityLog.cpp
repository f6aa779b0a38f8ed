#include "service/ActivityLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "contracts/NUVException.h"

namespace nuv {
namespace {

// Lines as a text list reads them (CR LF, LF or CR), each ended with CR LF.
std::string NormalizarLinhas(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      out.append(text, i, std::string::npos);
      out += "\r\n";
      break;
    }
    out.append(text, i, end - i);
    out += "\r\n";
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  return out;
}

void AcrescentarAoArquivo(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      throw std::system_error(err, std::generic_category(), path);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) throw std::system_error(errno, std::generic_category(), path);
}

platform::TextEncoding EncodingDoInicio(const std::string& path) {
  char buf[4096];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  const ssize_t n = read(fd, buf, sizeof(buf));
  close(fd);
  const std::string_view start(buf, n > 0 ? static_cast<size_t>(n) : 0);
  if (start.substr(0, 2) == "\xFF\xFE") return platform::TextEncoding::Utf16LE;
  if (start.substr(0, 2) == "\xFE\xFF") return platform::TextEncoding::Utf16BE;
  if (start.substr(0, 3) == "\xEF\xBB\xBF") return platform::TextEncoding::Utf8Bom;
  // Up to the last line end, so that no multi-byte character is cut.
  const auto lastEnd = start.find_last_of('\n');
  if (lastEnd == std::string_view::npos) return platform::TextEncoding::Windows1252;
  return platform::DecodeText(start.substr(0, lastEnd + 1)).encoding;
}

}  // namespace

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

TActivityLog::TActivityLog(std::string folder, std::shared_ptr<platform::IClock> clock, size_t limiteMemoria)
    : folder_(std::move(folder)), clock_(std::move(clock)), limite_(limiteMemoria) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
  if (!clock_) clock_ = platform::SystemClock();
}

std::string TActivityLog::ArqLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return FArqLog;
}

void TActivityLog::Carregar() {
  struct stat st {};
  if (stat(FArqLog.c_str(), &st) != 0) {
    if (errno != ENOENT) throw std::system_error(errno, std::generic_category(), FArqLog);
    FLog.clear();
    encoding_ = platform::TextEncoding::Windows1252;
    carregado_ = true;
    return;
  }
  if (!S_ISREG(st.st_mode)) throw TNUVException("O log " + FArqLog + " não é um arquivo comum");
  if (static_cast<uint64_t>(st.st_size) > limite_) {
    // Too large to hold: keep it as it is and add lines at its end, in the encoding that
    // its first bytes show.
    somenteAcrescentar_ = true;
    carregado_ = true;
    FLog.clear();
    encoding_ = EncodingDoInicio(FArqLog);
    return;
  }
  platform::TextFile file = platform::ReadTextFile(FArqLog);
  if (file.text.find('\0') != std::string::npos) {
    throw TNUVException("O log " + FArqLog + " não é um arquivo de texto");
  }
  FLog = NormalizarLinhas(file.text);
  encoding_ = file.encoding;
  carregado_ = true;
}

void TActivityLog::Salvar() {
  platform::WriteTextFileAtomic(FArqLog, FLog, encoding_);
}

void TActivityLog::Write(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (FArqLog.empty()) FArqLog = folder_ + NOME_ARQUIVO;
  if (!carregado_) Carregar();
  const std::string linha = platform::LocalTimestamp(clock_->Now()) + " > " + UmaLinha(message) + "\r\n";
  if (somenteAcrescentar_) {
    std::string bytes = platform::EncodeText(linha, encoding_);
    // A byte-order mark belongs only at the start of the file.
    if (encoding_ == platform::TextEncoding::Utf8Bom && bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    if ((encoding_ == platform::TextEncoding::Utf16LE || encoding_ == platform::TextEncoding::Utf16BE) &&
        bytes.size() >= 2) {
      bytes.erase(0, 2);
    }
    AcrescentarAoArquivo(FArqLog, bytes);
    return;
  }
  FLog += linha;
  Salvar();
  if (FLog.size() > limite_) {
    FLog.clear();
    FLog.shrink_to_fit();
    somenteAcrescentar_ = true;
  }
}

}  // namespace nuv
