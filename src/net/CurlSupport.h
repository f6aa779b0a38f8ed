#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "contracts/INuvDownload.h"

namespace nuv::net::detail {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// A fresh easy handle; the library is initialised once per process on first use.
CurlPtr NewCurl();

// Sets an option; a refused option is a programming or build error and throws.
void SetOpt(CURL* handle, CURLoption option, long value);
void SetOpt(CURL* handle, CURLoption option, const std::string& value);
void SetOpt(CURL* handle, CURLoption option, const void* value);
void CheckOpt(CURLcode rc, CURLoption option);
template <class Function>
void SetOptFn(CURL* handle, CURLoption option, Function* function) {
  CheckOpt(curl_easy_setopt(handle, option, function), option);
}

// Seconds below 1 byte/s after which a transfer is abandoned: NUV_LOW_SPEED_TIME (1..3600),
// otherwise 60.
long LowSpeedTimeSeconds();

// A write or header callback that drops everything.
size_t Discard(char* data, size_t size, size_t count, void* user);

// Options every transfer gets: no signals, low-speed abort, error text buffer, nothing
// written anywhere until a sink is installed.
void SetCommonOptions(CURL* handle, char* errorBuffer);

// Writes all bytes, retrying short writes and interruptions. 0, or the errno of the failure.
int WriteAll(int fd, const char* data, size_t size);

// Body receiver writing into a file descriptor, with the three progress notifications.
// `accept` (optional) is asked once, before the first byte is written: false refuses the
// body (nothing is written and the transfer is aborted).
class FdSink {
 public:
  FdSink(CURL* handle, int fd, const TWorkBeginEvent& onBegin, const TWorkEvent& onWork,
         const TWorkEndEvent& onEnd);
  ~FdSink();

  void Install();  // sets the write callback and its data on the handle
  std::function<bool()> accept;

  int64_t written() const { return written_; }
  int writeErrno() const { return writeErrno_; }
  bool refused() const { return refused_; }
  // Rethrows an exception that a progress handler raised inside the transfer.
  void RethrowHandlerError() const;
  // Called after the transfer: reports begin (when no byte came) and end.
  void Finish(bool succeeded);

 private:
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  size_t Write(const char* data, size_t size);
  void Begin();

  CURL* handle_;
  int fd_;
  const TWorkBeginEvent& onBegin_;
  const TWorkEvent& onWork_;
  const TWorkEndEvent& onEnd_;
  int64_t written_ = 0;
  int writeErrno_ = 0;
  bool begun_ = false;
  bool ended_ = false;
  bool checked_ = false;
  bool refused_ = false;
  std::exception_ptr handlerError_;
};

}  // namespace nuv::net::detail
