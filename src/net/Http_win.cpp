// HTTP transfers on Windows, through the system's HTTP service (platform/WinHttp.h), with the
// same rules as the libcurl transfers of the other systems: the body straight to the file,
// the size and free-space bounds, the low-speed bound and the stop request watched about four
// times a second, progress, and the same failure texts.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "contracts/NUVException.h"
#include "net/Enderecos.h"
#include "net/Http.h"
#include "net/HttpText.h"
#include "platform/SafeFile.h"
#include "platform/StopRequest.h"
#include "platform/WinHttp.h"

namespace nuv::net {
namespace {

using detail::IsSuccess;
using Clock = LowSpeedWatch::Clock;

// Progress is reported at most this often (and always with the final count).
constexpr auto kProgressStep = std::chrono::milliseconds(100);
// The write-back hint, as on the other systems.
constexpr int64_t kWriteBackStep = int64_t{8} << 20;
// Free space looked at every few MiB as the file grows.
constexpr int64_t kSpaceCheckEvery = int64_t{4} * 1024 * 1024;

platform::WinHttpOptions PlatformOptions(const HttpOptions& options, const char* method) {
  platform::WinHttpOptions out;
  out.method = method;
  if (options.proxy) out.proxy = platform::WinHttpProxy{options.proxy->host, options.proxy->port, options.proxy->user,
                                                         options.proxy->password};
  out.connectTimeoutMs = options.connectTimeoutMs;
  out.followRedirects = options.followRedirects;
  if (const char* ca = std::getenv(kCaFileVariable); ca != nullptr && *ca != '\0') out.caFile = ca;
  return out;
}

// One request with its watch: the low-speed bound and the process's stop request.
class Transfer {
 public:
  Transfer(const std::string& url, const HttpOptions& options, const char* method)
      : url_(url), watch_(limits_.lowSpeedLimit, std::chrono::seconds(limits_.lowSpeedTime)) {
    try {
      request_.emplace(url, PlatformOptions(options, method));
    } catch (const platform::WinHttpFailure& e) {
      Throw(e);
    }
  }

  const TransferLimits& limits() const { return limits_; }
  long status() const { return status_; }
  platform::WinHttpRequest& request() { return *request_; }

  // Sends and waits for the response's headers.
  void Send() {
    try {
      request_->Send([this] { Watch(); });
    } catch (const platform::WinHttpFailure& e) {
      Throw(e);
    }
    status_ = request_->Status();
  }

  // The next piece of the body; empty at its end.
  std::string_view Read() {
    try {
      const std::string_view piece = request_->Read([this] { Watch(); });
      received_ += static_cast<int64_t>(piece.size());
      return piece;
    } catch (const platform::WinHttpFailure& e) {
      Throw(e);
    }
  }

  [[noreturn]] void FailStatus() const { throw HttpError(detail::StatusText(status_, url_), status_); }

 private:
  void Watch() {
    if (platform::StopRequested()) throw TNUVOperacaoInterrompida();
    if (watch_.Slow(Clock::now(), received_))
      throw HttpError(SlowTransferText(limits_) + " (" + EnderecoSemCredenciais(url_) + ")", status_);
  }

  [[noreturn]] void Throw(const platform::WinHttpFailure& e) const {
    const std::string text = std::string(e.what()) + " (" + EnderecoSemCredenciais(url_) + ")";
    if (e.tls()) throw TlsError(text, status_);
    throw HttpError(text, status_);
  }

  std::string url_;
  TransferLimits limits_ = TransferLimits::FromEnvironment();
  LowSpeedWatch watch_;
  std::optional<platform::WinHttpRequest> request_;
  long status_ = 0;
  int64_t received_ = 0;
};

// The body of a GET into the caller's file, with the three progress notifications: begin
// with the first byte (or at the end of an empty body), end however the transfer ends once
// begun.
class FileBody {
 public:
  FileBody(int fd, const HttpOptions& options, const TransferLimits& limits, int64_t announced)
      : fd_(fd), options_(options), limits_(limits), announced_(announced) {}
  ~FileBody() {
    if (begun_ && !ended_ && options_.onWorkEnd) {
      try {
        options_.onWorkEnd(this, TWorkMode::wmRead);
      } catch (...) {  // the transfer's own error is on its way
      }
    }
  }
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;

