/*
 * Shared libcurl plumbing: one-time global initialisation, option setters that throw on refusal,
 * defaults for every handle, a progress guard that aborts on a stop request or a stalled link, and
 * a sink that writes the body to a file descriptor. A handle comes from NewCurl and gets
 * SetCommonOptions; then TransferGuard::Install and FdSink::Install register callbacks that
 * receive `this`, so both objects must outlive the transfer. Callbacks only record their outcome,
 * because they cannot throw through libcurl. After the transfer, Reason, ThrowIfStopped, Finish
 * and RethrowHandlerError report it.
 */
#include "net/CurlSupport.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "contracts/NUVException.h"
#include "platform/SafeFile.h"
#include "platform/StopRequest.h"

namespace nuv::net::detail {
namespace {

constexpr long kDefaultLowSpeedTime = 60;
constexpr long kMaxLowSpeedTime = 3600;
// Large receive buffer: fewer callbacks and write calls on fast links.
constexpr long kReceiveBuffer = 512 * 1024;

void GlobalInit() {
  static std::once_flag once;
  // If the initialisation throws, std::call_once leaves the flag unset, so the next NewCurl tries
  // again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init falhou");
  });
}

}  // namespace

// A refused option raises std::logic_error naming the option's numeric id and libcurl's text.
void CheckOpt(CURLcode rc, CURLoption option) {
  if (rc != CURLE_OK)
    throw std::logic_error("opção " + std::to_string(static_cast<int>(option)) + " recusada: " + curl_easy_strerror(rc));
}

CurlPtr NewCurl() {
  GlobalInit();
  CurlPtr handle(curl_easy_init());
  if (!handle) throw std::runtime_error("curl_easy_init falhou");
  return handle;
}

void SetOpt(CURL* handle, CURLoption option, long value) { CheckOpt(curl_easy_setopt(handle, option, value), option); }
void SetOpt(CURL* handle, CURLoption option, const std::string& value) {
  CheckOpt(curl_easy_setopt(handle, option, value.c_str()), option);
}
void SetOpt(CURL* handle, CURLoption option, const void* value) { CheckOpt(curl_easy_setopt(handle, option, value), option); }

// Returning the full byte count lets the transfer go on. It is the default sink, so bodies and
// headers are dropped until FdSink installs its own.
size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void SetCommonOptions(CURL* handle, char* errorBuffer) {
  // The buffer is emptied first because libcurl writes to it only on error. It must hold
  // CURL_ERROR_SIZE bytes and outlive the handle's use.
  errorBuffer[0] = '\0';
  SetOpt(handle, CURLOPT_ERRORBUFFER, static_cast<const void*>(errorBuffer));
  // This keeps libcurl from using signals, which matters when several threads run transfers.
  SetOpt(handle, CURLOPT_NOSIGNAL, 1L);
  SetOpt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  SetOptFn(handle, CURLOPT_WRITEFUNCTION, &Discard);
  SetOptFn(handle, CURLOPT_HEADERFUNCTION, &Discard);
}

TransferGuard::TransferGuard(const TransferLimits& limits)
    : limits_(limits), watch_(limits.lowSpeedLimit, std::chrono::seconds(limits.lowSpeedTime)) {}

void TransferGuard::Install(CURL* handle) {
  // libcurl's own low-speed check averages over its last five seconds of samples, so a stall
  // after a burst was seen only seconds after the set time: the guard measures the window
  // itself. The callback runs at least about once per second, also while nothing arrives.
  SetOpt(handle, CURLOPT_LOW_SPEED_LIMIT, 0L);
  SetOpt(handle, CURLOPT_LOW_SPEED_TIME, 0L);
  // Progress must be enabled, or the xferinfo callback is never called.
  SetOpt(handle, CURLOPT_NOPROGRESS, 0L);
  SetOptFn(handle, CURLOPT_XFERINFOFUNCTION, &TransferGuard::OnProgress);
  SetOpt(handle, CURLOPT_XFERINFODATA, static_cast<const void*>(this));
}

// This resets the guard for another transfer with the same limits: a fresh window and both flags
// cleared.
void TransferGuard::Restart() {
  watch_ = LowSpeedWatch(limits_.lowSpeedLimit, std::chrono::seconds(limits_.lowSpeedTime));
  stopped_ = false;
  slow_ = false;
}

// A nonzero return aborts the transfer, and the flags record why. A stop request is checked before
// slowness.
int TransferGuard::OnProgress(void* self, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* guard = static_cast<TransferGuard*>(self);
  if (platform::StopRequested()) {
    guard->stopped_ = true;
    return 1;
  }
  // Download and upload counts are summed, so progress in either direction counts.
  if (guard->watch_.Slow(LowSpeedWatch::Clock::now(), static_cast<int64_t>(dlnow + ulnow))) {
    guard->slow_ = true;
    return 1;
  }
  return 0;
}

std::string TransferGuard::Reason() const {
  if (stopped_) return "transferência interrompida: o serviço está parando";
  if (slow_) return SlowTransferText(limits_);
  return {};
}

