#pragma once
#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "contracts/INuvDownload.h"
#include "net/Sha256.h"
#include "net/TransferLimits.h"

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

// A write or header callback that drops everything.
size_t Discard(char* data, size_t size, size_t count, void* user);

// Options every transfer gets: no signals, error text buffer, nothing written anywhere until
// a sink is installed. The low-speed bound and the stop request are a TransferGuard's.
void SetCommonOptions(CURL* handle, char* errorBuffer);

// Watches one transfer through the progress callback: ends it when a stop was requested for
// the process or when it stays under the low-speed limit for the low-speed time.
class TransferGuard {
 public:
  explicit TransferGuard(const TransferLimits& limits);
  void Install(CURL* handle);  // progress callback and its data
  void Restart();              // before a further transfer on the same handle

  bool stopped() const { return stopped_; }
  bool slow() const { return slow_; }
  // Why the transfer was ended by the guard; empty when it was not.
  std::string Reason() const;
  // Throws TNUVOperacaoInterrompida when a stop ended the transfer.
  void ThrowIfStopped() const;

 private:
  static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

  TransferLimits limits_;
  LowSpeedWatch watch_;
  bool stopped_ = false;
  bool slow_ = false;
};

// Body receiver writing into a file descriptor, with the three progress notifications.
// `accept` (optional) is asked once, before the first byte is written: false refuses the
// body (nothing is written and the transfer is aborted). With limits, the announced length
// and then the running count are held to the size bound and to the free disk.
class FdSink {
 public:
  FdSink(CURL* handle, int fd, const TWorkBeginEvent& onBegin, const TWorkEvent& onWork,
         const TWorkEndEvent& onEnd);
  ~FdSink();

  void Install();  // sets the write callback and its data on the handle
  std::function<bool()> accept;
  std::optional<TransferLimits> limits;
  // Fed with every byte written, in order.
  Sha256Paralelo* hash = nullptr;

  int64_t written() const { return written_; }
  int writeErrno() const { return writeErrno_; }
  bool refused() const { return refused_; }
  // The size refusal, when the body was refused for its size.
  const std::optional<TransferTooLarge>& tooLarge() const { return tooLarge_; }
  // Rethrows an exception that a progress handler raised inside the transfer.
  void RethrowHandlerError() const;
  // Called after the transfer: reports begin (when no byte came) and end.
  void Finish(bool succeeded);

 private:
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  size_t Write(const char* data, size_t size);
  bool CountFits(size_t size);
  void Begin();

  CURL* handle_;
  int fd_;
  const TWorkBeginEvent& onBegin_;
  const TWorkEvent& onWork_;
  const TWorkEndEvent& onEnd_;
  int64_t written_ = 0;
  int64_t writeBackFrom_ = 0;  // start of the part not yet handed to the disk
  int writeErrno_ = 0;
  bool begun_ = false;
  bool ended_ = false;
  bool checked_ = false;
  bool refused_ = false;
  std::optional<TransferTooLarge> tooLarge_;
  int64_t nextSpaceCheck_ = 0;
  std::exception_ptr handlerError_;
};

}  // namespace nuv::net::detail