  void Write(std::string_view piece, const std::string& url, long status) {
    const int64_t after = written_ + static_cast<int64_t>(piece.size());
    if (after > limits_.maxFileSize)
      throw TransferTooLarge("Arquivo maior que o limite de " + std::to_string(limits_.maxFileSize) + " bytes");
    if (after >= nextSpaceCheck_) {
      nextSpaceCheck_ = after + kSpaceCheckEvery;
      const int64_t free = platform::FreeBytesOf(fd_);
      if (free >= 0 && free - static_cast<int64_t>(piece.size()) < TransferLimits::kDiskReserve)
        throw TransferTooLarge("Espaço em disco insuficiente: " + std::to_string(free) + " bytes livres após " +
                               std::to_string(written_) + " bytes recebidos");
    }
    if (!begun_) Begin();
    if (const int err = platform::WriteAll(fd_, piece.data(), piece.size()); err != 0)
      throw HttpError("Erro ao gravar o arquivo: " + std::string(std::strerror(err)) + " (" +
                          EnderecoSemCredenciais(url) + ")",
                      status);
    if (options_.hash != nullptr) options_.hash->Update(piece.data(), piece.size());
    written_ = after;
    if (written_ - writeBackFrom_ >= kWriteBackStep) {
      platform::StartWriteBack(fd_, writeBackFrom_, written_ - writeBackFrom_);
      writeBackFrom_ = written_;
    }
    const auto now = Clock::now();
    if (now - lastProgress_ >= kProgressStep) Progress(now);
  }

  // The whole body arrived.
  void Finish() {
    if (!begun_) Begin();
    if (reported_ != written_) Progress(Clock::now());
    ended_ = true;
    if (options_.onWorkEnd) options_.onWorkEnd(this, TWorkMode::wmRead);
  }

 private:
  void Begin() {
    begun_ = true;
    if (options_.onWorkBegin) options_.onWorkBegin(this, TWorkMode::wmRead, announced_ > 0 ? announced_ : 0);
  }
  void Progress(Clock::time_point now) {
    lastProgress_ = now;
    reported_ = written_;
    if (options_.onWork) options_.onWork(this, TWorkMode::wmRead, written_);
  }

  int fd_;
  const HttpOptions& options_;
  const TransferLimits& limits_;
  int64_t announced_;
  int64_t written_ = 0;
  int64_t reported_ = 0;
  int64_t writeBackFrom_ = 0;
  int64_t nextSpaceCheck_ = 0;
  Clock::time_point lastProgress_{};
  bool begun_ = false;
  bool ended_ = false;
};

}  // namespace

void HttpGetToFile(const std::string& url, int fd, const HttpOptions& options) {
  Transfer transfer(url, options, "GET");
  transfer.Send();
  if (!IsSuccess(transfer.status())) transfer.FailStatus();  // nothing of an error page is written
  const int64_t announced = transfer.request().ContentLength();
  CheckAnnouncedSize(announced, fd, transfer.limits());
  FileBody body(fd, options, transfer.limits(), announced);
  for (std::string_view piece = transfer.Read(); !piece.empty(); piece = transfer.Read())
    body.Write(piece, url, transfer.status());
  body.Finish();
}

std::string HttpGetBytes(const std::string& url, const HttpOptions& options, std::string* charset) {
  Transfer transfer(url, options, "GET");
  transfer.Send();
  if (!IsSuccess(transfer.status())) transfer.FailStatus();
  std::string body;
  const int64_t announced = transfer.request().ContentLength();
  if (announced > 0 && static_cast<uint64_t>(announced) <= detail::kMaxTextBytes)
    body.reserve(static_cast<std::size_t>(announced));
  for (std::string_view piece = transfer.Read(); !piece.empty(); piece = transfer.Read()) {
    if (body.size() + piece.size() > detail::kMaxTextBytes)
      throw HttpError(detail::TextTooLargeText(url), transfer.status());
    body.append(piece);
  }
  if (charset != nullptr) *charset = detail::CharsetOf(transfer.request().Header("Content-Type"));
  return body;
}

std::string HttpGetText(const std::string& url, const HttpOptions& options) {
  std::string charset;
  std::string body = HttpGetBytes(url, options, &charset);
  return DecodeHttpText(std::move(body), charset);
}

HeadResult HttpHead(const std::string& url, const HttpOptions& options) {
  Transfer transfer(url, options, "HEAD");
  transfer.Send();
  if (!IsSuccess(transfer.status())) transfer.FailStatus();
  HeadResult result;
  result.contentLength = transfer.request().ContentLength();
  if (const auto modified = transfer.request().LastModified()) result.lastModified = *modified;
  return result;
}

}  // namespace nuv::net