void TransferGuard::ThrowIfStopped() const {
  if (stopped_) throw TNUVOperacaoInterrompida();
}

FdSink::FdSink(CURL* handle, int fd, const TWorkBeginEvent& onBegin, const TWorkEvent& onWork,
               const TWorkEndEvent& onEnd)
    : handle_(handle), fd_(fd), onBegin_(onBegin), onWork_(onWork), onEnd_(onEnd) {}

FdSink::~FdSink() = default;

void FdSink::Install() {
  SetOptFn(handle_, CURLOPT_WRITEFUNCTION, &FdSink::OnWrite);
  SetOpt(handle_, CURLOPT_WRITEDATA, static_cast<const void*>(this));
}

size_t FdSink::OnWrite(char* data, size_t size, size_t count, void* self) {
  return static_cast<FdSink*>(self)->Write(data, size * count);
}

void FdSink::Begin() {
  begun_ = true;
  if (!onBegin_) return;
  // An unknown length (-1) or a zero length reaches onBegin_ as 0.
  curl_off_t total = -1;
  curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  onBegin_(handle_, TWorkMode::wmRead, total > 0 ? static_cast<int64_t>(total) : 0);
}

size_t FdSink::Write(const char* data, size_t size) {
  try {
    // The checks run once, on the first chunk, when the response headers and the announced length
    // are available.
    if (!checked_) {
      checked_ = true;
      if (accept && !accept()) {
        refused_ = true;
        return CURL_WRITEFUNC_ERROR;
      }
      if (limits) {
        curl_off_t announced = -1;
        curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        try {
          CheckAnnouncedSize(static_cast<int64_t>(announced), fd_, *limits);
        } catch (const TransferTooLarge& e) {
          tooLarge_ = e;
          return CURL_WRITEFUNC_ERROR;
        }
      }
    }
    // Every chunk is counted against the size limit and the free space.
    if (limits && !CountFits(size)) return CURL_WRITEFUNC_ERROR;
    // onBegin_ fires only after the first chunk has passed the checks.
    if (!begun_) Begin();
    if (const int err = platform::WriteAll(fd_, data, size); err != 0) {
      writeErrno_ = err;
      return CURL_WRITEFUNC_ERROR;
    }
    if (hash != nullptr) hash->Update(data, size);
    written_ += static_cast<int64_t>(size);
    // Start writing the file to disk as it arrives: the flush before it replaces the installed
    // file then finds little left to write.
    constexpr int64_t kWriteBackStep = 8 << 20;
    // Example: once 8 MiB is written, write-back starts for bytes 0 to 8 MiB, and the next range
    // starts at 16 MiB.
    if (written_ - writeBackFrom_ >= kWriteBackStep) {
      platform::StartWriteBack(fd_, writeBackFrom_, written_ - writeBackFrom_);
      writeBackFrom_ = written_;
    }
    if (onWork_) onWork_(handle_, TWorkMode::wmRead, written_);
    return size;
  } catch (...) {
    handlerError_ = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

bool FdSink::CountFits(size_t size) {
  // The free space is looked at every few MiB: often enough to stop well before the disk is
  // full, seldom enough to cost nothing.
  constexpr int64_t kSpaceCheckEvery = int64_t{4} * 1024 * 1024;
  const int64_t after = written_ + static_cast<int64_t>(size);
  if (after > limits->maxFileSize) {
    tooLarge_.emplace("Arquivo maior que o limite de " + std::to_string(limits->maxFileSize) + " bytes");
    return false;
  }
  // Example: after a check at 10 MiB written, the next one comes at 14 MiB.
  if (after >= nextSpaceCheck_) {
    nextSpaceCheck_ = after + kSpaceCheckEvery;
    const int64_t free = platform::FreeBytesOf(fd_);
    // A negative free count is not treated as a shortage.
    if (free >= 0 && free - static_cast<int64_t>(size) < TransferLimits::kDiskReserve) {
      tooLarge_.emplace("Espaço em disco insuficiente: " + std::to_string(free) + " bytes livres após " +
                        std::to_string(written_) + " bytes recebidos");
      return false;
    }
  }
  return true;
}

void FdSink::RethrowHandlerError() const {
  if (handlerError_) std::rethrow_exception(handlerError_);
}

// Repeated calls do nothing. A successful empty body still gets Begin, so onBegin_ and onEnd_ come
// as a pair. Only the first handler error is kept.
void FdSink::Finish(bool succeeded) {
  if (ended_) return;
  ended_ = true;
  if (succeeded && !begun_) {
    try {
      Begin();
    } catch (...) {
      if (!handlerError_) handlerError_ = std::current_exception();
    }
  }
  if (begun_ && onEnd_) {
    try {
      onEnd_(handle_, TWorkMode::wmRead);
    } catch (...) {
      if (!handlerError_) handlerError_ = std::current_exception();
    }
  }
}

}  // namespace nuv::net::detail
