#include "net/CurlSupport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace nuv::net::detail {
namespace {

constexpr long kDefaultLowSpeedTime = 60;
constexpr long kMaxLowSpeedTime = 3600;
// Large receive buffer: fewer callbacks and write calls on fast links.
constexpr long kReceiveBuffer = 512 * 1024;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init falhou");
  });
}

}  // namespace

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

long LowSpeedTimeSeconds() {
  const char* text = std::getenv("NUV_LOW_SPEED_TIME");
  if (text == nullptr || *text == '\0') return kDefaultLowSpeedTime;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > kMaxLowSpeedTime) return kDefaultLowSpeedTime;
  return value;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void SetCommonOptions(CURL* handle, char* errorBuffer) {
  errorBuffer[0] = '\0';
  SetOpt(handle, CURLOPT_ERRORBUFFER, static_cast<const void*>(errorBuffer));
  SetOpt(handle, CURLOPT_NOSIGNAL, 1L);
  SetOpt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  SetOpt(handle, CURLOPT_LOW_SPEED_TIME, LowSpeedTimeSeconds());
  SetOpt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  SetOptFn(handle, CURLOPT_WRITEFUNCTION, &Discard);
  SetOptFn(handle, CURLOPT_HEADERFUNCTION, &Discard);
}

int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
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
  curl_off_t total = -1;
  curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
  onBegin_(handle_, TWorkMode::wmRead, total > 0 ? static_cast<int64_t>(total) : 0);
}

size_t FdSink::Write(const char* data, size_t size) {
  try {
    if (!checked_) {
      checked_ = true;
      if (accept && !accept()) {
        refused_ = true;
        return CURL_WRITEFUNC_ERROR;
      }
    }
    if (!begun_) Begin();
    if (const int err = WriteAll(fd_, data, size); err != 0) {
      writeErrno_ = err;
      return CURL_WRITEFUNC_ERROR;
    }
    written_ += static_cast<int64_t>(size);
    if (onWork_) onWork_(handle_, TWorkMode::wmRead, written_);
    return size;
  } catch (...) {
    handlerError_ = std::current_exception();
    return CURL_WRITEFUNC_ERROR;
  }
}

void FdSink::RethrowHandlerError() const {
  if (handlerError_) std::rethrow_exception(handlerError_);
}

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
